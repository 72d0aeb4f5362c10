#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>

// What a readable file of customers becomes before its columns are chosen: the headings, the rows
// with the line (or sheet row) each starts on, and what could not be read, each with its line.
// CSV and TAB-separated text, Excel workbooks and the first row taken as data all end here, so the
// column step and the import see one shape.
struct ImportTable
{
    struct Row
    {
        QStringList cells;
        int line = 0; // the file line (or sheet row) the row starts on
    };

    QString format; // what the file is, for the user: "CSV", "TAB 区切りテキスト", "Excel ブック (.xlsx)", …
    QString encoding;     // text files: "UTF-8", "UTF-16LE", "Shift_JIS", …
    QString sheet;        // workbooks: the sheet read
    QStringList headings; // the heading row (or 列1, 列2… when the first row is data)
    int headingLine = 0;  // the line of the heading row; 0 when there is none
    QList<Row> rows;      // the data rows, blank ones left out
    QStringList problems; // rows not read: "N行目：reason", in file order
    QStringList warnings; // read, with something to say: "N行目：…" or about the whole file
    int blankRows = 0;
    bool firstRowIsData = false;

    // Whether any heading is one the column step knows (コード, 会社名, メール, …).
    bool hasKnownHeading() const;
    // The heading row turned into the first data row; the columns are then named 列1, 列2…
    void useFirstRowAsData();
    // The widest row, the headings included.
    int columnCount() const
    {
        qsizetype count = headings.size();
        for (const Row &row : rows)
            count = std::max(count, row.cells.size());
        return int(count);
    }

    // "列1", "列2", … for a table without headings.
    static QString columnName(int column);
};
