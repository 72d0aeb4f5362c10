/*
 * Reads one sheet of an Excel workbook into an ImportTable of text cells. .xls goes through
 * FreeXL; .xlsx is unpacked with libzip and parsed with QXmlStreamReader. open or openXlsxBytes
 * must succeed first: it fills the sheet names and, for .xlsx, the part paths and number formats
 * kept in the Xlsx state. readSheet then calls the reader for the kind, drops blank rows and picks
 * the heading row. Numbers are turned into the text the cell's number format would show, so dates
 * and zero-padded codes survive. Every failure leaves a message for the user in m_message.
 */
#include "SpreadsheetReader.h"

#include "Job.h"

#include <QDate>
#include <QFile>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <freexl.h>
#include <zip.h>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Matches on the local name only, so a prefix is ignored. A missing attribute gives an empty
// string.
QString attribute(const QXmlStreamReader &xml, QStringView name)
{
    for (const QXmlStreamAttribute &a : xml.attributes()) {
        if (a.name() == name)
            return a.value().toString();
    }
    return {};
}

// The relationship id of a sheet: the "id" attribute of the relationships namespace (r:id).
QString relationshipId(const QXmlStreamReader &xml)
{
    for (const QXmlStreamAttribute &a : xml.attributes()) {
        if (a.name() == u"id" && !a.namespaceUri().isEmpty())
            return a.value().toString();
    }
    // The second pass catches a prefixed ":id" whose namespace the reader did not resolve.
    for (const QXmlStreamAttribute &a : xml.attributes()) {
        if (a.qualifiedName().endsWith(u":id"))
            return a.value().toString();
    }
    return {};
}

// Text of an <si> or <is>: its <t> pieces, without the phonetic runs (<rPh>) Japanese Excel adds.
QString richText(QXmlStreamReader &xml)
{
    // The opening element's name is remembered so the loop stops at its own end tag. This leaves
    // the reader just past </si> or </is>.
    const QString element = xml.name().toString();
    QString text;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            // Phonetic runs are skipped whole. Every other <t>, including one nested inside a
            // rich-text run, is appended.
            if (xml.name() == u"rPh" || xml.name() == u"phoneticPr")
                xml.skipCurrentElement();
            else if (xml.name() == u"t")
                text += xml.readElementText(QXmlStreamReader::IncludeChildElements);
        } else if (token == QXmlStreamReader::EndElement && xml.name() == element) {
            break;
        }
    }
    return text;
}

bool isBlankRow(const QStringList &cells)
{
    // Every cell must hold only control characters, ASCII spaces or the ideographic space. An
    // empty row counts as blank.
    return std::all_of(cells.cbegin(), cells.cend(), [](const QString &cell) {
        return std::all_of(cell.cbegin(), cell.cend(), [](QChar c) { return c.unicode() <= u' ' || c == u'\u3000'; });
    });
}

// A format code without its colours, locales, literals and padding: what decides how a number shows.
QString formatTokens(const QString &formatCode)
{
    // Only the first section of a semicolon-separated code, the one for positive numbers, is used.
    // Example: "[Red]#,##0\"円\";-#,##0" gives "#,##0", and "[h]:mm:ss" gives "h:mm:ss".
    QString section = formatCode.section(u';', 0, 0);
    QString out;
    for (qsizetype i = 0; i < section.size(); ++i) {
        const QChar c = section.at(i);
        if (c == u'"') {
            const qsizetype close = section.indexOf(u'"', i + 1);
            // An unclosed quote swallows the rest of the section.
            i = close < 0 ? section.size() : close;
        } else if (c == u'[') {
            const qsizetype close = section.indexOf(u']', i + 1);
            const QString inside = section.mid(i + 1, close < 0 ? -1 : close - i - 1).toLower();
            // [h], [mm], [ss]: elapsed time
            if (!inside.isEmpty() && std::all_of(inside.cbegin(), inside.cend(),
                                                 [](QChar k) { return k == u'h' || k == u'm' || k == u's'; }))
                out += inside;
            i = close < 0 ? section.size() : close;
        } else if (c == u'\\' || c == u'_' || c == u'*') {
            ++i; // the next character is a literal or padding
        } else {
            out += c;
        }
    }
    return out;
}

