#pragma once

#include "ContactImport.h"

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
// Shift_JIS. Columns are found by name: the sibling table's names, the address book's field names
// or the contact form's labels; other columns are ignored.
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

    // The next readable row; nullopt at the end. Rows that cannot be read are passed over and
    // described in problems() ("N行目：…").
    std::optional<ImportRow> next();
    const QStringList &problems() const { return m_problems; }

    // The import field a header names, or -1: 0 number, 1 company, 2 postal code, 3 address,
    // 4 telephone, 5 fax, 6 reading, 7 person 1, 8 person 2, 9 mobile, 10 mail.
    static int fieldOfHeader(const QString &header);

private:
    bool start();
    std::optional<CsvParser::Record> nextRecord();

    std::unique_ptr<QIODevice> m_device;
    std::optional<QStringDecoder> m_decoder;
    CsvParser m_parser;
    bool m_finished = false;
    QList<int> m_columns; // import field of each column, -1 = ignored
    QString m_message;
    QString m_encoding;
    QStringList m_problems;
};
