#pragma once

#include "DataCursor.h"
#include "DataFailure.h"
#include "DataRecords.h"
#include "DataServer.h"
#include "DataStatements.h"

#include <QDate>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <optional>
#include <vector>

class QSqlQuery;

// Outcome of an action on the database; message is Japanese and carries the engine's text on failure.
struct DataResult
{
    bool ok = true;
    QString message;
    int rows = 0; // rows changed by a write, where that means something

    explicit operator bool() const { return ok; }
    static DataResult success(int rows = 0) { return {true, QString(), rows}; }
    static DataResult failure(const QString &message) { return {false, message, 0}; }
};

using OpenResult = DataResult;

// The file name of the database inside the data folder.
QString databaseFileName();

// The program's database: one SQLite file (EMDB.sqlite) in the data folder, or a PostgreSQL database on a
// server. This class owns the connection, the schema and its upgrade steps, transactions, backups and the
// copy between engines; the statements of each area live in that area's store (AddressBookStore,
// PostalCodeStore, MessageStore, HistoryStore, SendJournal), which runs them through the helpers below.
// Every statement binds its values; nothing from outside is placed into SQL text.
// A Database and its connection belong to the thread that opened it.
class Database
{
public:
    enum class JournalMode
    {
        Wal,    // local disk
        Delete, // rollback journal, for a network folder
    };

    // The version stamp (PRAGMA user_version) a file has after open(): a new file is made at version 1 and,
    // like an older file, brought up by the upgrade steps (schemaSteps(); the last one's number is this).
    static constexpr int SchemaVersion = 13;

    Database();
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Opens EMDB.sqlite in dataFolder, creating it with its tables when missing. A file that is not
    // this program's database is refused and left untouched.
    OpenResult open(const QString &dataFolder, JournalMode mode);
    void close();
    bool isOpen() const;
    QString databaseFile() const;
    // Whether the last open() refused the file because it is damaged (a backup is the way back).
    bool openFoundDamage() const { return damageFound; }
    // Engine text of the last failed read (reads return empty results on failure); empty after a good read.
    QString lastError() const;
    // The journal mode in force ("wal", "delete"); another PC using the file may keep its mode.
    QString activeJournalMode();

    // --- backup
    // A consistent snapshot of the open database into file (replaced when present).
    DataResult backupTo(const QString &file);
    // The same from a database file through a connection of its own, usable on any thread.
    static DataResult backupFile(const QString &databaseFile, const QString &file);

    // --- data drive
    // PRAGMA integrity_check on a database file, through a read-only connection of its own.
    static DataResult checkIntegrity(const QString &databaseFile);
    // Whether opening the database of dataFolder will first bring an older file up to this version,
    // and that may take more than a moment (a file of some size); read without changing anything.
    static bool upgradeWillTakeAWhile(const QString &dataFolder);
    // Writes the snapshot file into the database file through SQLite's backup API: one transaction,
    // so connections that have the database open see either the old or the whole new content.
    static DataResult restoreFrom(const QString &snapshotFile, const QString &databaseFile);

    // --- server engine
    enum class Engine
    {
        Sqlite,
        Postgres,
    };
    // Connects to a PostgreSQL database, creating the program's tables on first connection and bringing
    // them up to SchemaVersion as on the embedded engine. Every other method works the same on it.
    OpenResult openServer(const DataServer &server);
    Engine engine() const;
    // "接続テスト": connects with these settings and closes again; the message says what failed.
    static DataResult testServer(const DataServer &server);
    // The settings of the open server database (password included, kept in memory only), so that a
    // long action's own Database on another thread reaches the same database.
    DataServer serverSettings() const;
    // Where the data is, for the window's title: the server database and its host, or the file's folder.
    QString placeName() const;
    // Where a second connection finds the same data (a worker's or a long action's own Database, opened on
    // its own thread): the file's folder with the journal mode in force, or the server.
    struct Place
    {
        QString folder;
        JournalMode mode = JournalMode::Delete;
        std::optional<DataServer> server;
    };
    Place place();
    OpenResult open(const Place &place);

