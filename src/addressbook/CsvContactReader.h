#pragma once

#include "ContactImport.h"
#include "ImportColumns.h"
#include "ImportFileReader.h"
#include "ImportTable.h"

#include <QFile>
#include <QString>
#include <QStringDecoder>
#include <QStringList>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

// Splits CSV text into records as RFC 4180 says: fields separated by commas, records by CR LF (or
// LF), quoted fields holding commas, doubled quotes and line breaks. Text may arrive in pieces.
class CsvParser
{
public:
    struct Record
    {
        QStringList fields;
        int line = 0;               // the line the record starts on
        bool unclosedQuote = false; // the text ended inside a quoted field
    };

    void feed(QStringView text);
    void finish();
    // Records completed so far, oldest first.
    std::deque<Record> &records() { return m_records; }

    static std::vector<Record> parse(const QString &text);

private:
    void endField();
    void endRecord();

    std::deque<Record> m_records;
    Record m_record{{}, 1, false};
    QString m_field;
    int m_line = 1;
    bool m_quoted = false;     // inside a quoted field
    bool m_quoteSeen = false;  // a quote inside a quoted field: its end, or the first of a pair
    bool m_crSeen = false;     // a CR ended a record; an LF right after belongs to it
    bool m_fieldStarted = false;
};

// Reads customers from a table of texts (a CSV, TAB-separated or UTF-16 text file, an Excel sheet)
// with a header row, one row at a time. The file is read whole by ImportFileReader (off the window's
// thread in the page); the columns go to fields as ImportColumns guesses from the headings, or as set.
class CsvContactReader
{
public:
    CsvContactReader();
    ~CsvContactReader();

    // Opens the file and reads its header; false with message() when it cannot be used at all.
    bool open(const QString &fileName);
    // Reads from bytes instead of a file (tests).
    bool openBytes(const QByteArray &bytes);
    // Takes a table already read.
    bool openTable(ImportTable table);
    QString message() const { return m_message; }
    QString encoding() const { return m_table.encoding; }
    const ImportTable &table() const { return m_table; }

    const QStringList &headings() const { return m_columns.headings(); }
    const ImportColumns &columns() const { return m_columns; }
    void setColumns(const ImportColumns &columns) { m_columns = columns; }

    // The next record as written, with the line it starts on; nullopt at the end.
    std::optional<CsvParser::Record> nextRecord();
    // The next readable row; nullopt at the end. Rows that cannot be read are passed over and
    // described in problems() ("N行目：…"), with those the file reader passed over; empty rows are
    // passed over and counted.
    std::optional<ImportRow> next();
    QStringList problems() const;
    // Read, with something to say (a title row above the headings, a misnamed file).
    const QStringList &warnings() const { return m_table.warnings; }
    // Counts the rows that are not empty.
    int countRows();
    int blankRows() const { return m_table.blankRows; }
    // Starts again at the first row.
    void rewind();

private:
    bool fromResult(ImportFileReader::Result result);

    ImportTable m_table;
    qsizetype m_next = 0;
    ImportColumns m_columns;
    QString m_message;
    QStringList m_problems;
};
