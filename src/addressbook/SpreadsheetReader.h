#pragma once

#include "ImportTable.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class JobContext;

// Reads one sheet of an Excel workbook into an ImportTable, each cell as the sheet shows it: dates
// as 2026/04/01, whole numbers without exponent, zero-padded number formats applied, text (leading
// zeros too) as written. .xlsx is read from its zip with libzip and QXmlStreamReader (workbook,
// relations, shared strings, styles, the sheet); .xls (BIFF) through FreeXL. Cells are placed by
// their references, gaps become empty cells, a merged range keeps its value in its top-left cell.
class SpreadsheetReader
{
public:
    enum class Kind
    {
        Xlsx,
        Xls
    };

    SpreadsheetReader();
    ~SpreadsheetReader();

    // Opens the workbook and lists its sheets; false with message() when it cannot be read.
    bool open(const QString &fileName, Kind kind);
    // An .xlsx from memory (tests, fuzzing).
    bool openXlsxBytes(const QByteArray &bytes);
    QString message() const { return m_message; }

    QStringList sheetNames() const { return m_sheetNames; }
    // Reads the sheet into rows of cells. The headings are the first row of the first ten that has
    // a known heading (a title above the table is passed over and said so), else the first
    // non-blank row. context may be null; false when cancelled or failed (then message() says why,
    // empty when cancelled).
    using HeadingTest = std::function<bool(const QString &cell)>;
    bool readSheet(int index, ImportTable &table, JobContext *context = nullptr,
                   const HeadingTest &isKnownHeading = {});

    // A cell's value as shown for a number format code (General, 0000000, #,##0.00, yyyy/mm/dd, …).
    static QString formatNumber(double value, const QString &formatCode);
    static QString builtInFormat(int id);
    // Column index (0-based) of a reference like "C7"; -1 when there is none.
    static int columnOfReference(QStringView reference);

    // Columns beyond this are not read (and said so).
    static constexpr int MaxColumns = 1024;
    // An entry of the zip larger than this is not unpacked.
    static constexpr qint64 MaxEntryBytes = 256LL * 1024 * 1024;

private:
    struct Xlsx;
    bool openXlsx();
    bool readXlsxSheet(int index, QList<ImportTable::Row> &rows, JobContext *context, bool *cancelled);
    bool readXlsSheet(int index, QList<ImportTable::Row> &rows, JobContext *context, bool *cancelled);

    Kind m_kind = Kind::Xlsx;
    QString m_fileName;
    QString m_message;
    QStringList m_sheetNames;
    std::unique_ptr<Xlsx> m_xlsx;
    const void *m_xls = nullptr;
    int m_cutColumns = 0; // rows that had cells beyond MaxColumns
};