    // --- copying between engines
    // The program's tables as one engine-neutral list (parents before children), for the move to a
    // server and the server's own backup. Values travel as text (QString, null kept) or integer (qint64).
    struct CopyColumn
    {
        QString name; // the name in a dump; the history row id is "RowId"
        bool integer = false;
    };
    struct CopyTable
    {
        QString name;
        std::vector<CopyColumn> columns;
    };
    using CopyRow = QVariantList;
    static const std::vector<CopyTable> &copyTables();
    static const CopyTable *copyTable(const QString &name); // nullptr for a name not in the list
    qint64 countRows(const QString &table);                 // -1 on failure (lastError set)
    // Whether any of the program's tables holds a row; nullopt on failure (lastError set).
    std::optional<bool> holdsData();
    // Hands the rows of table over in blocks of at most blockSize, in key order; the callback returns
    // false to stop early. False on a failed read (lastError set).
    bool readRows(const QString &table, int blockSize, const std::function<bool(const std::vector<CopyRow> &)> &block);
    // Inserts rows given in copyTable(table)'s column order, ids included.
    DataResult insertRows(const QString &table, const std::vector<CopyRow> &rows);
    // A transaction for writing copied rows: on the server the tables are locked against a second
    // writer until endCopy, so that an emptiness check made inside it still holds at the commit.
    DataResult beginCopy();
    // A read transaction that sees one state of every table while it is read.
    DataResult beginSnapshot();
    DataResult endCopy(bool commit);
    // After rows were written with their ids: new rows get ids after the highest present.
    DataResult continueIdsAfterRows();

    // --- statements, for the stores of each area (src/addressbook, src/messages, src/history, src/sending)
    // A store owns its area's SQL; these run it on the engine in use, open the connection again once when
    // it was lost (a server restart, a network folder back), and turn failures into Japanese messages.
    // The engine is the one of the place last opened, also while its connection is lost and a reopen failed:
    // a statement spelled now is spelled for the engine the next reopen connects to.
    bool onServer() const { return engine() == Engine::Postgres; }
    // One statement's spelling for the engine in use, where the two differ.
    QString spelled(const QString &sqlite, const QString &server) const { return onServer() ? server : sqlite; }
    QString beginWrite() const;   // a write transaction that waits for other writers at its start
    QString likeOperator() const; // LIKE that folds ASCII letters only, as SQLite's does
    QString digitsOnly(const QString &expression, int digits) const; // expression is exactly digits digits
    // Every row of sql read by read (a function of a ResultRow); empty with lastError() set on failure.
    template <typename Row, typename Read>
    std::vector<Row> rows(const QString &sql, const QVariantList &values, Read read);
    // Hands each row of sql to visit, read straight through the engine's client. The connection is opened
    // again once when it was lost before the first row; false with lastError() set on failure.
    bool forEachRow(const QString &sql, const QVariantList &values,
                    const std::function<void(const DataStatements::ResultRow &)> &visit);
    // The first column of the first row; null when there is none (or lastError()).
    QString singleCode(const QString &sql, const QVariantList &values);
    // sql yields the lowest free number (or NULL); formatted with prefix and zero padding.
    QString firstFreeCode(const QString &sql, const QVariantList &values, const QString &prefix, int digits);
    // what: the action, for the message ("連絡先の保存").
    DataResult runWrite(const QString &sql, const QVariantList &values, const QString &what);
    DataResult runInTransaction(const QStringList &statements, const QString &what);
    // Runs sql on a statement prepared once per connection (the per-message steps of a send run);
    // read sees the result before the statement is reset. On failure detail holds the engine's text.
    bool execPrepared(const QString &sql, const QVariantList &values, QString &detail,
                      const std::function<void(QSqlQuery &)> &read = {});
    // The connection, for a store's own transaction; call ensureConnection() first.
    QSqlDatabase &connection() { return db; }
    // True when the connection can be used, reopened first when it was lost.
    bool ensureConnection();
    // Open, or lost and waiting to be opened again by the next action: there is data to read.
    bool hasPlace() const { return isOpen() || reopenPlace.has_value(); }
    // After a failed statement (its kind): whether the connection broke off and was opened again, so that
    // the statement may run once more.
    bool reopenedAfter(DataFailure::Kind kind);
    QString notOpenMessage(const QString &what) const;
    QString notOpenReason() const;
    // readError for a failed Cursor: what happened first, the engine's text as the detail line.
    static QString readFailure(const QString &state, const QString &engineText);
    void setLastError(const QString &text) { readError = text; }
    // The trigger that keeps the code blocks and the name index of ADRESS, set aside while the book is
    // emptied whole and made again in the same transaction.
    static QString contactDeleteTrigger();
    // The code-block counts and the name index of ADRESS with the triggers that keep them (version 4),
    // built from the rows there: run again after the address book wrote many rows with the triggers set aside.
    static QStringList largeBookSchema();
    // Whether path starts like an SQLite database file.
    static bool hasSqliteHeader(const QString &path);
    // A name for a new Qt connection, unique in the process.
    static QString newConnectionName(QStringView prefix);
    // How long a statement waits for another program's lock on the file.
    static constexpr int BusyTimeoutMs = 10000;

private:
    OpenResult checkExisting();
    OpenResult createSchema();
    // One step of the schema: the statements that bring a file of version - 1 to version.
    struct SchemaStep
    {
        int version;
        QStringList statements;
    };
    static const std::vector<SchemaStep> &schemaSteps();
    static constexpr int TeamColumns = 20; // ST01..ST20 of ADRESS
    // Columns each table must have for a file to count as this program's database.
    static const std::vector<std::pair<QString, QStringList>> &requiredColumns();
    static const QStringList &sendJournalSchema(); // tables added in version 3
    static QStringList teamIndexSchema();          // an index of each team's members, version 5
    static QStringList historyBodySchema();        // a trigram index of the history's bodies, version 6
    static QStringList serverHistoryBodySchema();  // the same on the server (pg_trgm)
    static QStringList serverBulkLoadStart();      // a move into the server: before the rows
    static QStringList serverBulkLoadEnd();        // and after them
    static QStringList sendRunUserSchema();        // the user of a send run, version 7
    static QStringList contactMarksSchema();       // 配信停止 and 不達 on each contact, version 8
    static QStringList messageIdSchema();          // Message-IDs in the history, advertising contents, version 9
    static QStringList bounceNoticeSchema();       // the returned-mail notices already recorded, version 10
    static QStringList sendClaimSchema();          // who holds a send run and each recipient, and since when (11)
    static QStringList serverNameIndexSchema();    // the server's name index with NULL as empty text, version 12
    static QStringList copiesSchema();             // the copies of one subject by day, version 13
    OpenResult applyPragmas(JournalMode mode);
    DataResult copyIn(const CopyTable &table, const std::vector<CopyRow> &rows, const std::vector<QMetaType> &types);

