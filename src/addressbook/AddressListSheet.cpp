/*
 * Writes the address list as an xlsx file through libxlsxwriter. write() builds a Writer on a
 * ".part" file beside the target and streams every contact from AddressBookStore::forEachContact
 * into Writer::add. finish() then closes the workbook, and only after all of that succeeds is the
 * old file removed and the temporary renamed onto the path. The Writer holds each contact back by
 * one row so that the final row can take the formats carrying the bottom rule. Any failure returns
 * a Result with ok false and a Japanese message, and the temporary file is removed.
 */
#include "AddressListSheet.h"

#include "AddressBookStore.h"
#include "Database.h"
#include "TextHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <xlsxwriter.h>

#include <algorithm>
#include <array>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// This count sets the length of the columns table and of each row of m_cell. makeCellFormat treats
// 0 and Columns - 1 as the outer edges.
constexpr int Columns = 11;

// Headings and widths (in characters) of columns A to K. 配信停止 holds the day it was set, so that the
// sheet saved as CSV reads back with the mark.
struct Column
{
    const char16_t *heading;
    double width;
};
constexpr std::array<Column, Columns> columns{{
    {u"No", 5},
    {u"グループ", 7},
    {u"コード", 8},
    {u"会社名", 32},
    {u"担当Ⅰ", 12},
    {u"担当Ⅱ", 12},
    {u"〒", 9},
    {u"住所", 40},
    {u"電話・FAX", 15},
    {u"メール", 28},
    {u"配信停止", 11},
}};

// Zero-based column indices: 3 is D (会社名), 7 is H (住所) and 8 is I (電話・FAX), matching the order of
// the columns table.
constexpr int companyColumn = 3;
constexpr int addressColumn = 7;
constexpr int telephoneColumn = 8;

// Nothing but ordinary and full-width blanks.
bool isBlank(const QString &text)
{
    // Every code unit up to U+0020 counts as blank, and so does U+3000. Empty text is blank too,
    // so add() skips a contact with an empty com1.
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() <= u' ' || c == u'\u3000'; });
}

