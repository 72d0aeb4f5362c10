#pragma once

#include "ContactImport.h"
#include "ImportColumns.h"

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

// Reads customers from a CSV file with a header row, one row at a time, so that memory stays flat
// however long the file. The encoding is detected: a byte-order mark, else valid UTF-8, else
// Shift_JIS. The columns go to fields as ImportColumns guesses from the headings, or as set.
class CsvContactReader
{
public:
    CsvContactReader();
    ~CsvContactReader();

    // Opens the file and reads its header; false with message() when it cannot be used at all.
    bool open(const QString &fileName);
    // Reads from bytes instead of a file (tests).
    bool openBytes(const QByteArray &bytes);
    QString message() const { return m_message; }
    QString encoding() const { return m_encoding; }

    const QStringList &headings() const { return m_columns.headings(); }
    const ImportColumns &columns() const { return m_columns; }
    void setColumns(const ImportColumns &columns) { m_columns = columns; }

    // The next record as written, with the line it starts on; nullopt at the end.
    std::optional<CsvParser::Record> nextRecord();
    // The next readable row; nullopt at the end. Rows that cannot be read are passed over and
    // described in problems() ("N行目：…"); empty rows are passed over and counted.
    std::optional<ImportRow> next();
    const QStringList &problems() const { return m_problems; }
    // Reads to the end and counts the rows that are not empty.
    int countRows();
    int blankRows() const { return m_blankRows; }

private:
    bool start();

    std::unique_ptr<QIODevice> m_device;
    std::optional<QStringDecoder> m_decoder;
    CsvParser m_parser;
    bool m_finished = false;
    ImportColumns m_columns;
    QString m_message;
    QString m_encoding;
    QStringList m_problems;
    int m_blankRows = 0;
};
