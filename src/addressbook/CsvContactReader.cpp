#include "CsvContactReader.h"

#include "TextFileCodec.h"

#include <QFile>
#include <QHash>

using namespace Qt::StringLiterals;

namespace {

// Header names fold full-width forms, case and blanks: "ＦＡＸ", "fax" and "FAX" are one column.
QString foldHeader(const QString &header)
{
    QString folded = header.normalized(QString::NormalizationForm_KC).toCaseFolded();
    folded.removeIf([](QChar c) { return c.isSpace() || c == u'\ufeff'; });
    return folded;
}

const QHash<QString, int> &headerFields()
{
    static const QHash<QString, int> fields = [] {
        const QList<QStringList> names{
            {u"NO"_s, u"Tcode"_s, u"コード"_s},
            {u"com"_s, u"Com1"_s, u"会社名Ⅰ"_s, u"会社名"_s},
            {u"UB"_s, u"UBI"_s, u"〒"_s, u"郵便番号"_s},
            {u"ADDR"_s, u"ADR"_s, u"住　所"_s},
            {u"TEL"_s, u"電　話"_s},
            {u"FAX"_s},
            {u"Furi"_s, u"Yomi"_s, u"フリガナ"_s},
            {u"TANA"_s, u"TAN1"_s, u"担当Ⅰ"_s},
            {u"TANB"_s, u"TAN2"_s, u"担当Ⅱ"_s},
            {u"KTEL"_s, u"携帯"_s},
            {u"MailA"_s, u"Mail"_s, u"メール"_s},
        };
        QHash<QString, int> result;
        for (int field = 0; field < names.size(); ++field) {
            for (const QString &name : names.at(field))
                result.insert(foldHeader(name), field);
        }
        return result;
    }();
    return fields;
}

QString *fieldSlot(SiblingAddressRecord &r, int field)
{
    QString *const fields[] = {&r.no, &r.com, &r.ub, &r.addr, &r.tel, &r.fax, &r.furi, &r.tana, &r.tanb, &r.ktel, &r.maila};
    return fields[field];
}

} // namespace

int CsvContactReader::fieldOfHeader(const QString &header)
{
    return headerFields().value(foldHeader(header), -1);
}

std::vector<CsvContactReader::Record> CsvContactReader::parse(const QString &text)
{
    std::vector<Record> records;
    Record record;
    QString field;
    bool quoted = false;     // inside a quoted field
    bool fieldStarted = false;
    int line = 1;
    record.line = 1;
    const qsizetype size = text.size();
    auto endField = [&] {
        record.fields << field;
        field.clear();
        fieldStarted = false;
    };
    auto endRecord = [&](int nextLine) {
        endField();
        records.push_back(std::move(record));
        record = Record();
        record.line = nextLine;
    };
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == u'"') {
                if (i + 1 < size && text.at(i + 1) == u'"') {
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
        if (c == u'"' && !fieldStarted) {
            quoted = true;
            fieldStarted = true;
        } else if (c == u',') {
            endField();
        } else if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < size && text.at(i + 1) == u'\n')
                ++i;
            ++line;
            endRecord(line);
        } else {
            field += c;
            fieldStarted = true;
        }
    }
    if (quoted)
        record.unclosedQuote = true;
    if (quoted || !field.isEmpty() || !record.fields.isEmpty())
        endRecord(line);
    return records;
}

CsvContactReader::Result CsvContactReader::readFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        Result result;
        result.ok = false;
        result.message = u"「%1」を読めません：%2"_s.arg(fileName, file.errorString());
        return result;
    }
    return read(file.readAll());
}

CsvContactReader::Result CsvContactReader::read(const QByteArray &bytes)
{
    Result result;
    const DecodedText decoded = TextFileCodec::decode(bytes);
    result.encoding = decoded.encoding;
    std::vector<Record> records = parse(decoded.text);
    if (records.empty()) {
        result.ok = false;
        result.message = u"CSV ファイルが空です！"_s;
        return result;
    }

    const Record &header = records.front();
    QList<int> columns; // import field of each column, -1 = ignored
    bool any = false;
    for (const QString &name : header.fields) {
        int field = fieldOfHeader(name);
        if (field >= 0 && columns.contains(field))
            field = -1; // the first column of a name wins
        columns << field;
        any = any || field >= 0;
    }
    if (!any) {
        result.ok = false;
        result.message = u"CSV ファイルの１行目に読める見出し（会社名、メールなど）がありません！"_s;
        return result;
    }

    result.rows.reserve(records.size() - 1);
    for (size_t i = 1; i < records.size(); ++i) {
        const Record &record = records[i];
        if (record.unclosedQuote) {
            result.problems << u"%1行目：引用符が閉じていません"_s.arg(record.line);
            continue;
        }
        if (record.fields.size() == 1 && record.fields.first().isEmpty())
            continue; // an empty line
        if (record.fields.size() > columns.size()) {
            result.problems << u"%1行目：列が見出しより多くあります（%2 列）"_s.arg(record.line).arg(record.fields.size());
            continue;
        }
        ImportRow row;
        row.line = record.line;
        for (qsizetype column = 0; column < record.fields.size(); ++column) {
            if (columns.at(column) >= 0)
                *fieldSlot(row.fields, columns.at(column)) = record.fields.at(column);
        }
        result.rows.push_back(std::move(row));
    }
    return result;
}