// A date or time format has at least one date/time letter and no digit placeholder. e and g cover
// era formats. "General" is excluded because it contains e and g.
bool isDateFormat(const QString &tokens)
{
    const QString lower = tokens.toLower();
    if (lower == u"general"_s)
        return false;
    return std::any_of(lower.cbegin(), lower.cend(),
                       [](QChar c) {
                           return c == u'y' || c == u'd' || c == u'h' || c == u's' || c == u'e' || c == u'g' ||
                                  c == u'm';
                       }) &&
           !lower.contains(u'0') && !lower.contains(u'#') && !lower.contains(u'?');
}

QString serialDate(double value, bool date1904, const QString &tokens)
{
    const QString lower = tokens.toLower();
    // m counts as month only when there is no h or s, so "mm:ss" is time only.
    const bool hasDate = lower.contains(u'y') || lower.contains(u'd') || lower.contains(u'e') || lower.contains(u'g') ||
                         (lower.contains(u'm') && !lower.contains(u'h') && !lower.contains(u's'));
    const bool hasTime = lower.contains(u'h') || lower.contains(u's');
    // Example: 0.75 gives 0 days and 64800 seconds, so "h:mm" shows "18:00". A fraction close to 1
    // rounds to 86400 seconds, which carries into the next day.
    const double days = std::floor(value);
    qint64 seconds = qint64(std::llround((value - days) * 86400.0));
    qint64 whole = qint64(days);
    if (seconds >= 86400) {
        seconds -= 86400;
        ++whole;
    }
    QDate date;
    // Serial 60 is the nonexistent leap day. From 61 on, counting starts one day earlier to skip
    // it. Below 61, serial 1 is the first day of 1900.
    if (date1904)
        date = QDate(1904, 1, 1).addDays(whole);
    else if (whole >= 61)
        date = QDate(1899, 12, 30).addDays(whole);
    else
        date = QDate(1899, 12, 31).addDays(whole); // before Excel's false 1900-02-29
    QStringList parts;
    // The date is written unless the format is time only.
    if (hasDate || !hasTime)
        parts << date.toString(u"yyyy/MM/dd"_s);
    if (hasTime) {
        const QString time =
            u"%1:%2"_s.arg(seconds / 3600, 2, 10, QChar(u'0')).arg((seconds / 60) % 60, 2, 10, QChar(u'0'));
        parts << (lower.contains(u's') ? time + u":%1"_s.arg(seconds % 60, 2, 10, QChar(u'0')) : time);
    }
    return parts.join(u' ');
}

QString generalNumber(double value)
{
    if (!std::isfinite(value))
        return QString::number(value);
    // Whole numbers under 1e15 print with no exponent or decimals, so a code like 9012345678 stays
    // plain digits. Other values use 15 significant digits.
    if (value == std::trunc(value) && std::fabs(value) < 1e15)
        return QString::number(qint64(value));
    QString text = QString::number(value, 'g', 15);
    return text;
}

} // namespace

// --- number formats

QString SpreadsheetReader::builtInFormat(int id)
{
    // Maps built-in format ids, which styles.xml does not spell out, to an equivalent code.
    // Unknown ids give an empty string, which formatNumber treats as General.
    switch (id) {
    case 1:
        return u"0"_s;
    case 2:
        return u"0.00"_s;
    case 3:
        return u"#,##0"_s;
    case 4:
        return u"#,##0.00"_s;
    case 9:
        return u"0%"_s;
    case 10:
        return u"0.00%"_s;
    case 14:
    case 15:
    case 16:
    case 17:
        return u"yyyy/mm/dd"_s;
    case 18:
    case 20:
        return u"h:mm"_s;
    case 19:
    case 21:
        return u"h:mm:ss"_s;
    case 22:
        return u"yyyy/mm/dd h:mm"_s;
    case 37:
    case 38:
        return u"#,##0"_s;
    case 39:
    case 40:
        return u"#,##0.00"_s;
    case 45:
        return u"mm:ss"_s;
    case 46:
        return u"[h]:mm:ss"_s;
    case 49:
        return u"@"_s;
    default:
        break;
    }
    // Japanese built-in formats: eras and 年月日.
    if ((id >= 27 && id <= 31) || (id >= 34 && id <= 36) || (id >= 50 && id <= 58))
        return u"yyyy/mm/dd"_s;
    if (id == 32 || id == 33)
        return u"h:mm"_s;
    return {};
}