    // --- a connection that broke off (server restarted, network folder back): the next action opens
    // the same place again, once, and goes on
    std::optional<Place> reopenPlace; // where the last open succeeded; kept while the connection is lost
    QString reopenFailure;            // why the last reopen failed, for the next message
    bool brokenFile = false;          // the file answered with an I/O error
    bool copyingIn = false;           // between beginCopy and endCopy on the server
    bool damageFound = false;         // the last open() found the file damaged
    bool connectionLost();
    bool reopen();

    QSqlDatabase db;
    QHash<QString, QSqlQuery> preparedStatements; // by their SQL, for this connection only
    QString connectionName;
    QString file;
    QString readError;

    // --- schema upgrade of an older file
    OpenResult upgradeSchema();
    std::optional<QString> quickCheck();

    // --- server engine
    Engine dbEngine = Engine::Sqlite;
    QString serverName; // "database on host", for messages
    DataServer openedServer;
    static const QStringList &firstSchema(); // version 1, as a new file gets it
    static const std::vector<SchemaStep> &serverSchemaSteps();
    static QString serverSpelling(const QString &sql);
    OpenResult prepareServerSchema();
    OpenResult upgradeServerSchema();
};

template <typename Row, typename Read>
std::vector<Row> Database::rows(const QString &sql, const QVariantList &values, Read read)
{
    std::vector<Row> result;
    if (!forEachRow(sql, values, [&](const DataStatements::ResultRow &row) { result.push_back(read(row)); }))
        return {};
    return result;
}
