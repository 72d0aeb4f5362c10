#pragma once

#include "ContactImport.h"
#include "DataRecords.h"
#include "ImportColumns.h"
#include "ImportFileReader.h"
#include "VCardReader.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class CsvContactReader;
class Database;
struct DataResult;

// One run of "読み": customers from the sibling product's table, a CSV file or a vCard file. The steps
// come one by one so that the page can ask between them: the columns, the question before the old
// contacts go, the rows written in one transaction, the summary. Read errors throw ActionError.
class ContactImportRun
{
public:
    struct Source
    {
        bool sibling = false; // else a file: CSV or vCard
        QString file;
    };
    // The column step of a CSV file; true: go on.
    using ColumnChooser =
        std::function<bool(const QString &fileName, ImportColumns &columns, const QList<QStringList> &firstRows)>;
    // Asked when no cell of a table's first row is a known heading: true reads that row as data
    // ("1行目もデータとして読む", columns named 列1, 列2…), false as headings, nullopt stops.
    using FirstRowQuestion = std::function<std::optional<bool>(const QString &fileName, const QStringList &firstRow)>;
    enum class Prepared
    {
        Ready,
        Cancelled,     // the column step was cancelled
        NothingToRead, // no column is read: noColumnsText() says so
        NothingFound,  // the source has no row (a file of headings only): nothingFoundText() says so
    };

    ContactImportRun(Database &data, Source source, ContactImport::Options options);
    ~ContactImportRun();

    // The file as read beforehand (by an ImportFileJob, off the window's thread); without it
    // prepare() reads the file itself.
    void setFileRead(ImportFileReader::Result read) { m_fileRead = std::move(read); }
    void setFirstRowQuestion(FirstRowQuestion question) { m_firstRowQuestion = std::move(question); }

    // Reads the sibling rows or the vCard, or settles the CSV file's columns (remembered per heading
    // set in the settings file). Nothing is asked or written before this.
    Prepared prepare(const QString &settingsFile, const ColumnChooser &chooseColumns);
    QString noColumnsText() const;
    QString nothingFoundText() const;
    // The question to confirm before anything is written; empty when none is asked, or when counting
    // the rows for it found none (nothingFound(): then nothing is written).
    QString question();
    bool nothingFound() const { return m_nothingFound; }
    // Writes the rows; the old contacts go in the same transaction when the question said so.
    DataResult write();
    // What the result box says.
    ContactImport::Result result(const DataResult &written) const;

private:
    void throwOnReadError();
    void guessMailColumn();

    Database &m_data;
    Source m_source;
    ContactImport::Options m_options;
    std::vector<SiblingAddressRecord> m_siblingRows;
    VCardReader::Result m_vcard;
    bool m_isVCard = false;
    std::unique_ptr<CsvContactReader> m_csv;
    ImportColumns m_columns;
    int m_sourceRows = 0;
    bool m_deleteFirst = false;
    bool m_nothingFound = false;
    // A "New" import without group or team columns carries the old memberships over.
    bool keepsMemberships() const;
    int m_keptMemberships = 0;
    bool m_keepAnnounced = false; // the question said the memberships are kept
    QStringList m_rowNotes; // the group and team notes of the CSV row just read
    std::unique_ptr<ContactImport> m_numbering;
    std::optional<ImportFileReader::Result> m_fileRead;
    FirstRowQuestion m_firstRowQuestion;
    QStringList m_readerWarnings; // the file reader's notes: title rows, cards without their end, …
};