QString SpreadsheetReader::formatNumber(double value, const QString &formatCode)
{
    const QString tokens = formatTokens(formatCode);
    // E means scientific notation only when the code is not a date format. An "e" era code must
    // still reach serialDate.
    if (tokens.isEmpty() || tokens.compare(u"General"_s, Qt::CaseInsensitive) == 0 || tokens == u"@"_s ||
        (tokens.contains(u'E', Qt::CaseInsensitive) && !isDateFormat(tokens)))
        return generalNumber(value);
    if (isDateFormat(tokens))
        return serialDate(value, false, tokens);
    // A code with neither date letters nor digit placeholders also falls back to General.
    if (!tokens.contains(u'0') && !tokens.contains(u'#') && !tokens.contains(u'?'))
        return generalNumber(value);
    const bool percent = tokens.contains(u'%');
    const qsizetype point = tokens.indexOf(u'.');
    const QString integerPart = point < 0 ? tokens : tokens.left(point);
    const QString fractionPart = point < 0 ? QString() : tokens.mid(point + 1);
    // Example: "#,##0.00" gives 2 decimals, 1 minimum integer digit and grouping on, so 1234.5
    // prints "1,234.50". "0000000" turns 123 into "0000123".
    const int decimals = int(std::count_if(fractionPart.cbegin(), fractionPart.cend(),
                                           [](QChar c) { return c == u'0' || c == u'#' || c == u'?'; }));
    const int minDigits = int(std::count(integerPart.cbegin(), integerPart.cend(), QChar(u'0')));
    const bool grouping = integerPart.contains(u',') && (integerPart.contains(u'#') || integerPart.contains(u'0'));
    // The sign is removed here and added back only if a non-zero digit shows, so -0.001 with
    // "0.00" prints "0.00", not "-0.00".
    const double shown = std::fabs(percent ? value * 100 : value);
    if (!std::isfinite(shown) || shown >= 1e15)
        return generalNumber(value);
    QString text = QString::number(shown, 'f', std::min(decimals, 15));
    qsizetype dot = text.indexOf(u'.');
    QString whole = dot < 0 ? text : text.left(dot);
    const QString fraction = dot < 0 ? QString() : text.mid(dot);
    // With a code like "#.00", 0.5 shows as ".50": the lone zero goes when no 0 is required before
    // the point.
    if (whole == u"0"_s && minDigits == 0 && !fraction.isEmpty())
        whole.clear();
    if (whole.size() < minDigits)
        whole = whole.rightJustified(minDigits, u'0');
    if (grouping) {
        // Commas go in from the right every three digits, after zero padding: "1234567" becomes
        // "1,234,567".
        for (qsizetype at = whole.size() - 3; at > 0; at -= 3)
            whole.insert(at, u',');
    }
    text = whole + fraction;
    if (value < 0 && text.contains(QRegularExpression(u"[1-9]"_s)))
        text.prepend(u'-');
    if (percent)
        text += u'%';
    return text;
}

int SpreadsheetReader::columnOfReference(QStringView reference)
{
    // Turns the leading letters of a reference into a zero-based column: "A1" gives 0, "Z9" gives
    // 25 and "AA3" gives 26. No leading letter gives -1. So does a column past 16384, which is
    // checked inside the loop so long letter runs cannot overflow.
    int column = 0;
    qsizetype i = 0;
    for (; i < reference.size(); ++i) {
        const QChar c = reference[i].toUpper();
        if (c < u'A' || c > u'Z')
            break;
        column = column * 26 + (c.unicode() - u'A' + 1);
        if (column > 16384)
            return -1;
    }
    return i == 0 ? -1 : column - 1;
}

// --- the .xlsx package

struct SpreadsheetReader::Xlsx
{
    // Owned here and freed with zip_discard, which closes the archive without writing changes.
    zip_t *zip = nullptr;
    QByteArray bytes; // the package when read from memory; zip reads from it
    QString base;     // folder of the workbook part, "xl/"
    // Kept in step with m_sheetNames: sheetParts[i] is the resolved part path of sheet i.
    QStringList sheetParts;
    QStringList sharedStrings;
    // Shared strings are loaded on the first sheet read and then reused for every later sheet.
    bool stringsRead = false;
    QList<int> cellFormats;         // per cell style (s): its number format id
    QHash<int, QString> numFormats; // custom number formats
    bool date1904 = false;

    ~Xlsx()
    {
        if (zip)
            zip_discard(zip);
    }

    bool has(const QString &name) const { return zip_name_locate(zip, name.toUtf8().constData(), 0) >= 0; }

