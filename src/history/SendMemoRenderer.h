#pragma once

#include "SendMemo.h"

#include <QFont>

#include <vector>

class QPagedPaintDevice;

// The send memo's A4 page in tenths of a millimetre from the page's top left corner. The header
// items stand where the original memo puts them; the body starts under the subject, wraps at the
// right edge of the header and goes on to further pages, and the notice follows its last line.
class SendMemoLayout
{
public:
    static constexpr int PageWidth = 2100;
    static constexpr int PageHeight = 2970;
    static constexpr int RightEdge = 2000; // date and company line end here; body lines wrap here
    static constexpr int SubjectLeft = 800;
    static constexpr int SubjectTop = 350;
    static constexpr int DateTop = 240;
    static constexpr int CompanyTop = 280;
    static constexpr int BodyLeft = 300;
    static constexpr int LineStep = 60;
    // The subject's own line (about 7 mm at 14 pt) and one empty body line below its top.
    static constexpr int FirstBodyTop = SubjectTop + 70 + LineStep;
    static constexpr int ContinuedBodyTop = 200; // the top of the body on the following pages
    static constexpr int BottomEdge = 2770;      // no line reaches below this
    static constexpr double SubjectPoints = 14;
    static constexpr double TextPoints = 10;

    enum class Style
    {
        Subject,
        Text,
    };

    struct Item
    {
        int page = 0;
        int x = 0; // left edge, or right edge when alignRight
        int y = 0; // top
        QString text;
        Style style = Style::Text;
        bool alignRight = false;
    };

    // An empty body gives no page at all.
    explicit SendMemoLayout(const SendMemo &memo);

    int pageCount() const { return m_pageCount; }
    const std::vector<Item> &items() const { return m_items; }

    // The memo's typeface: a Japanese Gothic font, sized in hundredths of a millimetre.
    static QFont font(Style style);
    static QString fontFamily();

private:
    std::vector<Item> m_items;
    int m_pageCount = 0;
};

// Paints the layout on a paged device (a printer, a PDF writer) that is set to A4 portrait
// without margins, one device page per memo page. False when nothing was painted.
bool paintSendMemo(const SendMemoLayout &layout, QPagedPaintDevice &device);

// Sets a device to the memo's paper: A4 portrait, no margins.
void prepareSendMemoDevice(QPagedPaintDevice &device);