// A code of digits only (after trimming) is written as its number; a blank one is left empty.
std::optional<double> codeAsNumber(const QString &code, bool *blank)
{
    // For example, "000123" becomes the number 123, so the leading zeros are lost in the cell.
    // "12A" returns nullopt with blank false and is later written as text. Text that trims to
    // nothing sets blank.
    const QString trimmed = trimBlanks(trimFullWidthBlanks(trimBlanks(code)));
    *blank = trimmed.isEmpty();
    // Fifteen digits or fewer stay below 2^53, so a double holds them exactly. A longer code is
    // written as text to keep every digit.
    if (*blank || trimmed.size() > 15)
        return std::nullopt;
    for (QChar c : trimmed) {
        // Only ASCII digits pass this check; a full-width digit makes the code text.
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    return trimmed.toDouble();
}

class Writer
{
public:
    explicit Writer(const QString &file)
    {
        lxw_workbook_options options{};
        // In constant-memory mode the library flushes a row once a later row is started. Each row
        // therefore has to be complete before the next begins, which is why writeRow writes all
        // eleven cells of a row together.
        options.constant_memory = LXW_TRUE;
        m_book = workbook_new_opt(QFile::encodeName(file).constData(), &options);
        if (!m_book)
            return;
        m_sheet = workbook_add_worksheet(m_book, u"メール一覧"_s.toUtf8().constData());
        lxw_format *heading = workbook_add_format(m_book);
        format_set_bold(heading);
        format_set_align(heading, LXW_ALIGN_CENTER);
        format_set_border(heading, LXW_BORDER_THIN);
        // m_cell[0] holds the ordinary formats and m_cell[1] the last-row formats, which add the
        // thin bottom rule.
        for (int last = 0; last < 2; ++last) {
            for (int x = 0; x < Columns; ++x)
                m_cell[last][x] = makeCellFormat(x, last == 1);
        }
        m_fitOnly = workbook_add_format(m_book);
        format_set_shrink(m_fitOnly);

        worksheet_set_landscape(m_sheet);
        worksheet_set_paper(m_sheet, 9); // A4
        // The heading row 0 repeats on each printed page. The fit call makes the sheet one page
        // wide and as many pages tall as needed.
        worksheet_repeat_rows(m_sheet, 0, 0);
        worksheet_fit_to_pages(m_sheet, 1, 0);
        for (int x = 0; x < Columns; ++x) {
            worksheet_set_column(m_sheet, lxw_col_t(x), lxw_col_t(x), columns[x].width, nullptr);
            worksheet_write_string(m_sheet, 0, lxw_col_t(x), QString::fromUtf16(columns[x].heading).toUtf8().constData(),
                                   heading);
        }
    }

    ~Writer()
    {
        if (m_book)
            workbook_close(m_book); // only after a failure; finish() closes it otherwise
    }

    bool ok() const { return m_book && m_sheet; }

    // Rows are written one behind: the last row gets the bottom rule.
    void add(const ContactRecord &contact)
    {
        if (isBlank(contact.com1))
            return;
        // A new contact arriving proves the held one is not the last, so the held one is written
        // without the bottom rule.
        if (m_pending)
            writeRow(*m_pending, false);
        m_pending = contact;
    }

    lxw_error finish(int *rows)
    {
        // If no contact was added, no data row is written and rows stays 0.
        if (m_pending)
            writeRow(*m_pending, true);
        m_pending.reset();
        // Shrink-to-fit reaches two rows below the list on the company and address columns.
        for (int extra = 1; extra <= 2; ++extra) {
            // With 10 contacts m_rows is 10, so the blank cells go to rows 11 and 12.
            const lxw_row_t y = lxw_row_t(m_rows + extra);
            worksheet_write_blank(m_sheet, y, companyColumn, m_fitOnly);
            worksheet_write_blank(m_sheet, y, addressColumn, m_fitOnly);
        }
        *rows = m_rows;
        const lxw_error error = workbook_close(m_book);
        // Nulling the pointer stops the destructor from closing the workbook a second time.
        m_book = nullptr;
        return error;
    }

private:
    lxw_format *makeCellFormat(int x, bool lastRow)
    {
        lxw_format *format = workbook_add_format(m_book);
        format_set_align(format, LXW_ALIGN_VERTICAL_CENTER);
        // Column 0 takes only a thin left rule, column 10 a thin right rule, and each column
        // between them a hairline on its right.
        if (x == 0)
            format_set_left(format, LXW_BORDER_THIN);
        else if (x == Columns - 1)
            format_set_right(format, LXW_BORDER_THIN);
        else
            format_set_right(format, LXW_BORDER_HAIR);
        if (lastRow)
            format_set_bottom(format, LXW_BORDER_THIN);
        if (x == companyColumn || x == addressColumn)
            format_set_shrink(format);
        if (x == telephoneColumn)
            format_set_text_wrap(format);
        return format;
    }

    void text(lxw_row_t y, int x, const QString &value, lxw_format *format)
    {
        worksheet_write_string(m_sheet, y, lxw_col_t(x), value.toUtf8().constData(), format);
    }

    void writeRow(const ContactRecord &c, bool last)
    {
        // The pre-increment puts the first contact in row 1, under the heading, and numbers it 1
        // in column A.
        const lxw_row_t y = lxw_row_t(++m_rows);
        lxw_format *const *f = m_cell[last ? 1 : 0];
        const bool withFax = !isBlank(c.fax);
        if (withFax)
            worksheet_set_row(m_sheet, y, 27, nullptr); // room for the second line
        worksheet_write_number(m_sheet, y, 0, m_rows, f[0]);
        text(y, 1, c.group, f[1]);
        bool blank = false;
        // A code of digits is written as a number, a blank code as an empty cell, and anything
        // else as text.
        if (const auto number = codeAsNumber(c.tcode, &blank))
            worksheet_write_number(m_sheet, y, 2, *number, f[2]);
        else if (blank)
            worksheet_write_blank(m_sheet, y, 2, f[2]);
        else
            text(y, 2, c.tcode, f[2]); // a code that is no whole number stays readable as text
        // The company cell joins com1 and com2, each trimmed of full-width blanks, with nothing
        // between them.
        text(y, 3, trimFullWidthBlanks(c.com1) + trimFullWidthBlanks(c.com2), f[3]);
        text(y, 4, c.tan1, f[4]);
        text(y, 5, c.tan2, f[5]);
        text(y, 6, c.ubi, f[6]);
        text(y, 7, c.adr, f[7]);
        // A line break inside a cell is LF in the file format.
        text(y, 8, withFax ? c.tel + u'\n' + c.fax : c.tel, f[8]);
        text(y, 9, c.mail, f[9]);
        // Shows the day as yyyy/MM/dd when it is valid, the word 配信停止 when the mark has no valid
        // day, and nothing when the mark is unset.
        text(y, 10,
             c.optOut ? (c.optOutDate.isValid() ? c.optOutDate.toString(u"yyyy/MM/dd"_s) : u"配信停止"_s) : QString(),
             f[10]);
    }

    lxw_workbook *m_book = nullptr;
    lxw_worksheet *m_sheet = nullptr;
    lxw_format *m_cell[2][Columns]{};
    lxw_format *m_fitOnly = nullptr;
    std::optional<ContactRecord> m_pending;
    int m_rows = 0;
};

} // namespace

QString AddressListSheet::fileName()
{
    return u"メール一覧.xlsx"_s;
}

QString AddressListSheet::busyMessage(const QString &path)
{
    return u"エクセルが起動しています。\n「%1」が表計算ソフトで開かれているため書き込めません。閉じてからもう一度お試しください。"_s.arg(
        QDir::toNativeSeparators(path));
}

AddressListSheet::Result AddressListSheet::write(const QString &path, Database &data, bool groupOrder)
{
    Result result;
    const QString temporary = path + u".part"_s;
    // Removes a leftover temporary from an earlier run before writing.
    QFile::remove(temporary);
    auto fail = [&](const QString &detail) {
        QFile::remove(temporary);
        result.ok = false;
        result.message = u"メール一覧を作成できません：%1"_s.arg(detail);
        return result;
    };
    // The writer is gone (its file closed) before a failure removes the temporary file.
    const QString problem = [&]() -> QString {
        Writer writer(temporary);
        if (!writer.ok())
            return u"「%1」に書き込めません"_s.arg(QDir::toNativeSeparators(temporary));
        if (!AddressBookStore(data).forEachContact(groupOrder,
                                                   [&writer](const ContactRecord &contact) { writer.add(contact); }))
            return data.lastError();
        const lxw_error error = writer.finish(&result.rows);
        if (error != LXW_NO_ERROR)
            return QString::fromUtf8(lxw_strerror(error));
        return {};
    }();
    if (!problem.isEmpty())
        return fail(problem);
    // The old list is removed only once the new file is complete. If it cannot be removed, the run
    // fails and the temporary is discarded.
    if (QFileInfo::exists(path) && !QFile::remove(path))
        return fail(u"「%1」を置き換えられません"_s.arg(QDir::toNativeSeparators(path)));
    if (!QFile::rename(temporary, path))
        return fail(u"「%1」を作成できません"_s.arg(QDir::toNativeSeparators(path)));
    return result;
}