    // The entry's bytes; nullopt when missing, damaged or too large.
    std::optional<QByteArray> entry(const QString &name, QString *error) const
    {
        // Reads in 64 KiB chunks and checks MaxEntryBytes while growing, so an entry that inflates
        // too far is rejected before it is fully unpacked.
        zip_file_t *file = zip_fopen(zip, name.toUtf8().constData(), 0);
        if (!file) {
            *error = u"「%1」がありません"_s.arg(name);
            return std::nullopt;
        }
        QByteArray data;
        char buffer[65536];
        for (;;) {
            const zip_int64_t n = zip_fread(file, buffer, sizeof buffer);
            if (n < 0) {
                *error = u"「%1」が壊れています"_s.arg(name);
                zip_fclose(file);
                return std::nullopt;
            }
            if (n == 0)
                break;
            if (data.size() + n > MaxEntryBytes) {
                *error = u"「%1」が大きすぎます"_s.arg(name);
                zip_fclose(file);
                return std::nullopt;
            }
            data.append(buffer, qsizetype(n));
        }
        zip_fclose(file);
        return data;
    }

    QString resolve(const QString &target) const
    {
        // Targets are relative to the workbook's folder unless they start with "/". With base
        // "xl/", "worksheets/sheet1.xml" gives "xl/worksheets/sheet1.xml" and "../x.xml" gives
        // "x.xml". A ".." at the root is dropped, so the result stays inside the package.
        QString path = target.startsWith(u'/') ? target.mid(1) : base + target;
        // "../" steps out of the workbook's folder
        QStringList parts;
        for (const QString &part : path.split(u'/')) {
            if (part == u".."_s) {
                if (!parts.isEmpty())
                    parts.removeLast();
            } else if (!part.isEmpty() && part != u"."_s) {
                parts << part;
            }
        }
        return parts.join(u'/');
    }
};

SpreadsheetReader::SpreadsheetReader() = default;

SpreadsheetReader::~SpreadsheetReader()
{
    if (m_xls)
        freexl_close(m_xls);
}

bool SpreadsheetReader::open(const QString &fileName, Kind kind)
{
    m_kind = kind;
    m_fileName = fileName;
    // FreeXL opens the file here. A missing sheet name becomes SheetN, and at most 4096 sheets are
    // listed.
    if (kind == Kind::Xls) {
        const QByteArray path = QFile::encodeName(fileName);
        const int rc = freexl_open(path.constData(), &m_xls);
        if (rc != FREEXL_OK) {
            // A handle left behind by a failed open is released, so the destructor never sees a
            // half-open one.
            if (m_xls)
                freexl_close(m_xls);
            m_xls = nullptr;
            m_message =
                u"Excel 97-2003 ブック（.xls）として読めません（FreeXL のエラー %1）。\n"
                "パスワードが付いているか、壊れているか、Excel 以外の Office 文書です。"
                "Excel か LibreOffice Calc で開き、.xlsx か CSV で保存し直してから読み直してください。"_s.arg(rc);
            return false;
        }
        unsigned int sheets = 0;
        freexl_get_info(m_xls, FREEXL_BIFF_SHEET_COUNT, &sheets);
        for (unsigned int i = 0; i < sheets && i < 4096; ++i) {
            const char *name = nullptr;
            freexl_get_worksheet_name(m_xls, (unsigned short)i, &name);
            m_sheetNames << (name ? QString::fromUtf8(name) : u"Sheet%1"_s.arg(i + 1));
        }
        if (m_sheetNames.isEmpty()) {
            m_message = u"このブックにはシートがありません。連絡先の表があるファイルを選んでください。"_s;
            return false;
        }
        return true;
    }
    // Each call replaces any earlier .xlsx state. Because the zip handle sits in Xlsx, its
    // destructor frees it on every failure path.
    m_xlsx = std::make_unique<Xlsx>();
    int error = 0;
    m_xlsx->zip = zip_open(QFile::encodeName(fileName).constData(), ZIP_RDONLY, &error);
    if (!m_xlsx->zip) {
        m_message = u"Excel ブック（.xlsx）を開けません（zip のエラー %1）。\n"
                    "ファイルが壊れていないか、Excel か LibreOffice Calc で開けるか確かめてください。"_s.arg(error);
        return false;
    }
    return openXlsx();
}

