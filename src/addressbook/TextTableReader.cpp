/*
 * Turns the bytes of a CSV or TAB-separated file into an ImportTable. read decodes the whole file
 * with decode, picks the separator once from the first line, then calls scanRecord again and again
 * from the current position; each Scanned result says where the next record starts and on which
 * line. The first non-blank, well-formed record becomes the headings, later ones become rows, and
 * blank ones are counted. Broken or overlong records are listed in table.problems and skipped line
 * by line. Position and line counter always advance together, so that every later problem is
 * reported with its true line.
 */
#include "TextTableReader.h"

#include "Job.h"

#include <QStringDecoder>

using namespace Qt::StringLiterals;

namespace TextTableReader {

namespace {

// A record is blank when every field holds only control characters, ASCII spaces or the
// ideographic space U+3000; an empty field list also counts as blank, since all_of over nothing is
// true.
bool isBlankRecord(const QStringList &fields)
{
    return std::all_of(fields.cbegin(), fields.cend(), [](const QString &field) {
        return std::all_of(field.cbegin(), field.cend(), [](QChar c) { return c.unicode() <= u' ' || c == u'\u3000'; });
    });
}

// UTF-16 without a mark: in mostly ASCII text every other byte is zero.
std::optional<QStringConverter::Encoding> unmarkedUtf16(const QByteArray &bytes)
{
    // Looks at no more than the first 4096 bytes, rounded down to an even count so that every pair
    // is whole: 4097 bytes gives 4096 and 5 gives 4. Fewer than 4 bytes (two pairs) are too few to
    // decide.
    const qsizetype n = std::min<qsizetype>(bytes.size(), 4096) & ~qsizetype(1);
    if (n < 4)
        return std::nullopt;
    qsizetype evenZeros = 0, oddZeros = 0;
    for (qsizetype i = 0; i < n; i += 2) {
        evenZeros += bytes.at(i) == 0;
        oddZeros += bytes.at(i + 1) == 0;
    }
    const qsizetype pairs = n / 2;
    // Little-endian needs at least 30% of the pairs with a zero second byte and no zero first
    // byte; with 100 pairs that means 30 odd zeros (30*10 >= 100*3). A single zero on the other
    // side rules out that byte order.
    if (oddZeros * 10 >= pairs * 3 && evenZeros == 0)
        return QStringConverter::Utf16LE;
    if (evenZeros * 10 >= pairs * 3 && oddZeros == 0)
        return QStringConverter::Utf16BE;
    return std::nullopt;
}

// The separator of the file: TAB when the first line has TABs and no more commas than TABs.
QChar separatorOf(QStringView text)
{
    // Only the first line is counted. A quote toggles the quoted state, so TABs, commas and line
    // breaks inside a quoted field neither count nor end the line. "a\tb,c" is a tie and gives
    // TAB; "a,b,c\td" gives comma; no TAB at all gives comma.
    qsizetype tabs = 0, commas = 0;
    bool quoted = false;
    for (const QChar c : text) {
        if (c == u'"')
            quoted = !quoted;
        else if (!quoted && (c == u'\n' || c == u'\r'))
            break;
        else if (!quoted && c == u'\t')
            ++tabs;
        else if (!quoted && c == u',')
            ++commas;
    }
    return tabs > 0 && tabs >= commas ? QChar(u'\t') : QChar(u',');
}

// One scanned record: its fields, where and on which line scanning resumes, and the flags read
// uses to keep, skip or reject it.
struct Scanned
{
    QStringList fields;
    int line = 0;          // the line the record starts on
    int nextLine = 0;      // the line after it
    qsizetype next = 0;    // where the next record starts
    bool unclosed = false; // the text ended inside quotes
    bool tooLong = false;  // more than MaxRecordChars
    bool spansLines = false;
    bool junkAfterQuote = false; // text between a closing quote and the separator, on a later line
};

// One record from pos. A record that runs over the bound is passed over up to the next line break.
Scanned scanRecord(QStringView text, qsizetype pos, int line, QChar separator)
{
    Scanned out;
    out.line = line;
    QString field;
    bool quoted = false;
    bool fieldStarted = false;
    qsizetype length = 0;
    qsizetype i = pos;
    const qsizetype end = text.size();
    // Appends the field built so far and resets it, so an empty field between two separators is
    // kept as an empty string.
    const auto endField = [&] {
        out.fields << field;
        field.clear();
        fieldStarted = false;
    };
    while (i < end) {
        const QChar c = text[i];
        // length counts every character from pos, quoted line breaks included. The first character
        // past MaxRecordChars (the 65537th at 64 KiB) ends the scan: the rest of that physical
        // line is skipped and the flagged record comes back with incomplete fields.
        if (++length > MaxRecordChars) {
            out.tooLong = true;
            out.unclosed = quoted;
            // Skips to the end of the current physical line even when that break lies inside
            // quotes; CR, LF and CRLF each count as one break.
            while (i < end && text[i] != u'\n' && text[i] != u'\r')
                ++i;
            if (i < end && text[i] == u'\r')
                ++i;
            if (i < end && text[i] == u'\n')
                ++i;
            ++line;
            out.next = i;
            out.nextLine = line;
            return out;
        }
        if (quoted) {
            if (c == u'"') {
                // Inside quotes, a doubled quote stands for one literal quote and the field stays
                // quoted.
                if (i + 1 < end && text[i + 1] == u'"') {
                    field += u'"';
                    i += 2;
                    continue;
                }
                quoted = false;
                ++i;
                // Characters after a closing quote are added to the same field as plain text. They
                // only flag the record when it has already crossed a line, and read then treats it
                // as a quote left open.
                if (i < end && text[i] != separator && text[i] != u'\r' && text[i] != u'\n' && out.spansLines)
                    out.junkAfterQuote = true;
                continue;
            }
            // A line break inside quotes is counted once: a CRLF is counted at its LF, and a lone
            // CR or LF counts by itself. The break characters stay in the field.
            if (c == u'\n' || (c == u'\r' && (i + 1 >= end || text[i + 1] != u'\n'))) {
                ++line;
                out.spansLines = true;
            }
            field += c;
            ++i;
            continue;
        }
        // A quote opens quoting only at the start of a field; a quote in the middle of unquoted
        // text, as in ab"c, is kept literally.
        if (c == u'"' && !fieldStarted) {
            quoted = true;
            fieldStarted = true;
            ++i;
        } else if (c == separator) {
            endField();
            ++i;
        } else if (c == u'\r' || c == u'\n') {
            ++i;
            if (c == u'\r' && i < end && text[i] == u'\n')
                ++i;
            ++line;
            endField();
            out.next = i;
            out.nextLine = line;
            return out;
        } else {
            field += c;
            fieldStarted = true;
            ++i;
        }
    }
    // At the end of the text the last field is always added, so fields is never empty. nextLine
    // points one past the current line because no break followed.
    out.unclosed = quoted;
    endField();
    out.next = end;
    out.nextLine = line + 1;
    return out;
}

// Where the line after the one starting at pos begins, quotes or not.
qsizetype nextLineStart(QStringView text, qsizetype pos)
{
    // Ignores quotes, unlike scanRecord, so read can restart right after a broken record's first
    // physical line.
    qsizetype i = pos;
    while (i < text.size() && text[i] != u'\n' && text[i] != u'\r')
        ++i;
    if (i < text.size() && text[i] == u'\r')
        ++i;
    if (i < text.size() && text[i] == u'\n')
        ++i;
    return i;
}

} // namespace

// Tries in order: a byte-order mark, unmarked UTF-16, strict UTF-8, then Shift_JIS. The first that
// fits names the encoding.
QString decode(const QByteArray &bytes, QString *encoding)
{
    if (auto bom = QStringConverter::encodingForData(bytes)) {
        QStringDecoder decoder(*bom); // the mark itself is dropped
        *encoding = QString::fromLatin1(QStringConverter::nameForEncoding(*bom));
        return decoder.decode(bytes);
    }
    if (auto utf16 = unmarkedUtf16(bytes)) {
        QStringDecoder decoder(*utf16);
        *encoding = QString::fromLatin1(QStringConverter::nameForEncoding(*utf16));
        return decoder.decode(bytes);
    }
    // The decoder keeps no state for a later call, so hasError after this single call covers every
    // byte, a sequence cut off at the end included.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError()) {
        *encoding = u"UTF-8"_s;
        return text;
    }
    *encoding = u"Shift_JIS"_s;
    // Without a Shift_JIS codec in Qt the decoder is invalid and the bytes are read as Latin-1,
    // while encoding still says Shift_JIS.
    QStringDecoder sjis("Shift_JIS");
    return sjis.isValid() ? sjis.decode(bytes) : QString::fromLatin1(bytes);
}

