/*
 * Turns CSV text into records with a character-by-character state machine (CsvParser), and hands
 * out customer rows from a table that ImportFileReader has already read whole (CsvContactReader).
 * The parser keeps its state between feed calls, so text may arrive in pieces, and finish must
 * follow the last piece to close a trailing record. The reader must be opened through open,
 * openBytes or openTable before next is called. next walks the table's rows from m_next, passes
 * over blank rows and rows wider than the headings, and maps the rest through the columns; rewind
 * starts that walk again and drops the problems it noted.
 */
#include "CsvContactReader.h"

using namespace Qt::StringLiterals;

namespace {

// True when every field is empty or holds only control characters, ASCII spaces and ideographic
// spaces (U+3000); a record with no fields at all counts as blank too.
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
        // CR LF is one break: the CR already ended the record, so the LF right after it is dropped
        // instead of ending an empty record.
        if (m_crSeen) {
            m_crSeen = false;
            if (c == u'\n')
                continue;
        }
        // A quote inside a quoted field is settled by the character after it: a second quote is
        // one literal quote, and anything else means the field was closed, so that character falls
        // through and is read as unquoted text.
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
                // Line breaks inside quotes stay in the field but still count, so later records
                // report the file line they really start on.
                if (c == u'\n')
                    ++m_line;
                m_field += c;
            }
            continue;
        }
        // A quote opens quoting only as a field's first character; a quote later in an unquoted
        // field, or after a closing quote, is kept as text.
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
    // A quote still pending when the text ends closed its field.
    if (m_quoteSeen) {
        m_quoteSeen = false;
        m_quoted = false;
    }
    if (m_quoted)
        m_record.unclosedQuote = true;
    // A last record without a final line break is kept; after a final break nothing is pending, so
    // no empty record is added. "a," at the end gives the fields "a" and "".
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
    return fromResult(ImportFileReader::read(fileName));
}

bool CsvContactReader::openBytes(const QByteArray &bytes)
{
    return fromResult(ImportFileReader::readBytes(bytes, u"CSV"_s));
}

// Refuses in two ways: a failed read keeps the file reader's message, and a vCard, which has no
// table, gets a message of its own.
bool CsvContactReader::fromResult(ImportFileReader::Result result)
{
    if (result.status != ImportFileReader::Result::Status::Read) {
        m_message = result.message;
        return false;
    }
    if (result.kind == ImportFileReader::Kind::VCard) {
        m_message = u"vCard ファイルは表ではありません。"_s;
        return false;
    }
    return openTable(std::move(result.table));
}

bool CsvContactReader::openTable(ImportTable table)
{
    m_table = std::move(table);
    m_problems.clear();
    m_next = 0;
    // Guesses the columns from the headings, replacing any columns set before.
    m_columns = ImportColumns::fromHeadings(m_table.headings);
    return true;
}

void CsvContactReader::rewind()
{
    m_next = 0;
    m_problems.clear();
}

QStringList CsvContactReader::problems() const
{
    // The file reader's and this reader's, in line order.
    QStringList all = m_table.problems + m_problems;
    // Problems begin with their line number ("12行目：…"); lineOf reads the leading digits, giving 0
    // when there are none. The stable sort keeps problems of the same line in their first order,
    // the file reader's before this reader's.
    const auto lineOf = [](const QString &problem) {
        qsizetype digits = 0;
        while (digits < problem.size() && problem.at(digits).isDigit())
            ++digits;
        return problem.left(digits).toInt();
    };
    std::stable_sort(all.begin(), all.end(), [&](const QString &a, const QString &b) { return lineOf(a) < lineOf(b); });
    return all;
}

std::optional<CsvParser::Record> CsvContactReader::nextRecord()
{
    if (m_next >= m_table.rows.size())
        return std::nullopt;
    const ImportTable::Row &row = m_table.rows.at(m_next++);
    return CsvParser::Record{row.cells, row.line, false};
}

std::optional<ImportRow> CsvContactReader::next()
{
    while (std::optional<CsvParser::Record> record = nextRecord()) {
        if (isBlankRecord(record->fields))
            continue;
        if (record->fields.size() > m_columns.columnCount()) {
            m_problems << u"%1行目：列が見出しより多くあります（%2 列）"_s.arg(record->line).arg(record->fields.size());
            continue;
        }
        return ImportRow{m_columns.apply(record->fields), record->line};
    }
    return std::nullopt;
}

// Counts over the whole table, whatever next has already read, and includes rows that next passes
// over for having too many cells.
int CsvContactReader::countRows()
{
    return int(std::count_if(m_table.rows.cbegin(), m_table.rows.cend(),
                             [](const ImportTable::Row &row) { return !isBlankRecord(row.cells); }));
}