bool SpreadsheetReader::openXlsxBytes(const QByteArray &bytes)
{
    m_kind = Kind::Xlsx;
    m_xlsx = std::make_unique<Xlsx>();
    // The bytes are copied into Xlsx before the source is built on them, so the buffer lives as
    // long as the archive. freep 0 leaves the memory owned by the QByteArray.
    m_xlsx->bytes = bytes;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *source =
        zip_source_buffer_create(m_xlsx->bytes.constData(), zip_uint64_t(m_xlsx->bytes.size()), 0, &error);
    if (source)
        m_xlsx->zip = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!m_xlsx->zip) {
        // zip_open_from_source takes the source only when it succeeds, so a failed open frees it
        // here.
        if (source)
            zip_source_free(source);
        zip_error_fini(&error);
        m_message = u"Excel ブック（.xlsx）を開けません。ファイルが壊れていないか確かめてください。"_s;
        return false;
    }
    zip_error_fini(&error);
    return openXlsx();
}

bool SpreadsheetReader::openXlsx()
{
    Xlsx &x = *m_xlsx;
    // Every .xlsx failure below uses one shared prefix followed by the specific detail.
    const auto fail = [this](const QString &detail) {
        m_message = u"Excel ブック（.xlsx）として読めません。Excel か LibreOffice Calc で開き、"
                    "保存し直してから読み直してください。\n"_s +
                    detail;
        return false;
    };
    QString error;
    // The workbook part: named in the package's relations, usually xl/workbook.xml.
    QString workbookPart = u"xl/workbook.xml"_s;
    // A missing or unreadable package relations file is tolerated, and the default path is kept.
    if (std::optional<QByteArray> rels = x.entry(u"_rels/.rels"_s, &error)) {
        QXmlStreamReader xml(*rels);
        while (!xml.atEnd()) {
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"Relationship" &&
                attribute(xml, u"Type").endsWith(u"/officeDocument"_s)) {
                const QString target = attribute(xml, u"Target");
                if (!target.isEmpty())
                    workbookPart = target.startsWith(u'/') ? target.mid(1) : target;
                break;
            }
        }
    }
    // base ends with its slash, e.g. "xl/" for "xl/workbook.xml". It is empty for a workbook at
    // the package root.
    x.base = workbookPart.contains(u'/') ? workbookPart.left(workbookPart.lastIndexOf(u'/') + 1) : QString();
    const std::optional<QByteArray> workbook = x.entry(workbookPart, &error);
    if (!workbook)
        return fail(error);

    QHash<QString, QString> targets;
    // The workbook's relations sit beside it: "xl/workbook.xml" gives
    // "xl/_rels/workbook.xml.rels". Without them no sheet finds a target, and the open fails with
    // no sheets.
    const QString relsName = x.base + u"_rels/"_s + workbookPart.mid(x.base.size()) + u".rels"_s;
    if (std::optional<QByteArray> rels = x.entry(relsName, &error)) {
        QXmlStreamReader xml(*rels);
        while (!xml.atEnd()) {
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"Relationship")
                targets.insert(attribute(xml, u"Id"), attribute(xml, u"Target"));
        }
    }
    QXmlStreamReader xml(*workbook);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == u"workbookPr") {
            const QString value = attribute(xml, u"date1904");
            x.date1904 = value == u"1"_s || value == u"true"_s;
        } else if (xml.name() == u"sheet") {
            // The order of <sheet> elements fixes the index that readSheet later takes.
            const QString target = targets.value(relationshipId(xml));
            // Only worksheets: a chart sheet has no cells.
            if (target.isEmpty() || target.contains(u"chartsheet"_s))
                continue;
            m_sheetNames << attribute(xml, u"name");
            x.sheetParts << x.resolve(target);
        }
    }
    if (xml.hasError())
        return fail(u"workbook: "_s + xml.errorString());
    if (m_sheetNames.isEmpty())
        return fail(u"シートがありません"_s);

    // Number formats, for dates and zero-padded numbers.
    if (std::optional<QByteArray> styles = x.entry(x.base + u"styles.xml"_s, &error)) {
        // styles.xml is optional. Without it every cell uses format id 0, which is General.
        QXmlStreamReader s(*styles);
        // xf elements also appear outside cellXfs. Only those inside cellXfs are indexed by a
        // cell's s attribute, so the flag limits collection to them, up to 65536.
        bool inCellXfs = false;
        while (!s.atEnd()) {
            const QXmlStreamReader::TokenType token = s.readNext();
            if (token == QXmlStreamReader::StartElement) {
                if (s.name() == u"numFmt")
                    x.numFormats.insert(attribute(s, u"numFmtId").toInt(), attribute(s, u"formatCode"));
                else if (s.name() == u"cellXfs")
                    inCellXfs = true;
                else if (s.name() == u"xf" && inCellXfs && x.cellFormats.size() < 65536)
                    x.cellFormats << attribute(s, u"numFmtId").toInt();
            } else if (token == QXmlStreamReader::EndElement && s.name() == u"cellXfs") {
                inCellXfs = false;
            }
        }
    }
    return true;
}

