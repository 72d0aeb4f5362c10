/*
 * Parses the postal CSV, which is CP932, into PostalRecords and installs them by replacing the
 * ADRNO table. parse() decodes the bytes, splits records with splitCsv and checks each for 15
 * fields and a seven-digit code. It joins an area whose parenthesised text runs over several rows
 * into one record, and any bad row fails the whole parse with no rows. install() is parseFile()
 * followed by PostalCodeStore::replacePostalData().
 */
#include "PostalCsvImporter.h"
#include "PostalCodeStore.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

constexpr int ColumnCount = 15;

struct CsvRecord
{
    QStringList fields;
    int line = 0;
};

// Comma-separated records with double-quoted fields ("" inside quotes is one quote).
// Qt has no CSV reader; the published layout needs no more than this.
std::vector<CsvRecord> splitCsv(const QString &text)
{
    std::vector<CsvRecord> records;
    CsvRecord record;
    QString field;
    bool quoted = false;
    bool fieldStarted = false;
    // line counts physical lines, newlines inside quotes included, so each record keeps the line
    // it started on.
    int line = 1;
    record.line = line;
    const auto endField = [&] {
        record.fields << field;
        field.clear();
        fieldStarted = false;
    };
    const auto endRecord = [&] {
        // An empty line has no field started and no fields, so it yields no record, while "a,"
        // yields two fields, the last one empty.
        if (fieldStarted || !record.fields.isEmpty()) {
            endField();
            records.push_back(record);
        }
        record = CsvRecord();
        record.line = line;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == u'"') {
                // A doubled quote inside quotes is one literal quote; any other quote ends the
                // quoting, and characters after it join the same field.
                if (i + 1 < text.size() && text.at(i + 1) == u'"') {
                    field += u'"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                if (c == u'\n')
                    ++line;
                field += c;
            }
            continue;
        }
        if (c == u'"') {
            quoted = true;
            fieldStarted = true;
        } else if (c == u',') {
            endField();
            fieldStarted = true; // a comma always opens one more field
        } else if (c == u'\r' || c == u'\n') {
            // CR LF counts as one line end.
            if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
            ++line;
            endRecord();
        } else {
            field += c;
            fieldStarted = true;
        }
    }
    endRecord();
    return records;
}

bool isZip(const QString &zip)
{
    if (zip.size() != 7)
        return false;
    for (const QChar c : zip) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

// Areas that stand for "the city itself" carry no area name of their own.
bool isPlaceholderArea(const QString &area)
{
    return area == u"以下に掲載がない場合"_s || area.endsWith(u"の次に番地がくる場合"_s);
}

} // namespace

PostalCsvImporter::ParseResult PostalCsvImporter::parse(const QByteArray &cp932Bytes)
{
    ParseResult result;
    const auto fail = [&](const QString &message) {
        result.ok = false;
        result.message = message;
        result.rows.clear();
        return result;
    };

    // The file is CP932 (Windows Shift_JIS): ～ and － must decode as Windows does.
    QStringDecoder decoder("windows-31j");
    // Falls back to Shift_JIS when the windows-31j codec is unavailable.
    if (!decoder.isValid())
        decoder = QStringDecoder("Shift_JIS");
    if (!decoder.isValid())
        return fail(u"Shift_JIS の文字コード変換が使えません！"_s);
    const QString text = decoder.decode(cp932Bytes);
    if (decoder.hasError())
        return fail(u"郵便番号データを Shift_JIS として読めません！"_s);

    std::optional<PostalRecord> pending; // an area whose "（" has not been closed yet
    QString lastReadingPiece;
    for (const CsvRecord &record : splitCsv(text)) {
        if (record.fields.size() != ColumnCount)
            return fail(u"郵便番号データの %1 行目の列数が %2 です（%3 列のはずです）！"_s.arg(record.line)
                            .arg(record.fields.size())
                            .arg(ColumnCount));
        const QStringList &f = record.fields;
        // Columns used: 2 is the code, 6, 7 and 8 become ADD1 to ADD3, and 4 and 5 become Yomi2
        // and Yomi3.
        const QString zip = f.at(2).trimmed();
        if (!isZip(zip))
            return fail(
                u"郵便番号データの %1 行目の郵便番号「%2」が７桁の数字ではありません！"_s.arg(record.line).arg(zip));
        const QString area = f.at(8);
        const QString areaReading = f.at(5);

        // Rows with the code of a pending area continue it, and the area closes at the row holding
        // ）: a row whose area opens （ and a later row ending ） under the same code become one
        // record.
        if (pending && pending->zip == zip) {
            pending->add3 += area;
            // A reading short enough for one row is repeated on every row of the split area.
            if (areaReading != lastReadingPiece)
                pending->yomi3 += areaReading;
            lastReadingPiece = areaReading;
            if (area.contains(u'）')) {
                result.rows.push_back(*pending);
                pending.reset();
            }
            continue;
        }
        // A pending area cut off by a new code is kept as it stands.
        if (pending) {
            result.rows.push_back(*pending);
            pending.reset();
        }

        PostalRecord row{zip, f.at(6), f.at(7), area, f.at(4), areaReading};
        if (isPlaceholderArea(area)) {
            row.add3.clear();
            row.yomi3.clear();
        }
        // An area that opens （ without closing it waits for the rows that follow.
        if (area.contains(u'（') && !area.contains(u'）')) {
            pending = row;
            lastReadingPiece = areaReading;
            continue;
        }
        result.rows.push_back(row);
    }
    // A pending area at the end of the file is still kept.
    if (pending)
        result.rows.push_back(*pending);
    // No rows at all is an error, so an empty file never clears the stored table.
    if (result.rows.empty())
        return fail(u"郵便番号データが空です！"_s);
    return result;
}

PostalCsvImporter::ParseResult PostalCsvImporter::parseFile(const QString &csvPath)
{
    QFile file(csvPath);
    if (!file.open(QIODevice::ReadOnly)) {
        ParseResult result;
        result.ok = false;
        result.message =
            u"郵便番号データ「%1」を開けません：%2"_s.arg(QDir::toNativeSeparators(csvPath), file.errorString());
        return result;
    }
    return parse(file.readAll());
}

DataResult PostalCsvImporter::install(Database &module, const QString &csvPath)
{
    const ParseResult parsed = parseFile(csvPath);
    if (!parsed.ok)
        return DataResult::failure(parsed.message);
    // Replacement starts only after the whole file has parsed, so a bad file leaves the stored
    // table as it was.
    return PostalCodeStore(module).replacePostalData(parsed.rows);
}
