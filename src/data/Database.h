#pragma once

#include "DataFailure.h"
#include "DataRecords.h"
#include "DataServer.h"
#include "SendJournalRecords.h"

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

// The data module: one SQLite database (EMDB.sqlite) in the data folder, reached only through these
// methods. Every statement binds its values; nothing from outside is placed into SQL text.
// A module and its connection belong to the thread that opened it.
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
    static constexpr int SchemaVersion = 9;
    static constexpr int TeamCount = 20;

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
    // Engine text of the last failed read (reads return empty results on failure); empty after a good read.
    QString lastError() const;
    // The journal mode in force ("wal", "delete"); another PC using the file may keep its mode.
    QString activeJournalMode();

    // --- contacts (ADRESS)
    std::optional<ContactRecord> contactByCode(const QString &code);
    bool contactExists(const QString &code);
    DataResult insertContact(const ContactRecord &contact);
    DataResult updateContact(const ContactRecord &contact); // by tcode; fails when no such contact
    DataResult deleteContact(const QString &code);
    // 不達: the contact's address was refused for good (reply: the server's words). False when no such
    // contact or on failure (lastError() then says why). Saving another address clears the mark too.
    bool markUndeliverable(const QString &contactCode, const QString &reply, const QDate &date);
    bool clearUndeliverable(const QString &contactCode);
    // 配信停止 on or off, with the day it was set (cleared with it). The contact and its history stay.
    DataResult setOptOut(const QString &contactCode, bool optOut, const QDate &date);
    // The first code >= start (clamped to 1) with no contact, "000001".."999999"; empty when none is free.
    QString nextFreeContactCode(int start);
    QString firstContactCode();
    QString lastContactCode();
    QString nextContactCode(const QString &code);     // empty at the end
    QString previousContactCode(const QString &code); // empty at the start
    std::vector<ContactBrief> contactLines();         // every contact by Tcode
    std::vector<ContactRecord> allContacts();         // every contact with all fields, by Tcode
    std::vector<ContactBrief> allContactsBrief();
    std::vector<ContactBrief> contactsInGroup(const QString &group);
    std::vector<ContactBrief> contactsWithoutGroup();
    std::vector<ContactBrief> contactsInTeam(int team); // team 1..20
    // Contacts whose Com1 followed by Yomi contains text; %, _ and \ in text match themselves.
    std::vector<ContactBrief> searchContacts(const QString &text);
    DataResult clearGroupForAll();
    DataResult clearTeamForAll(int team);
    DataResult clearTeams1to10();
    DataResult clearTeams11to20();
    DataResult setContactGroup(const QString &code, const QString &group); // empty group: no group
    DataResult setContactTeam(const QString &code, int team, bool member);
    int countContacts(); // -1 on failure
    DataResult deleteAllContacts();

    // --- postal codes (ADRNO)
    std::vector<PostalRecord> postalByZip(const QString &zip);
    std::vector<PostalRecord> postalSearch(const QString &text); // ADD2 ADD3 Yomi2 Yomi3 contain text
    DataResult replacePostalData(const std::vector<PostalRecord> &rows);
    int countPostal(); // -1 on failure

    // --- message contents (NAIYO)
    std::optional<ContentRecord> contentByCode(const QString &code);
    bool contentExists(const QString &code);
    DataResult insertContent(const ContentRecord &content);
    DataResult updateContent(const ContentRecord &content);
    DataResult deleteContent(const QString &code);
    QString nextFreeContentCode(int start = 1);                        // "001".."999", empty when none is free
    std::optional<ContentRecord> contentByTitle(const QString &title); // first by Ncode
    std::vector<ContentTitle> contentTitles();
    QString firstContentCode();
    QString lastContentCode();
    QString nextContentCode(const QString &code);
    QString previousContentCode(const QString &code);

    // --- send history (SORIREKI), newest first
    DataResult insertHistory(const HistoryRecord &record);
    std::vector<HistoryRecord> historyNewestFirst();
    std::vector<HistoryRecord> historyMonth(const QString &yyyymm);
    std::vector<HistoryRecord> historyDay(const QString &yyyymmdd);
    DataResult deleteHistoryMonth(const QString &yyyymm);
    DataResult deleteHistoryDay(const QString &yyyymmdd);
    // The newest record of the copy sent with this Message-ID (angle brackets optional), for returned
    // mail that names no address of the book; nullopt when none (or lastError()).
    std::optional<HistoryRecord> historyByMessageId(const QString &messageId);

    // --- templates and signatures (TEMPLATE)
    std::optional<TemplateRecord> templateByCode(const QString &code);
    DataResult insertTemplate(const TemplateRecord &record);
    DataResult updateTemplate(const TemplateRecord &record);
    DataResult deleteTemplate(const QString &code);
    std::vector<TemplateRecord> templatesOfKind(const QString &key);    // code, naiyo
    std::vector<TemplateRecord> templatesOfCategory(const QString &ku); // code, naiyo, ku
    std::vector<TemplateRecord> contentTemplates();                     // Key "0" or "1", all fields
    QString nextFreeTemplateCode(const QString &prefix);                // prefix + "001".."999", empty when none

    // --- reset and backup
    DataResult emptyTables(); // ADRESS, NAIYO, SORIREKI in one transaction
    // A consistent snapshot of the open database into file (replaced when present).
    DataResult backupTo(const QString &file);
    // The same from a database file through a connection of its own, usable on any thread.
    static DataResult backupFile(const QString &databaseFile, const QString &file);

    // --- the sibling product's address table (read only)
    OpenResult openSibling(const QString &path);
    void closeSibling();
    bool isSiblingOpen() const;
    std::vector<SiblingAddressRecord> siblingAddresses();

    // --- import and the address list
    // Writes imported contacts in one transaction, after emptying ADRESS when deleteFirst; next()
    // hands over one contact at a time until it returns false. A code that exists (also one written
    // earlier in the same run) is overwritten in the imported fields only: Com2, the group and the
    // teams stay, and Com2 too unless withCom2. On any failure nothing is changed. rows = contacts written.
    // withOptOut: the file has a 配信停止 column, so optOut (and its day, today when none) is written too.
    DataResult importContacts(const std::function<bool(ContactRecord &)> &next, bool deleteFirst, bool withCom2 = false,
                              bool withOptOut = false);
    // Every contact with all fields, in code order or in the order of the index Group1, handed over
    // one at a time so that memory stays flat; false (lastError set) on a failed read.
    bool forEachContact(bool groupOrder, const std::function<void(const ContactRecord &)> &visit);

    // --- data drive
    // PRAGMA integrity_check on a database file, through a read-only connection of its own.
    static DataResult checkIntegrity(const QString &databaseFile);
    // Whether opening the database of dataFolder will first bring an older file up to this version,
    // and that may take more than a moment (a file of some size); read without changing anything.
    static bool upgradeWillTakeAWhile(const QString &dataFolder);
    // Writes the snapshot file into the database file through SQLite's backup API: one transaction,
    // so connections that have the database open see either the old or the whole new content.
    static DataResult restoreFrom(const QString &snapshotFile, const QString &databaseFile);

    // --- messages
    // The distinct categories (KU) of the stored templates, in text order, empty ones left out.
    QStringList templateCategories();

    // --- history page (SORIREKI): lists by row id, so that a long history opens at once
    // Row ids newest first (Daytime, then entry order): all records, those whose Daytime starts with
    // prefix ("yyyymm" or "yyyymmdd"), or those whose body contains text (byte for byte: exact and
    // case-sensitive, no wildcards; none for an empty text). Only reads: a search on one PC never
    // changes what another PC's list shows.
    std::vector<qint64> historyIdsNewestFirst();
    std::vector<qint64> historyIdsOfPeriod(const QString &prefix);
    std::vector<qint64> historyIdsWithBody(const QString &text);
    // At most limit rows of the list of every record (the order of historyIdsNewestFirst), from the top
    // or after the row at after. Page by page a long history opens at once on the server too, and a row
    // another PC adds or deletes meanwhile never makes a row show twice or go missing.
    std::vector<HistoryPosition> historyPageNewestFirst(const std::optional<HistoryPosition> &after, int limit);
    // The same for the records whose body contains text (as historyIdsWithBody; none for an empty text).
    std::vector<HistoryPosition> historyPageWithBody(const QString &text, const std::optional<HistoryPosition> &after,
                                                     int limit);
    // The list fields of these rows (id, Daytime, SOday, SOtime, SCODE, SOCom, SOTAN, SONAI; no body),
    // in the order of ids; ids no longer present are left out.
    std::vector<HistoryRecord> historyListRows(const std::vector<qint64> &ids);
    // MEMO of one row; empty when the row has none or is gone.
    QString historyBody(qint64 id);
    // Deletes every record whose Daytime starts with prefix in one transaction; all or nothing.
    DataResult deleteHistoryPeriod(const QString &prefix);

    // --- send journal (SendRun, SendJournal): the runs of the send page and their recipients
    // Stores a new run with its recipients' codes in order, all "to send"; run.id is set.
    DataResult createSendRun(SendRunRecord &run, const QStringList &codes);
    std::optional<SendRunRecord> sendRun(qint64 id);
    // The newest run of this computer (host) and operating-system user not yet closed, if any. A run
    // kept before runs had a user belongs to every user of its computer.
    std::optional<SendRunRecord> unfinishedSendRun(const QString &host, const QString &user);
    DataResult closeSendRun(qint64 id);
    // The first recipient still "to send", in list order.
    std::optional<SendJournalEntry> nextRecipientToSend(qint64 runId);
    // Takes the first recipient still "to send" for this sender: it is "sending" when returned, in one
    // statement, so two senders on one run never take the same one. nullopt: none left (or lastError()).
    std::optional<SendJournalEntry> claimNextRecipient(qint64 runId);
    std::vector<SendJournalEntry> recipientsInState(qint64 runId, const QString &state);
    int countRecipientsInState(qint64 runId, const QString &state); // -1 on failure
    int countRecipientsWithReason(qint64 runId, const QString &state, const QString &reason); // -1 on failure
    // Recipients of the run refused by the server whose contact now carries the 不達 mark; -1 on failure.
    int countRefusedNowUndeliverable(qint64 runId);
    DataResult setRecipientState(qint64 runId, int seq, const QString &state, const QString &reason = {});
    // Every recipient of the run in state from is put into state to.
    DataResult moveRecipients(qint64 runId, const QString &from, const QString &to, const QString &reason = {});
    // The history record of an accepted message and the recipient's "sent", in one transaction.
    // claimed: the next recipient is claimed as by claimNextRecipient in the same transaction, the next
    // message's mark sharing the commit of this one's record; left empty when none is left.
    DataResult recordSent(qint64 runId, int seq, const HistoryRecord &record,
                          std::optional<SendJournalEntry> *claimed = nullptr);

    // --- large address book
    // At most limit contacts after code (a null code: from the first), by Tcode: the list read page by page.
    std::vector<ContactBrief> contactLinesAfter(const QString &code, int limit);
    // The same for the members of a group (along the Group1 index) and of a team (1..20).
    std::vector<ContactBrief> contactsInGroupAfter(const QString &group, const QString &code, int limit);
    std::vector<ContactBrief> contactsInTeamAfter(int team, const QString &code, int limit);
    // searchContacts that gives up, with an empty result and lastError() set, soon after stop turns true
    // (from any thread): a scan of a short piece runs on a worker's own module and the next keystroke's
    // search stops it.
    std::vector<ContactBrief> searchContacts(const QString &text, const std::atomic<bool> &stop);
    // Whether the trigram index of the company name and reading is there (it is after open()).
    bool hasNameIndex();
    // Which contacts a list in code order shows: all, a group, those in no group ("00"), a team.
    struct Listing
    {
        enum class Kind
        {
            All,
            Group,
            NoGroup,
            Team,
        };
        Kind kind = Kind::All;
        QString group; // Kind::Group
        int team = 0;  // Kind::Team, 1..20
    };
    // A new bulk run whose recipients are every contact of listing in code order, read by one statement
    // in the same transaction (not from the rows a view happened to read). rows: the recipients.
    DataResult createSendRunOf(SendRunRecord &run, const Listing &listing);
    // Every contact of listing with its code, address (empty for none) and marks (tcode, mail, optOut,
    // undeliverable of each row), for the send page's confirmation; nullopt on a read error (lastError) or
    // a team out of range.
    std::optional<std::vector<ContactBrief>> listingMarks(const Listing &listing);
    // Whether a contact of listing after code has a group set (the rows of a grid not read yet).
    bool groupSetAfter(const Listing &listing, const QString &code);
    // The contacts after code (a null code: every contact) in group lose that group.
    DataResult clearGroupAfter(const QString &group, const QString &code);
    // The contacts after code (a null code: every contact) join team exactly when they are in fromTeam
    // (0: none joins).
    DataResult setTeamAfter(int team, int fromTeam, const QString &code);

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
    // long action's own module on another thread reaches the same database.
    DataServer serverSettings() const;
    // Where the data is, for the window's title: the server database and its host, or the file's folder.
    QString placeName() const;
    // Where a second connection finds the same data (a worker's or a long action's own module, opened on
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
    bool readRows(const QString &table, int blockSize,
                  const std::function<bool(const std::vector<CopyRow> &)> &block);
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

    // --- two PCs at once
    // A new row at the code it names or, when that code is taken (by another PC a moment ago, say), at
    // the next free code after it: the record's code is set to the code saved. Fails only when no code
    // is free. Two programs adding at the same moment never write over each other.
    DataResult insertNewContact(ContactRecord &contact);
    DataResult insertNewContent(ContentRecord &content);
    DataResult insertNewTemplate(TemplateRecord &record);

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
    // A page of the history list narrowed by condition (SQL with ? for conditionValues; empty for every record).
    std::vector<HistoryPosition> historyPage(const QString &condition, const QVariantList &conditionValues,
                                             const std::optional<HistoryPosition> &after, int limit);
    static const QStringList &sendJournalSchema(); // tables added in version 3
    static QStringList largeBookSchema();          // code-block counts and the name index, version 4
    static QStringList teamIndexSchema();          // an index of each team's members, version 5
    static QStringList historyBodySchema();        // a trigram index of the history's bodies, version 6
    static QStringList serverHistoryBodySchema();  // the same on the server (pg_trgm)
    static QStringList serverBulkLoadStart();      // a move into the server: before the rows
    static QStringList serverBulkLoadEnd();        // and after them
    static QStringList sendRunUserSchema();        // the user of a send run, version 7
    static QStringList contactMarksSchema();       // 配信停止 and 不達 on each contact, version 8
    static QStringList messageIdSchema();          // Message-IDs in the history, advertising contents, version 9
    QString claimStatement() const;
    bool claimWith(qint64 runId, std::optional<SendJournalEntry> &claimed, QString &detail);
    // Runs sql on a statement prepared once per connection (the per-message steps of a send run);
    // read sees the result before the statement is reset. On failure detail holds the engine's text.
    bool execPrepared(const QString &sql, const QVariantList &values, QString &detail,
                      const std::function<void(QSqlQuery &)> &read = {});
    OpenResult applyPragmas(JournalMode mode);
    DataResult runWrite(const QString &sql, const QVariantList &values, const QString &what);
    DataResult runInTransaction(const QStringList &statements, const QString &what);
    // Stores a new run (run.id set), then its recipients through addRecipients (their count, or none on a
    // failure), in one transaction.
    DataResult storeSendRun(SendRunRecord &run,
                            const std::function<std::optional<int>(QSqlQuery &, qint64)> &addRecipients);
    DataResult copyIn(const CopyTable &table, const std::vector<CopyRow> &rows, const std::vector<QMetaType> &types);
    QString singleCode(const QString &sql, const QVariantList &values);
    QString firstFreeCode(const QString &sql, const QVariantList &values, const QString &prefix, int digits);
    template <typename Row, typename Read>
    std::vector<Row> rows(const QString &sql, const QVariantList &values, Read read);
    std::vector<ContactBrief> briefs(const QString &sql, const QVariantList &values);
    std::vector<ContactRecord> contacts(const QString &sql, const QVariantList &values);
    std::vector<HistoryRecord> history(const QString &sql, const QVariantList &values);
    std::vector<TemplateRecord> templates(const QString &sql, const QVariantList &values);
    std::vector<PostalRecord> postal(const QString &sql, const QVariantList &values);

    // --- a connection that broke off (server restarted, network folder back): the next action opens
    // the same place again, once, and goes on
    std::optional<Place> reopenPlace; // where the last open succeeded; kept while the connection is lost
    QString reopenFailure;            // why the last reopen failed, for the next message
    bool brokenFile = false;          // the file answered with an I/O error
    bool copyingIn = false;           // between beginCopy and endCopy on the server
    bool connectionLost();
    bool reopen();
    // True when the connection can be used, reopened first when it was lost.
    bool ensureConnection();
    // After a failed statement (its kind): whether the connection broke off and was opened again, so that
    // the statement may run once more.
    bool reopenedAfter(DataFailure::Kind kind);
    QString notOpenMessage(const QString &what) const;
    QString notOpenReason() const;
    // readError for a failed Cursor: what happened first, the engine's text as the detail line.
    static QString readFailure(const QString &state, const QString &engineText);

    QSqlDatabase db;
    QHash<QString, QSqlQuery> preparedStatements; // by their SQL, for this connection only
    QString connectionName;
    QString siblingConnectionName;
    QString file;
    QString readError;

    // --- large address book
    OpenResult upgradeSchema();
    std::optional<QString> quickCheck();
    int firstGapInRange(int low, int high);
    QString nextFreeCodeByBlocks(int start);
    DataResult emptyContactsAnd(const QStringList &more, const QString &what);

    // --- server engine
    Engine dbEngine = Engine::Sqlite;
    QString serverName; // "database on host", for messages
    DataServer openedServer;
    bool onServer() const { return dbEngine == Engine::Postgres; }
    // One statement's spelling for the engine in use, where the two differ.
    QString spelled(const QString &sqlite, const QString &server) const { return onServer() ? server : sqlite; }
    QString beginWrite() const;   // a write transaction that waits for other writers at its start
    QString likeOperator() const; // LIKE that folds ASCII letters only, as SQLite's does
    QString digitsOnly(const QString &expression, int digits) const; // expression is exactly digits digits
    static const QStringList &firstSchema();                         // version 1, as a new file gets it
    static const std::vector<SchemaStep> &serverSchemaSteps();
    static QString serverSpelling(const QString &sql);
    OpenResult prepareServerSchema();
    OpenResult upgradeServerSchema();
};
