#include "SendMemoRenderer.h"

#include "Clock.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QTextLayout>

using namespace Qt::StringLiterals;

namespace {

// Painting and wrapping work in hundredths of a millimetre, fine enough that whole-pixel font
// sizes keep the point sizes to within a fraction of a percent.
constexpr double UnitsPerTenth = 10.0;
constexpr double UnitsPerPoint = 2540.0 / 72.0;

// The body line's pieces that fit between the body's left edge and the right edge.
QStringList wrapped(const QString &line)
{
    if (line.isEmpty())
        return {QString()};
    QTextLayout layout(line, SendMemoLayout::font(SendMemoLayout::Style::Text));
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setUseDesignMetrics(true);
    layout.setTextOption(option);
    const double width = (SendMemoLayout::RightEdge - SendMemoLayout::BodyLeft) * UnitsPerTenth;
    QStringList pieces;
    layout.beginLayout();
    for (QTextLine textLine = layout.createLine(); textLine.isValid(); textLine = layout.createLine()) {
        textLine.setLineWidth(width);
        pieces << line.mid(textLine.textStart(), textLine.textLength());
    }
    layout.endLayout();
    if (pieces.isEmpty())
        pieces << line;
    return pieces;
}

} // namespace

// BIZ UDGothic maps each glyph from one code point only. Noto Sans CJK shares glyphs between
// ideographs and Kangxi radicals (日 and U+2F47), and the PDF writer then names such a glyph by the
// radical, so that a saved memo could not be searched for 日, 月 or 文.
QString SendMemoLayout::fontFamily()
{
    return u"BIZ UDGothic"_s;
}

QFont SendMemoLayout::font(Style style)
{
    QFont font;
    font.setFamilies({fontFamily(), u"Noto Sans CJK JP"_s});
    font.setStyleHint(QFont::SansSerif);
    font.setHintingPreference(QFont::PreferNoHinting);
    const double points = style == Style::Subject ? SubjectPoints : TextPoints;
    font.setPixelSize(qRound(points * UnitsPerPoint));
    return font;
}

SendMemoLayout::SendMemoLayout(const SendMemo &memo)
{
    if (memo.body.isEmpty())
        return;
    const QDate date = memo.date.isValid() ? memo.date : Clock::now().date();
    m_items.push_back({0, SubjectLeft, SubjectTop, memo.subject, Style::Subject, false});
    m_items.push_back({0, RightEdge, DateTop, sendMemoDateText(date), Style::Text, true});
    if (const QString company = sendMemoCompanyLine(memo); !company.isEmpty())
        m_items.push_back({0, RightEdge, CompanyTop, company, Style::Text, true});

    int page = 0;
    int y = FirstBodyTop;
    const auto place = [&](const QString &text) {
        if (y + LineStep > BottomEdge) {
            ++page;
            y = ContinuedBodyTop;
        }
        m_items.push_back({page, BodyLeft, y, text, Style::Text, false});
        y += LineStep;
    };
    for (const QString &line : memo.bodyLines()) {
        for (const QString &piece : wrapped(line))
            place(piece);
    }
    y += LineStep; // one empty line between the body and the notice
    place(sendMemoNotice());
    m_pageCount = page + 1;
}

void prepareSendMemoDevice(QPagedPaintDevice &device)
{
    device.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
}

bool paintSendMemo(const SendMemoLayout &layout, QPagedPaintDevice &device)
{
    if (layout.pageCount() == 0)
        return false;
    QPainter painter;
    if (!painter.begin(&device))
        return false;
    const auto setUp = [&] {
        painter.resetTransform();
        painter.scale(device.logicalDpiX() / 2540.0, device.logicalDpiY() / 2540.0);
        painter.setBackgroundMode(Qt::TransparentMode);
        painter.setPen(Qt::black);
    };
    setUp();
    int page = 0;
    for (const SendMemoLayout::Item &item : layout.items()) {
        while (item.page > page) {
            device.newPage();
            ++page;
            setUp();
        }
        painter.setFont(SendMemoLayout::font(item.style));
        const double x = item.x * UnitsPerTenth;
        const double y = item.y * UnitsPerTenth;
        const double far = SendMemoLayout::PageWidth * UnitsPerTenth;
        const QRectF box = item.alignRight ? QRectF(0, y, x, far) : QRectF(x, y, far, far);
        const int flags =
            (item.alignRight ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip;
        painter.drawText(box, flags, item.text);
    }
    return painter.end();
}