bool SpreadsheetReader::readXlsxSheet(int index, QList<ImportTable::Row> &rows, JobContext *context, bool *cancelled)
{
    Xlsx &x = *m_xlsx;
    QString error;
    // Runs once per reader. A workbook without sharedStrings.xml leaves the list empty, so every
    // s-typed cell reads as empty.
    if (!x.stringsRead) {
        x.stringsRead = true;
        if (x.has(x.base + u"sharedStrings.xml"_s)) {
            const std::optional<QByteArray> strings = x.entry(x.base + u"sharedStrings.xml"_s, &error);
            if (!strings) {
                m_message = u"Excel ブックの文字列が読めません。保存し直してから読み直してください。\n"_s + error;
                return false;
            }
            QXmlStreamReader xml(*strings);
            while (!xml.atEnd()) {
                if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"si")
                    x.sharedStrings << richText(xml);
            }
        }
    }
    const std::optional<QByteArray> sheet = x.entry(x.sheetParts.value(index), &error);
    if (!sheet) {
        m_message =
            u"シート「%1」が読めません。Excel か LibreOffice Calc で開き、保存し直してから読み直してください。\n"_s.arg(
                m_sheetNames.value(index)) +
            error;
        return false;
    }
    // Goes from style index to number format id, then to the custom code if styles.xml defined
    // one, else to the built-in code. An unknown style uses id 0.
    const auto formatOf = [&](int style) -> QString {
        const int id = x.cellFormats.value(style, 0);
        const auto custom = x.numFormats.constFind(id);
        return custom != x.numFormats.cend() ? *custom : builtInFormat(id);
    };

    QXmlStreamReader xml(*sheet);
    int rowNumber = 0;
    QStringList cells;
    bool inRow = false;
    int column = 0;
    int rowsSeen = 0;
    // Trailing empty cells are trimmed, and a row left with no cells is not emitted.
    const auto endRow = [&] {
        while (!cells.isEmpty() && cells.last().isEmpty())
            cells.removeLast();
        if (!cells.isEmpty())
            rows << ImportTable::Row{cells, rowNumber};
        cells.clear();
        inRow = false;
    };
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::EndElement && xml.name() == u"row") {
            endRow();
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == u"row") {
            // Closes a <row> that never ended before the next one began.
            if (inRow)
                endRow();
            inRow = true;
            bool ok = false;
            const int r = attribute(xml, u"r").toInt(&ok);
            // The sheet's own row number from r is kept for messages. Without r, counting
            // continues from the previous row.
            rowNumber = ok && r > 0 ? r : rowNumber + 1;
            column = 0;
            // Cancellation and progress are checked every 1024 rows. Progress is measured in
            // characters of the sheet XML against its byte size.
            if (context && (++rowsSeen % 1024) == 0) {
                if (context->cancelled()) {
                    *cancelled = true;
                    return false;
                }
                context->progress(xml.characterOffset(), sheet->size(), u"%1行目"_s.arg(rowNumber));
            }
        } else if (xml.name() == u"c" && inRow) {
            const QString reference = attribute(xml, u"r");
            const int at = columnOfReference(reference);
            // Without a usable reference the cell takes the column after the previous cell.
            if (at >= 0)
                column = at;
            const QString type = attribute(xml, u"t");
            const int style = attribute(xml, u"s").toInt();
            QString value;
            QString inline_;
            bool hasValue = false;
            // Children are read up to </c>. A formula or any other element is skipped, so only the
            // cached <v> or inline text counts.
            while (!xml.atEnd()) {
                const QXmlStreamReader::TokenType inner = xml.readNext();
                if (inner == QXmlStreamReader::EndElement && xml.name() == u"c")
                    break;
                if (inner != QXmlStreamReader::StartElement)
                    continue;
                if (xml.name() == u"v") {
                    value = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                    hasValue = true;
                } else if (xml.name() == u"is") {
                    inline_ = richText(xml);
                } else {
                    xml.skipCurrentElement();
                }
            }
            QString shown;
            // The cell type decides the text. s indexes shared strings, and a bad index gives
            // empty. str and e keep the raw value. b becomes TRUE or FALSE. d is an ISO date shown
            // as yyyy/MM/dd.
            if (type == u"s"_s) {
                bool ok = false;
                const int n = value.trimmed().toInt(&ok);
                shown = ok ? x.sharedStrings.value(n) : QString();
            } else if (type == u"inlineStr"_s) {
                shown = inline_;
            } else if (type == u"str"_s || type == u"e"_s) {
                shown = value;
            } else if (type == u"b"_s) {
                shown = hasValue ? (value.trimmed() == u"1"_s ? u"TRUE"_s : u"FALSE"_s) : QString();
            } else if (type == u"d"_s) {
                const QDateTime when = QDateTime::fromString(value.trimmed(), Qt::ISODate);
                const QDate day = when.isValid() ? when.date() : QDate::fromString(value.trimmed(), Qt::ISODate);
                shown = day.isValid() ? day.toString(u"yyyy/MM/dd"_s) : value;
            } else if (hasValue) {
                bool ok = false;
                const double number = value.trimmed().toDouble(&ok);
                if (!ok) {
                    shown = value;
                } else {
                    const QString format = formatOf(style);
                    const QString tokens = formatTokens(format);
                    // Only finite serials below 3e6 go through serialDate. Larger values print
                    // through formatNumber.
                    shown = isDateFormat(tokens) && std::isfinite(number) && std::fabs(number) < 3e6
                                ? serialDate(number, x.date1904, tokens)
                                : formatNumber(number, format);
                }
            }
            // Non-empty cells past MaxColumns are dropped but counted, so readSheet can warn.
            // Empty cells are never stored, and the list only grows to the last non-empty column.
            if (column >= MaxColumns) {
                if (!shown.isEmpty())
                    ++m_cutColumns;
            } else if (!shown.isEmpty()) {
                while (cells.size() <= column)
                    cells << QString();
                cells[column] = shown;
            }
            // Advances even for an empty cell, so a following cell without r lands in the next
            // column.
            ++column;
        }
    }
    // Closes a row still open when the XML ends or stops early.
    if (inRow)
        endRow();
    // A parse error fails the call and reports the last row number reached.
    if (xml.hasError()) {
        m_message =
            u"シート「%1」の中身が壊れています（%2行目あたり）。Excel か LibreOffice Calc で開き、保存し直してから読み直してください。\n%3"_s
                .arg(m_sheetNames.value(index))
                .arg(rowNumber)
                .arg(xml.errorString());
        return false;
    }
    return true;
}

