#include "CsvContactReader.h"

#include <QBuffer>


using namespace Qt::StringLiterals;

namespace {

constexpr qint64 ChunkSize = 1 << 20;

bool isBlankRecord(const QStringList &fields)
{
    return std::all_of(fields.cbegin(), fields.cend(), [](const QString &field) {
        return std::all_of(field.cbegin(), field.cend(),
                           [](QChar c) { return c.unicode() <= u' ' || c == u'\u3000'; });
    });
}

} // namespace

// --- CsvParser

void CsvParser::endField()
{
    m_record.fields << m_field;
    m_field.clear();
    m_fieldStarted = false;
}

void CsvParser::endRecord()
{
    endField();
    m_records.push_back(std::move(m_record));
    m_record = Record{{}, m_line, false};
}

void CsvParser::feed(QStringView text)
{
    for (const QChar c : text) {
        if (m_crSeen) {
            m_crSeen = false;
            if (c == u'\n')
                continue;
        }
        if (m_quoteSeen) {
            m_quoteSeen = false;
            if (c == u'"') {
                m_field += u'"';
                continue;
            }
            m_quoted = false; // that quote closed the field; c is read outside it
        }
        if (m_quoted) {
            if (c == u'"') {
                m_quoteSeen = true;
            } else {
                if (c == u'\n')
                    ++m_line;
                m_field += c;
            }
            continue;
        }
        if (c == u'"' && !m_fieldStarted) {
            m_quoted = true;
            m_fieldStarted = true;
        } else if (c == u',') {
            endField();
        } else if (c == u'\r' || c == u'\n') {
            m_crSeen = c == u'\r';
            ++m_line;
            endRecord();
        } else {
            m_field += c;
            m_fieldStarted = true;
        }
    }
}

void CsvParser::finish()
{
    if (m_quoteSeen) {
        m_quoteSeen = false;
        m_quoted = false;
    }
    if (m_quoted)
        m_record.unclosedQuote = true;
    if (m_quoted || !m_field.isEmpty() || !m_record.fields.isEmpty())
        endRecord();
    m_quoted = false;
}

std::vector<CsvParser::Record> CsvParser::parse(const QString &text)
{
    CsvParser parser;
    parser.feed(text);
    parser.finish();
    return {std::make_move_iterator(parser.m_records.begin()), std::make_move_iterator(parser.m_records.end())};
}

// --- CsvContactReader

CsvContactReader::CsvContactReader() = default;
CsvContactReader::~CsvContactReader() = default;

bool CsvContactReader::open(const QString &fileName)
{
    auto file = std::make_unique<QFile>(fileName);
    if (!file->open(QIODevice::ReadOnly)) {
        m_message = u"「%1」を読めません：%2"_s.arg(fileName, file->errorString());
        return false;
    }
    m_device = std::move(file);
    return start();
}

bool CsvContactReader::openBytes(const QByteArray &bytes)
{
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    m_device = std::move(buffer);
    return start();
}

// A byte-order mark decides; otherwise the whole file is checked for UTF-8 first (in pieces),
// and anything that is not UTF-8 is Shift_JIS, as Japanese Windows programs write it.
bool CsvContactReader::start()
{
    const QByteArray head = m_device->peek(4);
    if (auto bom = QStringConverter::encodingForData(head)) {
        m_decoder.emplace(*bom); // the mark itself is dropped
        m_encoding = QString::fromLatin1(QStringConverter::nameForEncoding(*bom));
    } else {
        QStringDecoder utf8(QStringConverter::Utf8);
        while (!m_device->atEnd() && !utf8.hasError()) {
            const QString decoded = utf8.decode(m_device->read(ChunkSize)); // decodes only when taken
            Q_UNUSED(decoded);
        }
        const bool isUtf8 = !utf8.hasError();
        m_device->seek(0);
        if (isUtf8) {
            m_decoder.emplace(QStringConverter::Utf8);
            m_encoding = u"UTF-8"_s;
        } else {
            m_decoder.emplace("Shift_JIS");
            m_encoding = u"Shift_JIS"_s;
        }
    }

    const std::optional<CsvParser::Record> header = nextRecord();
    if (!header) {
        m_message = u"CSV ファイルが空です！"_s;
        return false;
    }
    m_columns = ImportColumns::fromHeadings(header->fields);
    return true;
}

std::optional<CsvParser::Record> CsvContactReader::nextRecord()
{
    while (m_parser.records().empty() && !m_finished) {
        if (m_device->atEnd()) {
            const QString rest = m_decoder->decode(QByteArray());
            m_parser.feed(rest);
            m_parser.finish();
            m_finished = true;
        } else {
            const QString text = m_decoder->decode(m_device->read(ChunkSize));
            m_parser.feed(text);
        }
    }
    if (m_parser.records().empty())
        return std::nullopt;
    CsvParser::Record record = std::move(m_parser.records().front());
    m_parser.records().pop_front();
    return record;
}

std::optional<ImportRow> CsvContactReader::next()
{
    while (std::optional<CsvParser::Record> record = nextRecord()) {
        if (record->unclosedQuote) {
            m_problems << u"%1行目：引用符が閉じていません"_s.arg(record->line);
            continue;
        }
        if (isBlankRecord(record->fields)) {
            ++m_blankRows;
            continue;
        }
        if (record->fields.size() > m_columns.columnCount()) {
            m_problems << u"%1行目：列が見出しより多くあります（%2 列）"_s.arg(record->line).arg(record->fields.size());
            continue;
        }
        return ImportRow{m_columns.apply(record->fields), record->line};
    }
    return std::nullopt;
}

int CsvContactReader::countRows()
{
    int rows = 0;
    while (std::optional<CsvParser::Record> record = nextRecord()) {
        if (!isBlankRecord(record->fields))
            ++rows;
    }
    return rows;
}