Outcome read(const QByteArray &bytes, ImportTable &table, QString *message, JobContext *context)
{
    const QString text = decode(bytes, &table.encoding);
    const QChar separator = separatorOf(text);
    table.format = separator == u'\t' ? u"TAB 区切りテキスト"_s : u"CSV"_s;

    qsizetype pos = 0;
    int line = 1;
    int records = 0;
    bool haveHeadings = false;
    const qsizetype total = text.size();
    while (pos < total) {
        // Every 2048th pass checks for cancellation and reports progress as a character position
        // and a line. Skipped and blank records count toward the 2048 too.
        if (context && (++records % 2048) == 0) {
            if (context->cancelled())
                return Outcome::Cancelled;
            context->progress(pos, total, u"%1行目"_s.arg(line));
        }
        Scanned record = scanRecord(text, pos, line, separator);
        // A quote left open swallows the lines after it: the record ends at its own line and
        // reading goes on at the next one. A legitimate quoted line break keeps the column count.
        const bool brokenQuote = record.unclosed || record.junkAfterQuote ||
                                 (record.spansLines && haveHeadings && record.fields.size() != table.headings.size());
        if (brokenQuote) {
            if (!haveHeadings) {
                *message = u"1行目（見出しの行）の引用符「\"」が閉じていないため、読めません。\n"
                           "表計算ソフトでファイルを開いて 1行目を直すか、CSV で保存し直してから読み直してください。"_s;
                return Outcome::Failed;
            }
            table.problems << u"%1行目：引用符「\"」が閉じていません。この行は読まずに、次の行から読み続けました"_s.arg(
                record.line);
            // Resumes at the line after the record's first line, not at record.next, so the lines
            // the open quote swallowed are read as records of their own.
            pos = nextLineStart(text, pos);
            line = record.line + 1;
            continue;
        }
        // Comes after the quote check: an overlong record that stopped inside quotes has unclosed
        // set and is reported as a broken quote instead.
        if (record.tooLong) {
            if (!haveHeadings) {
                *message = u"1行目が長すぎるため（%1 KiB を超えています）、見出しとして読めません。\n"
                           "連絡先の表ではないファイルか、改行のないファイルです。"
                           "表計算ソフトで開いて確かめ、CSV で保存し直してから読み直してください。"_s.arg(
                               MaxRecordChars / 1024);
                return Outcome::Failed;
            }
            table.problems
                << u"%1行目：1行が長すぎます（%2 KiB を超えています）。この行は読まずに、次の行から読み続けました"_s
                       .arg(record.line)
                       .arg(MaxRecordChars / 1024);
            pos = record.next;
            line = record.nextLine;
            continue;
        }
        pos = record.next;
        line = record.nextLine;
        // Blank lines before the headings are not counted in blankRows.
        if (isBlankRecord(record.fields)) {
            if (haveHeadings)
                ++table.blankRows;
            continue;
        }
        if (!haveHeadings) {
            table.headings = record.fields;
            table.headingLine = record.line;
            haveHeadings = true;
            continue;
        }
        // Each row keeps its own field count, which for a single-line record may differ from the
        // number of headings.
        table.rows << ImportTable::Row{record.fields, record.line};
    }
    // Reached when the text is empty or holds only blank records.
    if (!haveHeadings) {
        *message = u"ファイルが空です！ 連絡先の並んだ CSV ファイルを選んでください。"_s;
        return Outcome::Failed;
    }
    if (context)
        context->progress(total, total, QString());
    return Outcome::Read;
}

} // namespace TextTableReader