bool SpreadsheetReader::readXlsSheet(int index, QList<ImportTable::Row> &rows, JobContext *context, bool *cancelled)
{
    if (freexl_select_active_worksheet(m_xls, (unsigned short)index) != FREEXL_OK) {
        m_message =
            u"シート「%1」が読めません。Excel か LibreOffice Calc で開き、.xlsx で保存し直してから読み直してください。"_s
                .arg(m_sheetNames.value(index));
        return false;
    }
    unsigned int rowCount = 0;
    unsigned short columnCount = 0;
    if (freexl_worksheet_dimensions(m_xls, &rowCount, &columnCount) != FREEXL_OK) {
        m_message = u"シート「%1」の大きさが読めません。.xlsx で保存し直してから読み直してください。"_s.arg(
            m_sheetNames.value(index));
        return false;
    }
    // Columns beyond MaxColumns are never read. The sheet adds one to the cut count.
    const int columns = std::min<int>(columnCount, MaxColumns);
    for (unsigned int r = 0; r < rowCount; ++r) {
        // True at rows 1023, 2047 and so on, so the first check comes after 1024 rows.
        if (context && (r % 1024) == 1023) {
            if (context->cancelled()) {
                *cancelled = true;
                return false;
            }
            context->progress(r, rowCount, u"%1行目"_s.arg(r + 1));
        }
        QStringList cells;
        for (int c = 0; c < columns; ++c) {
            FreeXL_CellValue cell;
            QString shown;
            // A cell FreeXL cannot read, or of any type not listed below, stays an empty string,
            // so later cells keep their column.
            if (freexl_get_cell_value(m_xls, r, (unsigned short)c, &cell) == FREEXL_OK) {
                switch (cell.type) {
                case FREEXL_CELL_INT:
                    shown = QString::number(cell.value.int_value);
                    break;
                case FREEXL_CELL_DOUBLE:
                    shown = generalNumber(cell.value.double_value);
                    break;
                case FREEXL_CELL_TEXT:
                case FREEXL_CELL_SST_TEXT:
                // FreeXL already delivers time cells as text.
                case FREEXL_CELL_TIME:
                    shown = QString::fromUtf8(cell.value.text_value);
                    break;
                case FREEXL_CELL_DATE:
                case FREEXL_CELL_DATETIME: {
                    // "YYYY-MM-DD" (and " HH:MM:SS") as the sheet shows dates: 2026/04/01
                    QString text = QString::fromUtf8(cell.value.text_value);
                    text.replace(u'-', u'/');
                    // A datetime at midnight keeps only its date.
                    if (text.endsWith(u" 00:00:00"_s))
                        text.chop(9);
                    shown = text;
                    break;
                }
                default:
                    break;
                }
            }
            cells << shown;
        }
        while (!cells.isEmpty() && cells.last().isEmpty())
            cells.removeLast();
        if (!cells.isEmpty())
            rows << ImportTable::Row{cells, int(r) + 1};
    }
    if (columnCount > MaxColumns)
        ++m_cutColumns;
    return true;
}

