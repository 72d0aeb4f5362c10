#pragma once

#include "ContactImport.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

// Reads customers from a CSV file with a header row (RFC 4180: quoted fields may hold commas, quotes
// and line breaks). The encoding is detected: a byte-order mark, else valid UTF-8, else Shift_JIS.
// Columns are found by name: the sibling table's names, the address book's field names or the
// contact form's labels; other columns are ignored.
class CsvContactReader
{
public:
    struct Result
    {
        bool ok = true;
        QString message;              // why the file could not be read at all
        std::vector<ImportRow> rows;  // readable rows, in file order
        QStringList problems;         // "N行目：…" for each row that could not be read
        QString encoding;
    };

    static Result readFile(const QString &fileName);
    static Result read(const QByteArray &bytes);

    // The fields of one record and the line it starts on; an unclosed quote ends the text.
    struct Record
    {
        QStringList fields;
        int line = 0;
        bool unclosedQuote = false;
    };
    static std::vector<Record> parse(const QString &text);

    // The import field a header names, or -1: 0 number, 1 company, 2 postal code, 3 address,
    // 4 telephone, 5 fax, 6 reading, 7 person 1, 8 person 2, 9 mobile, 10 mail.
    static int fieldOfHeader(const QString &header);
};