bool SpreadsheetReader::readSheet(int index, ImportTable &table, JobContext *context, const HeadingTest &isKnownHeading)
{
    // Both readers index the sheet lists directly, so the bounds are checked here.
    if (index < 0 || index >= m_sheetNames.size()) {
        m_message = u"シートがありません。"_s;
        return false;
    }
    table.format = m_kind == Kind::Xlsx ? u"Excel ブック (.xlsx)"_s : u"Excel 97-2003 ブック (.xls)"_s;
    table.sheet = m_sheetNames.at(index);
    QList<ImportTable::Row> rows;
    bool cancelled = false;
    m_cutColumns = 0;
    const bool read = m_kind == Kind::Xlsx ? readXlsxSheet(index, rows, context, &cancelled)
                                           : readXlsSheet(index, rows, context, &cancelled);
    if (!read) {
        // A cancelled read returns false with an empty message, which lets callers tell
        // cancellation from an error.
        if (cancelled)
            m_message.clear();
        return false;
    }
    // Blank rows go before the heading search, so they do not use up the ten rows searched.
    rows.removeIf([](const ImportTable::Row &row) { return isBlankRow(row.cells); });
    if (rows.isEmpty()) {
        m_message = u"シート「%1」は空です。連絡先の表があるシートかファイルを選んでください。"_s.arg(table.sheet);
        return false;
    }
    // The heading row: the first of the first ten rows with a heading the column step knows; a
    // title above the table is passed over and said so. Without one, the first row.
    qsizetype heading = 0;
    for (qsizetype i = 0; isKnownHeading && i < std::min<qsizetype>(rows.size(), 10); ++i) {
        const QStringList &cells = rows.at(i).cells;
        if (std::any_of(cells.cbegin(), cells.cend(), isKnownHeading)) {
            heading = i;
            break;
        }
    }
    // Each skipped row is reported with its sheet row number and up to 40 characters of its
    // non-empty cells.
    for (qsizetype i = 0; i < heading; ++i) {
        QStringList texts = rows.at(i).cells;
        texts.removeAll(QString());
        table.warnings << u"%1行目：見出しより上の行のため読みませんでした（%2）"_s.arg(rows.at(i).line)
                              .arg(texts.join(u' ').left(40));
    }
    table.headings = rows.at(heading).cells;
    table.headingLine = rows.at(heading).line;
    table.rows = rows.mid(heading + 1);
    if (!table.rows.isEmpty())
        table.blankRows = table.rows.last().line - table.headingLine - int(table.rows.size());
    const int width = table.columnCount();
    // Headings are padded to columnCount(), so every data column has a heading slot, empty when
    // unnamed.
    while (table.headings.size() < width)
        table.headings << QString();
    if (m_cutColumns > 0)
        table.warnings << u"%1列目より右の列は読みませんでした"_s.arg(MaxColumns);
    return true;
}
