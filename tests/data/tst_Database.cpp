/*
 * Qt Test cases for the program's data layer: a Database and the address book, message, history,
 * postal code and send-journal stores bound to it. They run on a temporary SQLite folder, or, when
 * EMAIL_TEST_ENGINE is postgres, on a PostgreSQL server that PgServer starts once, with a fresh
 * database for each case. init closes the module, empties the folder and on the server makes a new
 * database; each case then opens the data through openFresh. behind() changes data outside the
 * module, through a raw SQLite connection or the server's superuser, to play another program.
 * openOther opens a second Database on the same data. Cases tied to one engine skip on the other.
 */
#include "AddressBookStore.h"
#include "DataReset.h"
#include "Database.h"
#include "HistoryBrowser.h"
#include "HistoryStore.h"
#include "MessageStore.h"
#include "PgServer.h"
#include "PostalCodeStore.h"
#include "SendJournal.h"
#include "ShareOutage.h"
#include "SiblingAddressBook.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSemaphore>
#include <QSet>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <chrono>
#include <thread>

using namespace Qt::StringLiterals;
using JournalMode = Database::JournalMode;

// Both enums become meta-types so they can serve as columns of data-driven cases.
Q_DECLARE_METATYPE(Database::JournalMode)
Q_DECLARE_METATYPE(DataFailure::Kind)

namespace {

// A plain SQLite connection of the test's own, independent of the module under test.
class RawConnection
{
public:
    // Opens with read-write and create unless the caller passes flags such as read-only. On
    // failure the handle sqlite3_open_v2 may still have allocated is closed and the member left
    // null, so the destructor has nothing more to release.
    explicit RawConnection(const QString &path, int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)
    {
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &handle, flags, nullptr) != SQLITE_OK) {
            qWarning("cannot open %s", qPrintable(path));
            sqlite3_close(handle);
            handle = nullptr;
        }
    }
    ~RawConnection() { sqlite3_close(handle); }
    // Runs one or more semicolon-separated statements in order, through sqlite3_exec. On failure
    // it warns with the engine's message and returns false. The error string is freed on both
    // paths, and sqlite3_free ignores a null pointer.
    bool exec(const char *sql)
    {
        char *error = nullptr;
        const int rc = sqlite3_exec(handle, sql, nullptr, nullptr, &error);
        if (rc != SQLITE_OK)
            qWarning("sql failed: %s: %s", sql, error ? error : "");
        sqlite3_free(error);
        return rc == SQLITE_OK;
    }
    // Collects the first column of every result row as text. A NULL value becomes "<null>", so it
    // differs from an empty string. A prepare failure returns a single "<error>", which makes the
    // QCOMPARE that follows fail visibly instead of comparing an empty list.
    QStringList column(const char *sql)
    {
        QStringList values;
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(handle, sql, -1, &statement, nullptr) != SQLITE_OK)
            return {u"<error>"_s};
        while (sqlite3_step(statement) == SQLITE_ROW) {
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, 0));
            values << (text ? QString::fromUtf8(text) : u"<null>"_s);
        }
        sqlite3_finalize(statement);
        return values;
    }
    sqlite3 *handle = nullptr;
};

// Returns an empty array when the file cannot be opened, so a missing file compares equal to an
// empty one.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Com1 defaults to 会社 followed by the code, and the first person to 担当 followed by the code. Every
// contact built from a different code therefore has its own name and person; for example the code
// 000010 gives 会社000010.
ContactRecord contact(const QString &code, const QString &com1 = {}, const QString &yomi = {},
                      const QString &group = {})
{
    ContactRecord c;
    c.tcode = code;
    c.com1 = com1.isEmpty() ? u"会社"_s + code : com1;
    c.yomi = yomi;
    c.tan1 = u"担当"_s + code;
    c.group = group;
    return c;
}

QStringList codesOf(const std::vector<ContactBrief> &rows)
{
    QStringList codes;
    for (const auto &r : rows)
        codes << r.tcode;
    return codes;
}

QStringList daytimesOf(const std::vector<HistoryRecord> &rows)
{
    QStringList values;
    for (const auto &r : rows)
        values << r.daytime;
    return values;
}

// Expects a twelve-digit Daytime. soday splits the first eight digits 4/2/2 with slashes, and
// sotime takes digits nine to twelve as hh:mm. Shorter input is not refused: "X" gives soday "X//"
// and sotime ":". Digits past the twelfth are ignored.
HistoryRecord historyRow(const QString &daytime, const QString &memo = u"本文"_s)
{
    HistoryRecord r;
    r.daytime = daytime;
    r.soday = daytime.left(4) + u'/' + daytime.mid(4, 2) + u'/' + daytime.mid(6, 2);
    r.sotime = daytime.mid(8, 2) + u':' + daytime.mid(10, 2);
    r.scode = u"000001"_s;
    r.socom = u"株式会社テスト"_s;
    r.sotan = u"山田"_s;
    r.sonai = u"ご案内"_s;
    r.memo = memo;
    return r;
}

} // namespace

// The stores are built from a reference to module and follow whatever it opens or closes. They
// must be declared after module, because members are initialised in declaration order.
class TestDatabase : public QObject
{
    Q_OBJECT

private:
    // One folder serves every case; init removes its files before each one.
    QTemporaryDir dir;
    Database module;
    AddressBookStore book{module};
    MessageStore messages{module};
    HistoryStore history{module};
    PostalCodeStore postalCodes{module};
    SendJournal journal{module};
    // EMAIL_TEST_ENGINE=postgres runs every engine-neutral case on a server of the test's own, each case
    // on a new database.
    const bool onServer = qEnvironmentVariable("EMAIL_TEST_ENGINE") == u"postgres"_s;
    // Owns the server process of the server engine; it is started only when onServer is set.
    PgServer pg;
    // Connection settings of the current case's server database, replaced in init.
    DataServer database;

// Deliberately an unbraced if, so it reads as a statement at the top of a case that tests the file
// engine only.
#define fileOnly()                                                                                                     \
    if (onServer)                                                                                                      \
    QSKIP("a database file's own behaviour")

    QString dbPath() const
    {
        return dir.filePath(databaseFileName());
    }
    // The journal mode matters only for the file; openServer ignores it.
    void openFresh(JournalMode mode = JournalMode::Wal)
    {
        const OpenResult result = onServer ? module.openServer(database) : module.open(dir.path(), mode);
        QVERIFY2(result.ok, qPrintable(result.message));
    }
    // SQL run behind the module's back, on the file or as the server's superuser.
    bool behind(const QString &sql, const QString &serverSql = {})
    {
        // The server gets serverSql when one is given, otherwise the same text as the file.
        // Portable SQL is therefore written once. Server-only cases pass "SELECT 1" as the file
        // side, which they never reach.
        if (onServer) {
            const bool ok = pg.admin(database.database, serverSql.isEmpty() ? sql : serverSql);
            if (!ok)
                qWarning("sql failed: %s", qPrintable(pg.error()));
            return ok;
        }
        // A new raw connection per call, closed when it goes out of scope, so it holds no lock
        // once behind() returns.
        RawConnection raw(dbPath());
        return raw.exec(sql.toUtf8().constData());
    }
    // A second program on the same data: the same file, or the same server database.
    OpenResult openOther(Database &other)
    {
        // A second program on a file opens it in WAL mode, as the module's default openFresh does.
        return onServer ? other.openServer(database) : other.open(dir.path(), JournalMode::Wal);
    }

private slots:
    // The server is started once for the whole run; each case only creates its own database on it.
    void initTestCase()
    {
        if (onServer)
            QVERIFY2(pg.start(), qPrintable(pg.error()));
    }

    void init()
    {
        // Closed first so the module holds no handle on the files removed next.
        module.close();
        QVERIFY(dir.isValid());
        // Hidden files are included so nothing from the previous case stays behind in the folder.
        for (const QString &name : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden))
            QVERIFY(QFile::remove(dir.filePath(name)));
        if (onServer) {
            database = pg.newDatabase();
            QVERIFY2(!database.database.isEmpty(), qPrintable(pg.error()));
        }
    }

    void createsNewDatabase_data()
    {
        // journal is the name the engine reports for the mode. emptyFileThere puts a zero-byte
        // file at the database path first, which the open must treat as a new database.
        QTest::addColumn<JournalMode>("mode");
        QTest::addColumn<QString>("journal");
        QTest::addColumn<bool>("emptyFileThere");
        QTest::newRow("local disk") << JournalMode::Wal << u"wal"_s << false;
        QTest::newRow("network folder") << JournalMode::Delete << u"delete"_s << false;
        QTest::newRow("zero-byte file left behind") << JournalMode::Wal << u"wal"_s << true;
    }
    void createsNewDatabase()
    {
        fileOnly();
        QFETCH(JournalMode, mode);
        QFETCH(QString, journal);
        QFETCH(bool, emptyFileThere);
        if (emptyFileThere) {
            QFile empty(dbPath());
            QVERIFY(empty.open(QIODevice::WriteOnly));
        }
        openFresh(mode);
        QVERIFY(module.isOpen());
        QCOMPARE(module.databaseFile(), dbPath());
        QCOMPARE(module.activeJournalMode(), journal);
        module.close();
        QVERIFY(!module.isOpen());

        // Read-only, so checking the schema cannot change the file.
        RawConnection raw(dbPath(), SQLITE_OPEN_READONLY);
        QCOMPARE(raw.column("PRAGMA user_version"), QStringList{QString::number(Database::SchemaVersion)});
        // The tables of the large-book step (ADRESS_*) are checked by their own test.
        QCOMPARE(raw.column("SELECT name FROM sqlite_schema WHERE type='table' AND name NOT LIKE 'ADRESS\\_%' "
                            "ESCAPE '\\' ORDER BY name"),
                 (QStringList{u"ADRESS"_s, u"ADRNO"_s, u"BounceNotice"_s, u"NAIYO"_s, u"SORIREKI"_s, u"SORIREKI_BODY"_s,
                              u"SORIREKI_BODY_config"_s, u"SORIREKI_BODY_data"_s, u"SORIREKI_BODY_idx"_s,
                              u"SendJournal"_s, u"SendRun"_s, u"TEMPLATE"_s}));
        // sql IS NOT NULL leaves out the automatic indexes SQLite creates for UNIQUE constraints,
        // since their sql is NULL. Only the named indexes are compared.
        QCOMPARE(raw.column("SELECT name || ' ' || tbl_name FROM sqlite_schema WHERE type='index' AND sql IS NOT NULL "
                            "AND name NOT LIKE 'ADRESS\\_%' ESCAPE '\\' ORDER BY name"),
                 (QStringList{u"CO TEMPLATE"_s, u"Code NAIYO"_s, u"DayNO SORIREKI"_s, u"Group1 ADRESS"_s,
                              u"Marked SORIREKI"_s, u"SORIREKI_COPIES SORIREKI"_s, u"SORIREKI_MSGID SORIREKI"_s,
                              u"SendJournalState SendJournal"_s, u"Title NAIYO"_s, u"ZIP ADRNO"_s, u"tcode ADRESS"_s}));
        // On ADRESS only the tcode index is unique; Group1 allows many contacts per group.
        QCOMPARE(raw.column("SELECT name FROM pragma_index_list('ADRESS') WHERE \"unique\" ORDER BY name"),
                 QStringList{u"tcode"_s});
        QCOMPARE(raw.column("SELECT name FROM pragma_index_list('NAIYO') WHERE \"unique\""), QStringList{u"Code"_s});
        QCOMPARE(raw.column("SELECT name FROM pragma_index_list('TEMPLATE') WHERE \"unique\""), QStringList{u"CO"_s});
        // Group1 orders by Group and then by Tcode, so a group's members can be read in code order
        // from the index.
        QCOMPARE(raw.column("SELECT name FROM pragma_index_info('Group1')"), (QStringList{u"Group"_s, u"Tcode"_s}));
        const QStringList adress = raw.column("SELECT name || ':' || type FROM pragma_table_info('ADRESS')");
        // 39 columns. ST20 sits at index 32, and the six columns after it are the opt-out and
        // undeliverable marks, in this order.
        QCOMPARE(adress.size(), 39);
        QCOMPARE(adress.first(), u"Tcode:TEXT"_s);
        QVERIFY(adress.contains(u"Group:TEXT"_s));
        QCOMPARE(adress.at(32), u"ST20:INTEGER"_s);
        QCOMPARE(adress.mid(33),
                 (QStringList{u"OptOut:INTEGER"_s, u"OptOutDay:TEXT"_s, u"ConsentDay:TEXT"_s,
                              u"Undeliverable:INTEGER"_s, u"UndeliverableReply:TEXT"_s, u"UndeliverableDay:TEXT"_s}));
    }

    void reopensExistingDatabase()
    {
        fileOnly();
        openFresh();
        QVERIFY(book.insertContact(contact(u"000010"_s)).ok);
        module.close();
        // Reopened once in each mode, on the same file, and the contact must survive both.
        for (JournalMode mode : {JournalMode::Delete, JournalMode::Wal}) {
            const OpenResult again = module.open(dir.path(), mode);
            QVERIFY2(again.ok, qPrintable(again.message));
            QCOMPARE(book.countContacts(), 1);
            QVERIFY(book.contactExists(u"000010"_s));
            module.close();
        }
    }

    void upgradesAFirstVersionDatabase()
    {
        fileOnly();
        openFresh(JournalMode::Delete);
        HistoryRecord record;
        record.daytime = u"202401010000"_s;
        record.memo = u"本文"_s;
        QVERIFY(history.insertHistory(record).ok);
        module.close();
        {
            // As a first version had it: no index of the bodies, and a body written without one.
            RawConnection raw(dbPath());
            // Recreates a first-version file. The body index, its triggers and its table go,
            // user_version drops to 1, and one more row is written straight into SORIREKI, so that
            // row has never been indexed.
            QVERIFY(raw.exec("DROP INDEX Marked; DROP TRIGGER SORIREKI_BODY_INSERT; DROP TRIGGER SORIREKI_BODY_DELETE; "
                             "DROP TRIGGER SORIREKI_BODY_UPDATE; DROP TABLE SORIREKI_BODY; PRAGMA user_version = 1; "
                             "INSERT INTO SORIREKI (Daytime, MEMO) VALUES ('202401020000', '古い送信の本文')"));
        }
        QVERIFY(module.open(dir.path(), JournalMode::Delete).ok);
        // Upgrading must index both the row written through the module and the one written behind
        // it. 本文 therefore finds two rows, 送信の本文 only the inserted one, and 本文です none.
        QCOMPARE(history.historyIdsNewestFirst().size(), size_t(2));
        QCOMPARE(history.historyIdsWithBody(u"本文"_s).size(), size_t(2));
        QCOMPARE(history.historyIdsWithBody(u"送信の本文"_s).size(), size_t(1));
        QCOMPARE(history.historyIdsWithBody(u"本文です"_s).size(), size_t(0));
        module.close();
        RawConnection raw(dbPath(), SQLITE_OPEN_READONLY);
        QCOMPARE(raw.column("PRAGMA user_version"), QStringList{QString::number(Database::SchemaVersion)});
        QCOMPARE(raw.column("SELECT name FROM sqlite_schema WHERE type='index' AND tbl_name='SORIREKI' ORDER BY name"),
                 (QStringList{u"DayNO"_s, u"Marked"_s, u"SORIREKI_COPIES"_s, u"SORIREKI_MSGID"_s}));
    }

    // A file left in WAL mode (by the PC that holds the folder on its own disk) is switched back
    // when it is opened with the rollback journal.
    void walFileIsSwitchedBackToRollbackJournal()
    {
        fileOnly();
        openFresh(JournalMode::Wal);
        QVERIFY(book.insertContact(contact(u"000011"_s)).ok);
        module.close();
        // Bytes 18 and 19 of an SQLite header are the file format's write and read versions: 2
        // means WAL and 1 means the rollback journal.
        QCOMPARE(readAll(dbPath()).mid(18, 2), QByteArray("\x02\x02", 2));

        openFresh(JournalMode::Delete);
        QCOMPARE(module.activeJournalMode(), u"delete"_s);
        QVERIFY(book.contactExists(u"000011"_s));
        module.close();
        QCOMPARE(readAll(dbPath()).mid(18, 2), QByteArray("\x01\x01", 2));
        // After the switch back no -wal file may be left beside the database.
        QVERIFY(!QFile::exists(dbPath() + u"-wal"_s));
    }

    // While another connection keeps the file in WAL mode the switch is refused, and so is the open.
    void walFileThatCannotBeSwitchedIsRefused()
    {
        fileOnly();
        openFresh(JournalMode::Wal);
        QVERIFY(book.insertContact(contact(u"000012"_s)).ok);
        Database other;
        // The module still holds the file in WAL mode, so this open with the rollback journal must
        // fail. Its message has to name WAL and ask for the other program to be closed (閉じて).
        const OpenResult result = other.open(dir.path(), JournalMode::Delete);
        QVERIFY(!result.ok);
        QVERIFY2(result.message.contains(u"WAL"_s) && result.message.contains(u"閉じて"_s), qPrintable(result.message));
        QVERIFY(!other.isOpen());
        // The refused open leaves the first connection as it was, still in WAL mode and still
        // reading its data.
        QCOMPARE(module.activeJournalMode(), u"wal"_s);
        QVERIFY(book.contactExists(u"000012"_s));
    }

    void reopensAfterCrashWithUncheckpointedLog()
    {
        fileOnly();
        openFresh(JournalMode::Wal);
        QVERIFY(book.insertContact(contact(u"000321"_s)).ok);
        // Copying the files while the connection is open leaves them as a crash would.
        QTemporaryDir crashed;
        // All three files are copied while the connection is open. The copy's -wal still holds the
        // committed but not yet checkpointed row, and the copy can only find that row by replaying
        // it.
        for (const QString &suffix : {QString(), u"-wal"_s, u"-shm"_s})
            QVERIFY(QFile::copy(dbPath() + suffix, crashed.filePath(databaseFileName() + suffix)));
        QVERIFY(QFileInfo(crashed.filePath(databaseFileName() + u"-wal"_s)).size() > 0);
        module.close();

        Database recovered;
        const OpenResult result = recovered.open(crashed.path(), JournalMode::Wal);
        QVERIFY2(result.ok, qPrintable(result.message));
        QVERIFY(AddressBookStore(recovered).contactExists(u"000321"_s));
    }

    void refusesForeignFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("fragment");
        // Every refusal names its cause: not this program's database, a newer program's version
        // (新しい版), or a damaged file (壊れて).
        QTest::newRow("text file") << u"text"_s << u"このプログラムのデータベースではありません"_s;
        QTest::newRow("another application's database")
            << u"foreign"_s << u"このプログラムのデータベースではありません"_s;
        QTest::newRow("newer schema version") << u"newer"_s << u"新しい版"_s;
        QTest::newRow("table missing") << u"missing"_s << u"このプログラムのデータベースではありません"_s;
        QTest::newRow("damaged") << u"damaged"_s << u"壊れて"_s;
    }
    void refusesForeignFiles()
    {
        fileOnly();
        QFETCH(QString, kind);
        QFETCH(QString, fragment);
        if (kind == u"text"_s) {
            QFile f(dbPath());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("Tcode,Com1\n000001,not a database at all, but long enough to look like one\n");
        } else if (kind == u"foreign"_s) {
            RawConnection raw(dbPath());
            QVERIFY(raw.exec("CREATE TABLE ledger (id INTEGER PRIMARY KEY, amount REAL); "
                             "INSERT INTO ledger (amount) VALUES (12.5)"));
        } else {
            // The last three kinds start from a real database of the module. The 300 rows of about
            // sixty bytes each push the file past the three 4096-byte pages that the damaged case
            // overwrites.
            openFresh(JournalMode::Delete);
            module.close();
            RawConnection raw(dbPath());
            QVERIFY(raw.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
                             "INSERT INTO ADRESS (Tcode, Com1, ADR) SELECT printf('%06d', i), 'company ' || i, "
                             "'a long enough address to fill several pages of the table' FROM n"));
            if (kind == u"newer"_s)
                QVERIFY(raw.exec(QByteArray("PRAGMA user_version = " + QByteArray::number(Database::SchemaVersion + 1))
                                     .constData()));
            if (kind == u"missing"_s)
                QVERIFY(raw.exec("DROP TABLE TEMPLATE"));
        }
        if (kind == u"damaged"_s) {
            QFile f(dbPath());
            QVERIFY(f.open(QIODevice::ReadWrite));
            // The page size is taken as 4096, and the size check just above fails the case if the
            // file is too small for it.
            const qint64 pageSize = 4096;
            QVERIFY(f.size() > 3 * pageSize);
            // Garbage over the second and third pages keeps a valid header but breaks the tables.
            f.seek(pageSize);
            f.write(QByteArray(2 * pageSize, '\x5a'));
        }
        // A snapshot of the bytes and of the folder's file list, to prove that a refused open
        // wrote nothing and left no journal or -wal file.
        const QByteArray before = readAll(dbPath());
        const QStringList filesBefore = QDir(dir.path()).entryList(QDir::Files);

        const OpenResult result = module.open(dir.path(), JournalMode::Wal);
        QVERIFY(!result.ok);
        QVERIFY2(result.message.contains(fragment), qPrintable(result.message));
        QVERIFY(result.message.contains(u"ファイルは変更していません"_s));
        QVERIFY(!module.isOpen());
        QCOMPARE(readAll(dbPath()), before);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), filesBefore);
        // The stores bound to a module whose open failed refuse to write.
        QVERIFY(!book.insertContact(contact(u"000001"_s)).ok);
    }

    void refusesMissingFolder()
    {
        fileOnly();
        const OpenResult result = module.open(dir.filePath(u"nowhere"_s), JournalMode::Wal);
        QVERIFY(!result.ok);
        QVERIFY(!result.message.isEmpty());
        // A missing folder is reported, not created.
        QVERIFY(!QFileInfo::exists(dir.filePath(u"nowhere"_s)));
    }

    void nextFreeContactCode_data()
    {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("expected");
        // Traced: start 0 counts as 1; the search goes up from start and takes the first unused
        // six-digit code. With 000006 and 000007 taken and start 6, the result is 000008. Codes
        // below start and codes that are not all digits do not block anything. 999999 is the last
        // code, and nothing free gives an empty string.
        QTest::newRow("empty book") << QStringList() << 1 << u"000001"_s;
        QTest::newRow("start 0 means 1") << QStringList() << 0 << u"000001"_s;
        QTest::newRow("start taken") << QStringList{u"000006"_s, u"000007"_s} << 6 << u"000008"_s;
        QTest::newRow("gap after start") << QStringList{u"000006"_s, u"000008"_s} << 6 << u"000007"_s;
        QTest::newRow("start free before taken ones") << QStringList{u"000007"_s} << 6 << u"000006"_s;
        QTest::newRow("codes below start ignored") << QStringList{u"000001"_s, u"000003"_s} << 2 << u"000002"_s;
        QTest::newRow("non-numeric code ignored") << QStringList{u"000001"_s, u"00002A"_s} << 1 << u"000002"_s;
        QTest::newRow("last code free") << QStringList{u"999998"_s} << 999998 << u"999999"_s;
        QTest::newRow("end taken") << QStringList{u"999998"_s, u"999999"_s} << 999998 << QString();
        QTest::newRow("start beyond range") << QStringList() << 1000000 << QString();
    }
    void nextFreeContactCode()
    {
        QFETCH(QStringList, existing);
        QFETCH(int, start);
        QFETCH(QString, expected);
        openFresh();
        for (const QString &code : existing)
            QVERIFY(book.insertContact(contact(code)).ok);
        QCOMPARE(book.nextFreeContactCode(start), expected);
        // A normal result must leave no error behind.
        QVERIFY2(module.lastError().isEmpty(), qPrintable(module.lastError()));
    }

    void nextFreeContentAndTemplateCodes()
    {
        openFresh();
        // Content codes have three digits. With 001, 002 and 004 taken the first free one is 003.
        // Counting from 4, where 4 is taken, the result is 005.
        QCOMPARE(messages.nextFreeContentCode(), u"001"_s);
        for (const QString &code : {u"001"_s, u"002"_s, u"004"_s})
            QVERIFY(messages.insertContent({code, u"題"_s, {}, {}, {}}).ok);
        QCOMPARE(messages.nextFreeContentCode(), u"003"_s);
        QCOMPARE(messages.nextFreeContentCode(4), u"005"_s);

        // Template codes have four digits and begin with the given first digit. An empty series
        // "1" gives 1001. Series "0", holding 0001 and 0002, gives 0003.
        QCOMPARE(messages.nextFreeTemplateCode(u"1"_s), u"1001"_s);
        for (const QString &code : {u"0001"_s, u"0002"_s, u"1001"_s})
            QVERIFY(messages.insertTemplate({code, u"0"_s, u"01"_s, u"名"_s, {}, {}}).ok);
        QCOMPARE(messages.nextFreeTemplateCode(u"0"_s), u"0003"_s);
        QCOMPARE(messages.nextFreeTemplateCode(u"1"_s), u"1002"_s);

        // Fills 001 to 999, skipping the codes already there, so no three-digit content code is
        // left and the result is an empty string.
        QVERIFY(behind(u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 999) "
                       "INSERT OR IGNORE INTO NAIYO (Ncode) SELECT printf('%03d', i) FROM n"_s,
                       u"INSERT INTO NAIYO (Ncode) SELECT lpad(i::text, 3, '0') FROM generate_series(1, 999) i "
                       "ON CONFLICT DO NOTHING"_s));
        QCOMPARE(messages.nextFreeContentCode(), QString());
    }

    void searchContacts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        // Every LIKE special character, and the quote, must match only itself. "_" finds A_B物産 but
        // not AXB物産.
        QTest::newRow("percent finds itself") << u"%"_s << QStringList{u"000001"_s};
        QTest::newRow("underscore finds itself") << u"_"_s << QStringList{u"000003"_s};
        QTest::newRow("quote finds itself") << u"'"_s << QStringList{u"000005"_s};
        QTest::newRow("backslash finds itself") << u"\\"_s << QStringList{u"000006"_s};
        QTest::newRow("name piece") << u"商事"_s << QStringList{u"000001"_s, u"000002"_s, u"000007"_s};
        QTest::newRow("reading piece") << u"ｴｰ"_s << QStringList{u"000003"_s, u"000004"_s};
        // The searched text is the name followed by the reading. 事ﾋｬ spans the end of 100%商事 and
        // the start of ﾋｬｸﾊﾟｰｾﾝﾄ, so it matches; the same holds for 100円商事 with ﾋｬｸｴﾝ.
        QTest::newRow("across name and reading") << u"事ﾋｬ"_s << QStringList{u"000001"_s, u"000002"_s};
        QTest::newRow("ASCII case ignored") << u"a_b"_s << QStringList{u"000003"_s};
        // Rows another program wrote without a reading (or a name): the missing part reads as empty.
        QTest::newRow("no reading, found by its name") << u"読みなし"_s << QStringList{u"000007"_s};
        QTest::newRow("no reading, a short piece of its name") << u"読み"_s << QStringList{u"000007"_s};
        QTest::newRow("no name, found by its reading") << u"ﾅﾏｴﾅｼ"_s << QStringList{u"000008"_s};
        QTest::newRow("no name, a short piece of its reading") << u"ﾅﾏ"_s << QStringList{u"000008"_s};
        QTest::newRow("no match") << u"存在しない"_s << QStringList();
    }
    void searchContacts()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        openFresh();
        const std::vector<ContactRecord> rows{
            contact(u"000001"_s, u"100%商事"_s, u"ﾋｬｸﾊﾟｰｾﾝﾄ"_s), contact(u"000002"_s, u"100円商事"_s, u"ﾋｬｸｴﾝ"_s),
            contact(u"000003"_s, u"A_B物産"_s, u"ｴｰﾋﾞｰ"_s),      contact(u"000004"_s, u"AXB物産"_s, u"ｴｰｴｯｸｽ"_s),
            contact(u"000005"_s, u"O'Brien"_s, u"ｵﾌﾞﾗｲｴﾝ"_s),    contact(u"000006"_s, u"Back\\Slash"_s, u"ﾊﾞｯｸ"_s),
            contact(u"000007"_s, u"読みなし商事"_s, u"ﾖﾐﾅｼ"_s),  contact(u"000008"_s, u"名前なし"_s, u"ﾅﾏｴﾅｼ"_s)};
        for (const auto &c : rows)
            QVERIFY(book.insertContact(c).ok);
        // In SQL, concatenating a NULL gives NULL. These two rows are found only if the missing
        // column is read as empty.
        QVERIFY(behind(u"UPDATE ADRESS SET Yomi = NULL WHERE Tcode = '000007'"_s));
        QVERIFY(behind(u"UPDATE ADRESS SET Com1 = NULL WHERE Tcode = '000008'"_s));

        QCOMPARE(codesOf(book.searchContacts(text)), expected);
        QVERIFY(module.lastError().isEmpty());
    }

    // On the server the name search's text is the one its trigram index holds, so a search of a large
    // book reads the index, not every row.
    void serverNameSearchReadsItsIndex()
    {
        if (!onServer)
            QSKIP("the server engine's own index");
        openFresh();
        QSqlQuery query(module.connection());
        // Turning sequential scans off makes the planner use any index that fits. The plan names
        // adress_name only if the index's expression is exactly the one in this query, which
        // repeats the module's name search.
        QVERIFY(query.exec(u"SET enable_seqscan = off"_s));
        QVERIFY(query.exec(u"EXPLAIN SELECT Tcode FROM ADRESS WHERE coalesce(Com1, '') || coalesce(Yomi, '') "
                           "ILIKE '%商事%' ESCAPE '\\'"_s));
        QStringList plan;
        while (query.next())
            plan << query.value(0).toString();
        QVERIFY2(plan.join(u'\n').contains(u"adress_name"_s), qPrintable(plan.join(u'\n')));
    }

    void postalSearchReadsAMissingPartAsEmpty()
    {
        openFresh();
        QVERIFY(postalCodes
                    .replacePostalData(
                        {{u"0600000"_s, u"北海道"_s, u"札幌市中央区"_s, u"大通西"_s, u"ｻｯﾎﾟﾛｼﾁｭｳｵｳｸ"_s, u"ｵｵﾄﾞｵﾘﾆｼ"_s}})
                    .ok);
        // As another program may leave it: no reading of the town.
        QVERIFY(behind(u"UPDATE ADRNO SET Yomi3 = NULL"_s));
        QCOMPARE(postalCodes.postalSearch(u"大通西"_s).size(), size_t(1));
        QCOMPARE(postalCodes.postalSearch(u"ｻｯﾎﾟﾛ"_s).size(), size_t(1));
        QVERIFY2(module.lastError().isEmpty(), qPrintable(module.lastError()));
    }

    void contactRecordsRoundTrip()
    {
        openFresh();
        ContactRecord full = contact(u"000042"_s, u"株式会社タルン"_s, u"ﾀﾙﾝ"_s, u"03"_s);
        full.com2 = u"営業部"_s;
        full.ubi = u"1000001"_s;
        full.adr = u"東京都千代田区千代田１－１"_s;
        full.tel = u"03-1234-5678"_s;
        full.fax = u"03-1234-5679"_s;
        full.ktel = u"090-0000-0000"_s;
        full.tan2 = u"佐藤"_s;
        full.mail = u"info@example.jp"_s;
        // teams is indexed from 0, so these set the first and the last of the twenty team flags.
        full.teams[0] = full.teams[19] = true;
        QVERIFY(book.insertContact(full).ok);
        // Every field set above must come back equal, including both team flags.
        QCOMPARE(book.contactByCode(u"000042"_s), std::optional<ContactRecord>(full));
        QVERIFY(!book.contactByCode(u"000043"_s));

        const DataResult duplicate = book.insertContact(contact(u"000042"_s));
        QVERIFY(!duplicate.ok);
        // The engine's own UNIQUE text reaches the caller's message.
        QVERIFY(duplicate.message.contains(u"UNIQUE"_s, Qt::CaseInsensitive));

        full.group.clear();
        full.teams[0] = false;
        QVERIFY(book.updateContact(full).ok);
        QCOMPARE(book.contactByCode(u"000042"_s)->group, QString());
        QCOMPARE(codesOf(book.contactsWithoutGroup()), QStringList{u"000042"_s});
        // Updating a code that does not exist counts as a failure, not as a silent no-op.
        QVERIFY(!book.updateContact(contact(u"000099"_s)).ok);

        QVERIFY(book.insertContact(contact(u"000007"_s)).ok);
        QVERIFY(book.insertContact(contact(u"000500"_s)).ok);
        QCOMPARE(book.firstContactCode(), u"000007"_s);
        QCOMPARE(book.lastContactCode(), u"000500"_s);
        // Navigation goes by code order and gives an empty string past either end.
        QCOMPARE(book.nextContactCode(u"000007"_s), u"000042"_s);
        QCOMPARE(book.nextContactCode(u"000500"_s), QString());
        QCOMPARE(book.previousContactCode(u"000042"_s), u"000007"_s);
        QCOMPARE(book.previousContactCode(u"000007"_s), QString());
        const std::vector<ContactBrief> lines = book.contactLines();
        QCOMPARE(codesOf(lines), (QStringList{u"000007"_s, u"000042"_s, u"000500"_s}));
        QCOMPARE(lines[1].com1, u"株式会社タルン"_s);
        QCOMPARE(lines[1].tan1, u"担当000042"_s);

        QVERIFY(book.deleteContact(u"000042"_s).ok);
        QCOMPARE(book.countContacts(), 2);
        QVERIFY(book.deleteAllContacts().ok);
        QCOMPARE(book.countContacts(), 0);
        QCOMPARE(book.firstContactCode(), QString());
    }

    // 配信停止 and 不達 travel with the contact, show in every list row, and the 不達 mark goes with its address.
    void optOutAndUndeliverableMarks()
    {
        openFresh();
        ContactRecord out = contact(u"000001"_s, u"停止商事"_s, {}, u"01"_s);
        out.mail = u"stop@example.jp"_s;
        out.optOut = true;
        out.optOutDate = QDate(2026, 4, 1);
        out.consentDate = QDate(2025, 1, 15);
        QVERIFY(book.insertContact(out).ok);
        ContactRecord refused = contact(u"000002"_s, u"不達工業"_s, {}, u"01"_s);
        refused.mail = u"gone@example.jp"_s;
        QVERIFY(book.insertContact(refused).ok);
        QVERIFY(book.insertContact(contact(u"000003"_s, {}, {}, u"01"_s)).ok);
        // Opt-out and consent days read back as they were written.
        QCOMPARE(book.contactByCode(u"000001"_s), std::optional<ContactRecord>(out));

        const QString reply = u"550 5.1.1 <gone@example.jp>: Recipient address rejected: User unknown"_s;
        QVERIFY(book.markUndeliverable(u"000002"_s, reply, QDate(2026, 5, 2)));
        // markUndeliverable reports false for a code with no contact.
        QVERIFY(!book.markUndeliverable(u"000099"_s, reply, QDate(2026, 5, 2)));
        std::optional<ContactRecord> marked = book.contactByCode(u"000002"_s);
        QVERIFY(marked && marked->undeliverable);
        QCOMPARE(marked->undeliverableReply, reply);
        QCOMPARE(marked->undeliverableDate, QDate(2026, 5, 2));

        // Every list reads the same row: address and both marks.
        for (const std::vector<ContactBrief> &rows :
             {book.contactLines(), book.contactsInGroup(u"01"_s), book.contactLinesAfter({}, 10),
              book.contactsInGroupAfter(u"01"_s, {}, 10), book.searchContacts(u""_s)}) {
            QCOMPARE(codesOf(rows), (QStringList{u"000001"_s, u"000002"_s, u"000003"_s}));
            QCOMPARE(rows[0].mail, u"stop@example.jp"_s);
            QVERIFY(rows[0].optOut && !rows[0].undeliverable);
            QVERIFY(!rows[1].optOut && rows[1].undeliverable);
            QCOMPARE(rows[2].mail, u""_s);
            QVERIFY(!rows[2].optOut && !rows[2].undeliverable);
        }
        const std::vector<ContactBrief> found = book.searchContacts(u"不達工業"_s);
        QCOMPARE(found.size(), size_t(1));
        QVERIFY(found[0].undeliverable);

        // Saving the form with the same address keeps the mark; another address clears it.
        marked->com2 = u"営業部"_s;
        // The form's own undeliverable flag does not decide. With the address unchanged, the
        // stored mark stays even though the record says false.
        marked->undeliverable = false;
        QVERIFY(book.updateContact(*marked).ok);
        QVERIFY(book.contactByCode(u"000002"_s)->undeliverable);
        // A new address clears the mark together with the reply and its day.
        marked->mail = u"new@example.jp"_s;
        QVERIFY(book.updateContact(*marked).ok);
        marked = book.contactByCode(u"000002"_s);
        QVERIFY(!marked->undeliverable);
        QCOMPARE(marked->undeliverableReply, QString());
        QVERIFY(!marked->undeliverableDate.isValid());

        QVERIFY(book.markUndeliverable(u"000002"_s, reply, QDate(2026, 5, 3)));
        QVERIFY(book.clearUndeliverable(u"000002"_s));
        QVERIFY(!book.contactByCode(u"000002"_s)->undeliverable);
        QVERIFY(!book.clearUndeliverable(u"000099"_s));

        // The opt-out is switched off and on without touching the rest of the contact.
        QVERIFY(book.setOptOut(u"000001"_s, false, QDate(2026, 6, 1)).ok);
        QVERIFY(!book.contactByCode(u"000001"_s)->optOut);
        QVERIFY(!book.contactByCode(u"000001"_s)->optOutDate.isValid());
        QVERIFY(book.setOptOut(u"000001"_s, true, QDate(2026, 6, 2)).ok);
        QCOMPARE(book.contactByCode(u"000001"_s)->optOutDate, QDate(2026, 6, 2));
        QCOMPARE(book.contactByCode(u"000001"_s)->consentDate, QDate(2025, 1, 15));
        QCOMPARE(book.countContacts(), 3);
    }

    // An import carries 配信停止 when its file has the column, and a new address clears 不達.
    void importCarriesOptOut()
    {
        openFresh();
        ContactRecord kept = contact(u"000001"_s);
        kept.mail = u"a@example.jp"_s;
        kept.optOut = true;
        kept.optOutDate = QDate(2026, 1, 10);
        QVERIFY(book.insertContact(kept).ok);
        ContactRecord moved = contact(u"000002"_s);
        moved.mail = u"old@example.jp"_s;
        QVERIFY(book.insertContact(moved).ok);
        QVERIFY(book.insertContact(contact(u"000003"_s)).ok);
        QVERIFY(book.markUndeliverable(u"000001"_s, u"550 5.1.1 unknown"_s, QDate(2026, 2, 1)));
        QVERIFY(book.markUndeliverable(u"000002"_s, u"550 5.1.1 unknown"_s, QDate(2026, 2, 1)));

        // Without the column: the marks stay as they are, only the address decides about 不達.
        std::vector<ContactRecord> file{kept, moved};
        file[0].optOut = false;
        file[1].mail = u"new@example.jp"_s;
        size_t at = 0;
        // Hands the file's records to the import one at a time and returns false at the end. It
        // reads `at` and `file` by reference, so both are reset before each import.
        const auto next = [&](ContactRecord &c) {
            if (at >= file.size())
                return false;
            c = file[at++];
            return true;
        };
        // Without the column, file[0]'s opt-out false is ignored and its mark kept. file[1]'s new
        // address clears its undeliverable mark, while file[0], with its old address, keeps its
        // own.
        QVERIFY(book.importContacts(next, false).ok);
        QVERIFY(book.contactByCode(u"000001"_s)->optOut);
        QVERIFY(book.contactByCode(u"000001"_s)->undeliverable);
        QVERIFY(!book.contactByCode(u"000002"_s)->undeliverable);

        // With it: a contact already out keeps its first day, a new one gets today, one read as "no" is back in.
        file = {kept, moved, contact(u"000003"_s), contact(u"000004"_s)};
        file[0].optOutDate = QDate();
        file[1].optOut = false;
        file[2].optOut = true;
        file[3].optOut = true;
        file[3].optOutDate = QDate(2025, 12, 24);
        at = 0;
        // The trailing true is the call for a file that has the column. file[0]'s blank day keeps
        // the stored one, file[1] goes back in, file[2] was not out and gets today, and the new
        // 000004 keeps the day the file gives.
        QVERIFY(book.importContacts(next, false, false, true).ok);
        QCOMPARE(book.contactByCode(u"000001"_s)->optOutDate, QDate(2026, 1, 10));
        QVERIFY(!book.contactByCode(u"000002"_s)->optOut);
        QVERIFY(book.contactByCode(u"000003"_s)->optOut);
        QCOMPARE(book.contactByCode(u"000003"_s)->optOutDate, QDate::currentDate());
        QCOMPARE(book.contactByCode(u"000004"_s)->optOutDate, QDate(2025, 12, 24));
        file = {contact(u"000003"_s)};
        at = 0;
        // A file listing 000003 as not opted out puts it back in and clears its day.
        QVERIFY(book.importContacts(next, false, false, true).ok);
        QVERIFY(!book.contactByCode(u"000003"_s)->optOut);
        QVERIFY(!book.contactByCode(u"000003"_s)->optOutDate.isValid());
    }

    // A book of the version before the marks gets them, every contact mailed as before.
    void upgradeAddsTheMarks()
    {
        fileOnly();
        openFresh(JournalMode::Delete);
        ContactRecord c = contact(u"000005"_s);
        c.mail = u"x@example.jp"_s;
        QVERIFY(book.insertContact(c).ok);
        module.close();
        {
            RawConnection raw(dbPath());
            // Rebuilds a version-7 file. The six mark columns, the message-id index and column and
            // two later columns are dropped, and user_version is set to 7.
            QVERIFY(raw.exec("ALTER TABLE ADRESS DROP COLUMN OptOut; ALTER TABLE ADRESS DROP COLUMN OptOutDay; "
                             "ALTER TABLE ADRESS DROP COLUMN ConsentDay; ALTER TABLE ADRESS DROP COLUMN Undeliverable; "
                             "ALTER TABLE ADRESS DROP COLUMN UndeliverableReply; "
                             "ALTER TABLE ADRESS DROP COLUMN UndeliverableDay; DROP INDEX SORIREKI_MSGID; "
                             "ALTER TABLE SORIREKI DROP COLUMN MsgId; ALTER TABLE NAIYO DROP COLUMN KOUKOKU; "
                             "ALTER TABLE SendRun DROP COLUMN ListUnsub; PRAGMA user_version = 7"));
        }
        QVERIFY(module.open(dir.path(), JournalMode::Delete).ok);
        // After the upgrade the contact reads back equal to what was saved. The added marks
        // therefore take the same values a new record has.
        QCOMPARE(book.contactByCode(u"000005"_s), std::optional<ContactRecord>(c));
        QVERIFY(book.markUndeliverable(u"000005"_s, u"550 5.1.1"_s, QDate(2026, 1, 1)));
    }

    void groupsAndTeams()
    {
        openFresh();
        QVERIFY(book.insertContact(contact(u"000001"_s, {}, {}, u"01"_s)).ok);
        QVERIFY(book.insertContact(contact(u"000002"_s, {}, {}, u"02"_s)).ok);
        QVERIFY(book.insertContact(contact(u"000003"_s, {}, {}, u"01"_s)).ok);
        QVERIFY(book.insertContact(contact(u"000004"_s)).ok);
        QCOMPARE(codesOf(book.contactsInGroup(u"01"_s)), (QStringList{u"000001"_s, u"000003"_s}));
        QCOMPARE(codesOf(book.contactsWithoutGroup()), QStringList{u"000004"_s});
        QCOMPARE(book.allContactsBrief().size(), size_t(4));

        QVERIFY(book.setContactGroup(u"000004"_s, u"02"_s).ok);
        QCOMPARE(codesOf(book.contactsInGroup(u"02"_s)), (QStringList{u"000002"_s, u"000004"_s}));
        QVERIFY(book.setContactGroup(u"000002"_s, QString()).ok);
        QCOMPARE(codesOf(book.contactsWithoutGroup()), QStringList{u"000002"_s});

        QVERIFY(book.setContactTeam(u"000001"_s, 5, true).ok);
        QVERIFY(book.setContactTeam(u"000002"_s, 5, true).ok);
        QVERIFY(book.setContactTeam(u"000003"_s, 15, true).ok);
        QVERIFY(book.setContactTeam(u"000004"_s, 20, true).ok);
        // Teams are numbered 1 to 20, unlike the zero-based teams array; 0 and 21 are refused.
        QVERIFY(!book.setContactTeam(u"000001"_s, 21, true).ok);
        QVERIFY(!book.setContactTeam(u"000001"_s, 0, true).ok);
        QCOMPARE(codesOf(book.contactsInTeam(5)), (QStringList{u"000001"_s, u"000002"_s}));
        QVERIFY(book.setContactTeam(u"000002"_s, 5, false).ok);
        QCOMPARE(codesOf(book.contactsInTeam(5)), QStringList{u"000001"_s});

        // Each clear covers its own range: 1 to 10 leaves team 15, a single team leaves 20, and 11
        // to 20 clears the rest.
        QVERIFY(book.clearTeams1to10().ok);
        QVERIFY(book.contactsInTeam(5).empty());
        QCOMPARE(codesOf(book.contactsInTeam(15)), QStringList{u"000003"_s});
        QVERIFY(book.clearTeamForAll(15).ok);
        QVERIFY(book.contactsInTeam(15).empty());
        QCOMPARE(codesOf(book.contactsInTeam(20)), QStringList{u"000004"_s});
        QVERIFY(book.clearTeams11to20().ok);
        QVERIFY(book.contactsInTeam(20).empty());

        QVERIFY(book.clearGroupForAll().ok);
        QCOMPARE(book.contactsWithoutGroup().size(), size_t(4));
    }

    void historyPagesJoinToTheWholeList_data()
    {
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("keyword");
        QTest::newRow("one row a page") << 1 << QString();
        // Three rows share one Daytime, so a page of two can end in the middle of that run. The
        // cursor must then go on inside the run without repeating or skipping a row.
        QTest::newRow("pages end inside a run of one Daytime") << 2 << QString();
        QTest::newRow("pages of three") << 3 << QString();
        QTest::newRow("one page") << 100 << QString();
        QTest::newRow("keyword, one row a page") << 1 << u"ご案内"_s;
        QTest::newRow("keyword, pages of two") << 2 << u"ご案内"_s;
        QTest::newRow("short keyword, pages of two") << 2 << u"案内"_s;
        // With % read as a wildcard, 50%引 would also match 500円引き. The expected count of 1 proves
        // it is taken literally.
        QTest::newRow("keyword with a wildcard's character") << 2 << u"50%引"_s;
    }
    void historyPagesJoinToTheWholeList()
    {
        QFETCH(int, limit);
        QFETCH(QString, keyword);
        openFresh();
        // Ties on Daytime, and records without one (an old file's), which each engine places at its own end.
        const QStringList daytimes{u"202601010900"_s,
                                   u"202603010900"_s,
                                   u"202603010900"_s,
                                   u"202602010900"_s,
                                   u"X"_s,
                                   u"202603010900"_s,
                                   u"X"_s,
                                   u"202601010900"_s};
        const QStringList bodies{u"ご案内です"_s, u"請求書"_s,    u"新年のご案内"_s, u"50%引きのご案内"_s,
                                 u"ご案内"_s,     u"500円引き"_s, u"請求書"_s,       u"ご案内"_s};
        for (qsizetype i = 0; i < daytimes.size(); ++i)
            QVERIFY(history.insertHistory(historyRow(daytimes[i], bodies[i])).ok);
        // SQLite sorts NULL first ascending and PostgreSQL last. The pages are compared with the
        // module's own full list, so each engine may put the missing Daytimes at its own end.
        QVERIFY(behind(u"UPDATE SORIREKI SET Daytime = NULL WHERE Daytime = 'X'"_s));
        const std::vector<qint64> everything =
            keyword.isEmpty() ? history.historyIdsNewestFirst() : history.historyIdsWithBody(keyword);
        // 8 rows in all. Five of the bodies contain ご案内, and so also 案内; only one contains 50%引.
        QCOMPARE(everything.size(), size_t(keyword.isEmpty() ? 8 : keyword == u"50%引"_s ? 1 : 5));

        std::vector<qint64> joined;
        std::optional<HistoryPosition> after;
        // Reads at most 20 pages and stops at the first page shorter than the limit. When the
        // limit divides the total, a last empty page ends the loop: 8 rows in pages of 2 give 2,
        // 2, 2, 2, 0.
        for (int pages = 0; pages < 20; ++pages) {
            const std::vector<HistoryPosition> page = keyword.isEmpty()
                                                          ? history.historyPageNewestFirst(after, limit)
                                                          : history.historyPageWithBody(keyword, after, limit);
            QVERIFY2(module.lastError().isEmpty(), qPrintable(module.lastError()));
            QVERIFY(int(page.size()) <= limit);
            for (const HistoryPosition &row : page)
                joined.push_back(row.id);
            if (int(page.size()) < limit)
                break;
            // The next page starts after the last row's position, its Daytime and id, not at a row
            // count.
            after = page.back();
        }
        QCOMPARE(joined, everything);
    }

    void aHistoryPageGoesOnWhenItsLastRowIsDeleted()
    {
        openFresh();
        for (const QString &daytime : {u"202601010900"_s, u"202602010900"_s, u"202603010900"_s, u"202604010900"_s})
            QVERIFY(history.insertHistory(historyRow(daytime)).ok);
        const std::vector<HistoryPosition> first = history.historyPageNewestFirst(std::nullopt, 2);
        QCOMPARE(first.size(), size_t(2));
        QCOMPARE(first.back().daytime, u"202603010900"_s);
        // Another PC deletes the row the first page ended with and sends a new one: the next page
        // neither repeats a row nor skips one.
        QVERIFY(behind(u"DELETE FROM SORIREKI WHERE Daytime = '202603010900'"_s));
        QVERIFY(history.insertHistory(historyRow(u"202612010900"_s)).ok);
        // The cursor's row no longer exists and a newer row has been added. The page is still read
        // from the position, so it returns the two older rows.
        const std::vector<HistoryPosition> next = history.historyPageNewestFirst(first.back(), 2);
        QCOMPARE(next.size(), size_t(2));
        QCOMPARE(next[0].daytime, u"202602010900"_s);
        QCOMPARE(next[1].daytime, u"202601010900"_s);
    }

    void deleteHistoryByDate_data()
    {
        QTest::addColumn<bool>("byDay");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("remaining");
        const QString jan = u"202401312359"_s, feb1a = u"202402010000"_s, feb1b = u"202402011230"_s,
                      feb15 = u"202402150930"_s, feb29 = u"202402292359"_s, mar = u"202403010000"_s,
                      lastYear = u"202302010800"_s;
        // An 8-digit key deletes one day and a 6-digit key one month. The month-end day, a day
        // without records and last year's month each delete only their own rows.
        QTest::newRow("one day") << true << u"20240201"_s << QStringList{mar, feb29, feb15, jan, lastYear};
        QTest::newRow("last day of month")
            << true << u"20240229"_s << QStringList{mar, feb15, feb1b, feb1a, jan, lastYear};
        QTest::newRow("day without records")
            << true << u"20240202"_s << QStringList{mar, feb29, feb15, feb1b, feb1a, jan, lastYear};
        QTest::newRow("one month") << false << u"202402"_s << QStringList{mar, jan, lastYear};
        QTest::newRow("month of last year")
            << false << u"202302"_s << QStringList{mar, feb29, feb15, feb1b, feb1a, jan};
    }
    void deleteHistoryByDate()
    {
        QFETCH(bool, byDay);
        QFETCH(QString, key);
        QFETCH(QStringList, remaining);
        openFresh();
        for (const QString &daytime : {u"202402011230"_s, u"202401312359"_s, u"202402150930"_s, u"202402010000"_s,
                                       u"202403010000"_s, u"202402292359"_s, u"202302010800"_s})
            QVERIFY(history.insertHistory(historyRow(daytime)).ok);
        const DataResult result = byDay ? history.deleteHistoryDay(key) : history.deleteHistoryMonth(key);
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(daytimesOf(history.historyNewestFirst()), remaining);
        // rows reports how many were deleted: seven inserted minus those remaining.
        QCOMPARE(result.rows, 7 - remaining.size());
    }

    void historyFiltersAndKeywordSearch()
    {
        openFresh();
        QVERIFY(history.insertHistory(historyRow(u"202402011230"_s, u"お見積りのご案内"_s)).ok);
        QVERIFY(history.insertHistory(historyRow(u"202402020900"_s, u"ご案内 %_ \"引用\""_s)).ok);
        QVERIFY(history.insertHistory(historyRow(u"202402021000"_s, QString())).ok);
        QVERIFY(history.insertHistory(historyRow(u"202403051000"_s, u"ＡＢＣ abc"_s)).ok);

        QCOMPARE(daytimesOf(history.historyMonth(u"202402"_s)),
                 (QStringList{u"202402021000"_s, u"202402020900"_s, u"202402011230"_s}));
        QCOMPARE(daytimesOf(history.historyDay(u"20240202"_s)), (QStringList{u"202402021000"_s, u"202402020900"_s}));
        const std::vector<HistoryRecord> all = history.historyNewestFirst();
        QCOMPARE(all.size(), size_t(4));
        // The row inserted with an empty body reads back as a null string.
        QVERIFY(all[1].memo.isNull()); // a blank body is stored as no value
        QCOMPARE(all[0].soday, u"2024/03/05"_s);
        QCOMPARE(all[0].sotime, u"10:00"_s);
        QVERIFY(all[0].id > 0);

        // A failed query returns its error as the only entry, so the comparison shows the error
        // instead of a misleading empty list.
        const auto found = [&](const QString &text) {
            const QStringList daytimes = daytimesOf(history.historyListRows(history.historyIdsWithBody(text)));
            return module.lastError().isEmpty() ? daytimes : QStringList{module.lastError()};
        };
        // Three characters and more go through the bodies' index, shorter texts read every body.
        QCOMPARE(found(u"ご案内"_s), (QStringList{u"202402020900"_s, u"202402011230"_s}));
        QCOMPARE(found(u"案内"_s), (QStringList{u"202402020900"_s, u"202402011230"_s}));
        QCOMPARE(found(u"お見積りのご案内"_s), QStringList{u"202402011230"_s});
        // Matching is exact: no case folding and no folding of full-width letters.
        QCOMPARE(found(u"ABC"_s), QStringList()); // exact case: neither ＡＢＣ nor abc
        QCOMPARE(found(u"AB"_s), QStringList());
        QCOMPARE(found(u"abc"_s), QStringList{u"202403051000"_s});
        QCOMPARE(found(u"ａｂｃ"_s), QStringList());
        // %, _ and the space are ordinary characters. "%_" and "%_ " both appear in one body,
        // while "%%%" and "___" appear nowhere.
        QCOMPARE(found(u"%_"_s), QStringList{u"202402020900"_s});
        QCOMPARE(found(u"%_ "_s), QStringList{u"202402020900"_s});
        QCOMPARE(found(u"%%%"_s), QStringList());
        QCOMPARE(found(u"___"_s), QStringList());
        // Quotes, OR and spaces carry no query meaning. The whole text must appear in a body as
        // written, so "引用 OR abc" and "見積 案内" find nothing.
        QCOMPARE(found(u"\"引用\""_s), QStringList{u"202402020900"_s});
        QCOMPARE(found(u"引用 OR abc"_s), QStringList());
        QCOMPARE(found(u"見積 案内"_s), QStringList());
        // An empty text finds nothing rather than everything.
        QCOMPARE(found(QString()), QStringList());
        // Nothing was written: KEN stays as it was stored.
        for (const HistoryRecord &record : history.historyNewestFirst())
            QCOMPARE(record.ken, QString());

        // A body changed or deleted behind the module is found, or not, by what it holds now.
        QVERIFY(behind(u"UPDATE SORIREKI SET MEMO = '別の本文' WHERE Daytime = '202402011230'"_s));
        QCOMPARE(found(u"ご案内"_s), QStringList{u"202402020900"_s});
        QCOMPARE(found(u"別の本文"_s), QStringList{u"202402011230"_s});
        QVERIFY(history.deleteHistoryDay(u"20240202"_s).ok);
        QCOMPARE(found(u"ご案内"_s), QStringList());
        QCOMPARE(found(u"別の本文"_s), QStringList{u"202402011230"_s});
    }

    // Two programs on one database: one's keyword search never changes what the other lists.
    void aKeywordSearchLeavesOtherProgramsAlone()
    {
        openFresh();
        // Odd i writes 特別なご案内 and even i 通常の連絡, three rows of each.
        for (int i = 0; i < 6; ++i)
            QVERIFY(history
                        .insertHistory(
                            historyRow(u"2024020%1"_s.arg(i) + u"0900"_s, i % 2 ? u"特別なご案内"_s : u"通常の連絡"_s))
                        .ok);
        Database other;
        const OpenResult opened = openOther(other);
        QVERIFY2(opened.ok, qPrintable(opened.message));
        const std::vector<qint64> otherFound = HistoryStore(other).historyIdsWithBody(u"通常の連絡"_s);
        QCOMPARE(otherFound.size(), size_t(3));
        const std::vector<qint64> everything = HistoryStore(other).historyIdsNewestFirst();

        // Searches on this module, including the two-character one, must not change what the other
        // connection lists.
        QCOMPARE(history.historyIdsWithBody(u"特別なご案内"_s).size(), size_t(3));
        QCOMPARE(HistoryStore(other).historyIdsWithBody(u"通常の連絡"_s), otherFound);
        QCOMPARE(HistoryStore(other).historyIdsNewestFirst(), everything);
        QCOMPARE(history.historyIdsWithBody(u"ご案"_s).size(), size_t(3));
        QCOMPARE(HistoryStore(other).historyIdsWithBody(u"通常の連絡"_s), otherFound);

        // The search holds no lock: the other program writes while a search has just run.
        QVERIFY(HistoryStore(other).insertHistory(historyRow(u"202402100900"_s, u"通常の連絡"_s)).ok);
        QCOMPARE(history.historyIdsWithBody(u"通常の連絡"_s).size(), size_t(4));
        QCOMPARE(HistoryStore(other).historyIdsWithBody(u"特別なご案内"_s).size(), size_t(3));
        other.close();
    }

    void contentsByCodeAndTitle()
    {
        openFresh();
        QVERIFY(messages.insertContent({u"005"_s, u"ご案内"_s, u"01"_s, {}, u"五番"_s}).ok);
        QVERIFY(messages.insertContent({u"002"_s, u"ご案内"_s, {}, u"03"_s, u"二番"_s}).ok);
        QVERIFY(messages.insertContent({u"003"_s, u"お知らせ"_s, {}, {}, u"三番"_s}).ok);
        // Two contents share the title ご案内; the one with the lower code, 002, is returned.
        QCOMPARE(messages.contentByTitle(u"ご案内"_s)->ncode, u"002"_s);
        QVERIFY(!messages.contentByTitle(u"ない題"_s));
        QVERIFY(!messages.insertContent({u"003"_s, u"重複"_s, {}, {}, {}}).ok);

        const std::vector<ContentTitle> titles = messages.contentTitles();
        QCOMPARE(titles.size(), size_t(3));
        // Titles come in code order, so 002 comes first.
        QCOMPARE(titles[0], (ContentTitle{u"002"_s, u"ご案内"_s}));
        QCOMPARE(messages.contentByCode(u"005"_s),
                 (std::optional<ContentRecord>(ContentRecord{u"005"_s, u"ご案内"_s, u"01"_s, u""_s, u"五番"_s})));
        QVERIFY(messages.updateContent({u"005"_s, u"改題"_s, u"02"_s, {}, u"新"_s}).ok);
        QCOMPARE(messages.contentByCode(u"005"_s)->taitol, u"改題"_s);
        QVERIFY(!messages.updateContent({u"006"_s, u"なし"_s, {}, {}, {}}).ok);
        QCOMPARE(messages.firstContentCode(), u"002"_s);
        QCOMPARE(messages.nextContentCode(u"003"_s), u"005"_s);
        QCOMPARE(messages.previousContentCode(u"002"_s), QString());
        QCOMPARE(messages.lastContentCode(), u"005"_s);
        QVERIFY(messages.deleteContent(u"002"_s).ok);
        QVERIFY(!messages.contentExists(u"002"_s));
        QVERIFY(messages.contentExists(u"003"_s));
    }

    void templates()
    {
        openFresh();
        QVERIFY(messages.insertTemplate({u"1001"_s, u"2"_s, {}, u"署名Ａ"_s, {}, u"山田太郎"_s}).ok);
        QVERIFY(messages.insertTemplate({u"0002"_s, u"1"_s, u"03"_s, u"社外案内"_s, u"件名"_s, u"本文"_s}).ok);
        QVERIFY(messages.insertTemplate({u"0001"_s, u"0"_s, u"03"_s, u"社内連絡"_s, {}, u"本文"_s}).ok);
        QVERIFY(messages.insertTemplate({u"1002"_s, u"2"_s, u"03"_s, u"署名Ｂ"_s, {}, {}}).ok);

        const auto signatures = messages.templatesOfKind(u"2"_s);
        QCOMPARE(signatures.size(), size_t(2));
        QCOMPARE(signatures[0].code, u"1001"_s);
        QCOMPARE(signatures[0].naiyo, u"署名Ａ"_s);
        const auto category = messages.templatesOfCategory(u"03"_s);
        QCOMPARE(category.size(), size_t(3));
        QCOMPARE(category[0].code, u"0001"_s);
        // contentTemplates returns kinds 0 and 1 only, in code order, and leaves out the kind-2
        // signatures.
        const auto contents = messages.contentTemplates();
        QCOMPARE(contents.size(), size_t(2));
        QCOMPARE(contents[1], (TemplateRecord{u"0002"_s, u"1"_s, u"03"_s, u"社外案内"_s, u"件名"_s, u"本文"_s}));

        QVERIFY(messages.updateTemplate({u"0002"_s, u"1"_s, u"04"_s, u"改名"_s, {}, u"新"_s}).ok);
        QCOMPARE(messages.templateByCode(u"0002"_s)->naiyo, u"改名"_s);
        QVERIFY(!messages.updateTemplate({u"0009"_s, u"1"_s, {}, {}, {}, {}}).ok);
        QVERIFY(messages.deleteTemplate(u"0002"_s).ok);
        QVERIFY(!messages.templateByCode(u"0002"_s));
    }

    void emptyTablesKeepsReferenceData()
    {
        openFresh();
        QVERIFY(book.insertContact(contact(u"000001"_s)).ok);
        QVERIFY(messages.insertContent({u"001"_s, u"題"_s, {}, {}, {}}).ok);
        QVERIFY(history.insertHistory(historyRow(u"202401010000"_s)).ok);
        QVERIFY(messages.insertTemplate({u"0001"_s, u"0"_s, {}, u"名"_s, {}, {}}).ok);
        QVERIFY(postalCodes.replacePostalData({{u"1000001"_s, u"東京都"_s, u"千代田区"_s, u"千代田"_s, {}, {}}}).ok);
        // Resetting empties contacts, contents and history, but keeps templates and postal codes.
        QVERIFY(resetData(module).ok);
        QCOMPARE(book.countContacts(), 0);
        QVERIFY(messages.contentTitles().empty());
        QVERIFY(history.historyNewestFirst().empty());
        QVERIFY(messages.templateByCode(u"0001"_s));
        QCOMPARE(postalCodes.countPostal(), 1);
    }

    void backupWhileAnotherWriteIsPending_data()
    {
        QTest::addColumn<JournalMode>("mode");
        QTest::newRow("wal") << JournalMode::Wal;
        QTest::newRow("rollback journal") << JournalMode::Delete;
    }
    void backupWhileAnotherWriteIsPending()
    {
        fileOnly();
        QFETCH(JournalMode, mode);
        openFresh(mode);
        for (int i = 1; i <= 3; ++i)
            QVERIFY(book.insertContact(contact(QString::number(i).rightJustified(6, u'0'))).ok);
        QVERIFY(history.insertHistory(historyRow(u"202401010000"_s)).ok);

        RawConnection writer(dbPath());
        // BEGIN IMMEDIATE takes the write lock, and the insert stays uncommitted while the backup
        // runs.
        QVERIFY(writer.exec("BEGIN IMMEDIATE; INSERT INTO ADRESS (Tcode, Com1) VALUES ('000004', 'uncommitted')"));

        QTemporaryDir target;
        const QString backupFile = target.filePath(databaseFileName());
        const DataResult result = module.backupTo(backupFile);
        QVERIFY2(result.ok, qPrintable(result.message));
        QVERIFY(writer.exec("COMMIT"));
        // Only the database file appears in the target, with no journal or -wal beside it.
        QCOMPARE(QDir(target.path()).entryList(QDir::Files), QStringList{databaseFileName()});

        Database copy;
        const OpenResult opened = copy.open(target.path(), JournalMode::Delete);
        QVERIFY2(opened.ok, qPrintable(opened.message));
        // The backup holds the three committed contacts and not the pending one.
        QCOMPARE(codesOf(AddressBookStore(copy).contactLines()), (QStringList{u"000001"_s, u"000002"_s, u"000003"_s}));
        QCOMPARE(HistoryStore(copy).historyNewestFirst().size(), size_t(1));
        copy.close();

        // The file-based form, as a worker thread would use it, sees the committed row too.
        QVERIFY(Database::backupFile(dbPath(), backupFile).ok);
        QVERIFY(copy.open(target.path(), JournalMode::Delete).ok);
        QCOMPARE(AddressBookStore(copy).countContacts(), 4);
        // A missing source file fails, rather than leaving an empty database as the backup.
        QVERIFY(!Database::backupFile(dir.filePath(u"missing.sqlite"_s), backupFile).ok);
    }

    // The copy goes to a file of its own and replaces the target only when complete.
    void failedBackupKeepsTheEarlierOne()
    {
        fileOnly();
        QTemporaryDir target;
        const QString backupFile = target.filePath(databaseFileName());
        const QByteArray earlier = "the earlier backup";
        {
            QFile file(backupFile);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(earlier);
        }
        // A database header over garbage: the copy fails once it starts reading pages.
        const QString broken = dir.filePath(u"broken.sqlite"_s);
        {
            QFile file(broken);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The header is the SQLite magic string, followed by a page of garbage bytes, so the
            // file looks like a database until its pages are read.
            file.write(QByteArray("SQLite format 3\0", 16) + QByteArray(4096, '\xA5'));
        }
        const DataResult result = Database::backupFile(broken, backupFile);
        QVERIFY(!result.ok);
        QVERIFY(result.message.startsWith(u"バックアップに失敗しました"_s));
        // The earlier backup is untouched and no partial or temporary file is left beside it.
        QCOMPARE(readAll(backupFile), earlier);
        QCOMPARE(QDir(target.path()).entryList(QDir::Files), QStringList{databaseFileName()});
    }

    void busyDatabaseIsWaitedFor_data()
    {
        QTest::addColumn<JournalMode>("mode");
        QTest::newRow("wal") << JournalMode::Wal;
        QTest::newRow("rollback journal") << JournalMode::Delete;
    }
    void busyDatabaseIsWaitedFor()
    {
        fileOnly();
        QFETCH(JournalMode, mode);
        openFresh(mode);
        QSemaphore locked;
        const QString path = dbPath();
        // Another connection takes the write lock, signals through the semaphore, and holds the
        // lock for 400 ms before committing.
        std::thread other([&] {
            RawConnection writer(path);
            writer.exec("BEGIN IMMEDIATE; INSERT INTO ADRESS (Tcode, Com1) VALUES ('000001', 'other PC')");
            locked.release();
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            writer.exec("COMMIT");
        });
        // Waits until the lock is held, so the insert below cannot start before the other writer.
        locked.acquire();
        QElapsedTimer waited;
        waited.start();
        const DataResult result = book.insertContact(contact(u"000002"_s));
        const qint64 elapsed = waited.elapsed();
        other.join();
        QVERIFY2(result.ok, qPrintable(result.message));
        // 200 ms is half of the other writer's hold, leaving room for thread scheduling. A shorter
        // elapsed time means the insert did not wait for the lock.
        QVERIFY2(elapsed >= 200, "the write must have waited for the other connection's lock");
        QCOMPARE(codesOf(book.contactLines()), (QStringList{u"000001"_s, u"000002"_s}));
    }

    void serverNeedsTlsUnlessLocal_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("tls");
        // Only an empty host, a socket folder beginning with '/', localhost in any case, a 127.
        // address or ::1 count as this machine. A name that merely starts like a loopback address
        // needs TLS.
        QTest::newRow("empty: the local socket") << QString() << false;
        QTest::newRow("socket folder") << u"/run/postgresql"_s << false;
        QTest::newRow("localhost") << u"LocalHost"_s << false;
        QTest::newRow("loopback v4") << u"127.0.0.2"_s << false;
        QTest::newRow("loopback v6") << u"::1"_s << false;
        QTest::newRow("name") << u"db.example.jp"_s << true;
        QTest::newRow("office address") << u"192.168.1.10"_s << true;
        QTest::newRow("looks like loopback") << u"127.0.0.1.example.jp"_s << true;
    }
    void serverNeedsTlsUnlessLocal()
    {
        QFETCH(QString, host);
        QFETCH(bool, tls);
        DataServer server;
        server.host = host;
        QCOMPARE(server.requireTls(), tls);
    }

    void serverSchemaIsCreatedOnceAndVersioned()
    {
        if (!onServer)
            QSKIP("the server engine's own behaviour");
        openFresh();
        // The engine reads Postgres while open on the server and reverts to Sqlite after close.
        QCOMPARE(module.engine(), Database::Engine::Postgres);
        QVERIFY(module.databaseFile().isEmpty());
        QVERIFY(book.hasNameIndex());
        QVERIFY(book.insertContact(contact(u"000001"_s)).ok);
        module.close();
        QCOMPARE(module.engine(), Database::Engine::Sqlite);

        // A second connection finds the tables and the data, and the version is the program's.
        openFresh();
        QCOMPARE(book.countContacts(), 1);
        module.close();
        // The DO block raises when the condition fails, which turns pg.admin's result into
        // behind()'s true or false.
        QVERIFY(
            behind(u"SELECT 1"_s, u"DO $$ BEGIN IF (SELECT max(version) FROM schema_version) <> %1 THEN "
                                  "RAISE EXCEPTION 'wrong version'; END IF; END $$"_s.arg(Database::SchemaVersion)));

        // The history's newest-first order is read from its index alone.
        QVERIFY(behind(u"SELECT 1"_s,
                       u"DO $$ BEGIN IF (SELECT indexdef FROM pg_indexes WHERE indexname = 'dayno') "
                       "NOT LIKE '%(daytime, rowid)' THEN RAISE EXCEPTION 'no row order'; END IF; END $$"_s));

        // A newer program's database is refused and left as it is.
        QVERIFY(behind(u"SELECT 1"_s, u"UPDATE schema_version SET version = version + 1"_s));
        const OpenResult newer = module.openServer(database);
        QVERIFY(!newer.ok);
        QVERIFY2(newer.message.contains(u"新しい版のプログラム"_s), qPrintable(newer.message));
        QVERIFY(!module.isOpen());
    }

    void serverRefusesAForeignDatabase()
    {
        if (!onServer)
            QSKIP("the server engine's own behaviour");
        // A database holding a table that is not the program's is refused. to_regclass returns
        // NULL for a table that does not exist, so the check after it proves no ADRESS table was
        // created.
        QVERIFY(behind(u"SELECT 1"_s, u"CREATE TABLE invoices (id integer)"_s));
        const OpenResult result = module.openServer(database);
        QVERIFY(!result.ok);
        QVERIFY2(result.message.contains(u"このプログラムのデータベースではありません"_s), qPrintable(result.message));
        QVERIFY(behind(u"SELECT 1"_s, u"DO $$ BEGIN IF to_regclass('adress') IS NOT NULL THEN "
                                      "RAISE EXCEPTION 'touched'; END IF; END $$"_s));
    }

    void serverConnectionTest()
    {
        if (!onServer)
            QSKIP("the server engine's own behaviour");
        const DataResult good = Database::testServer(database);
        QVERIFY2(good.ok, qPrintable(good.message));
        QVERIFY(good.message.contains(u"PostgreSQL"_s));

        // The failure message names the database but never the password given.
        DataServer wrong = database;
        wrong.database = u"nosuchdatabase"_s;
        wrong.password = u"secret-Xy7"_s;
        const DataResult bad = Database::testServer(wrong);
        QVERIFY(!bad.ok);
        QVERIFY2(bad.message.contains(u"nosuchdatabase"_s), qPrintable(bad.message));
        QVERIFY(!bad.message.contains(u"secret-Xy7"_s));
        const OpenResult opened = module.openServer(wrong);
        QVERIFY(!opened.ok);
        QVERIFY(!opened.message.contains(u"secret-Xy7"_s));
        QVERIFY(!module.isOpen());

        // A server that is not this machine is only reached over TLS with a checked certificate.
        DataServer remote = database;
        // A host that is not this machine by the rules of serverNeedsTlsUnlessLocal; the test
        // expects it never to be reached.
        remote.host = u"127.0.0.1.invalid"_s;
        QVERIFY(!Database::testServer(remote).ok);
    }

    void historyPagesGoOnAfterAServerRestart()
    {
        if (!onServer)
            QSKIP("the server engine's own behaviour");
        openFresh();
        for (const QString &daytime : {u"202601010900"_s, u"202602010900"_s, u"202603010900"_s})
            QVERIFY(history.insertHistory(historyRow(daytime)).ok);
        const std::vector<HistoryPosition> first = history.historyPageNewestFirst(std::nullopt, 2);
        QCOMPARE(first.size(), size_t(2));

        // The server restarts while the user scrolls: the next page is read on a new connection.
        QVERIFY2(pg.halt(), qPrintable(pg.error()));
        QVERIFY2(pg.resume(), qPrintable(pg.error()));
        const std::vector<HistoryPosition> next = history.historyPageNewestFirst(first.back(), 2);
        QVERIFY2(module.lastError().isEmpty(), qPrintable(module.lastError()));
        QCOMPARE(next.size(), size_t(1));
        QCOMPARE(next[0].daytime, u"202601010900"_s);

        // A server that stays down: no rows, and the reason in Japanese first.
        QVERIFY2(pg.halt(), qPrintable(pg.error()));
        // The server stays down: the page is empty and the error starts with データベースサーバー.
        QVERIFY(history.historyPageWithBody(u"本文"_s, std::nullopt, 2).empty());
        QVERIFY2(module.lastError().startsWith(u"データベースサーバー"_s), qPrintable(module.lastError()));
        QVERIFY2(pg.resume(), qPrintable(pg.error()));
    }

    // The server stops, a search fails (its reopen too), the server comes back: the same search, spelled for
    // the server and not for a file, opens the connection again and finds the rows.
    void searchesAgainAfterAFailedReconnect_data()
    {
        QTest::addColumn<QString>("reader");
        QTest::newRow("name") << u"name"_s;
        QTest::newRow("short name piece") << u"short name"_s;
        QTest::newRow("history keyword") << u"keyword"_s;
        QTest::newRow("history month") << u"month"_s;
        QTest::newRow("history list") << u"list"_s;
        QTest::newRow("history page, 検索 of a month") << u"page month"_s;
        QTest::newRow("history page, keyword") << u"page keyword"_s;
    }
    void searchesAgainAfterAFailedReconnect()
    {
        if (!onServer)
            QSKIP("the server engine's own behaviour");
        QFETCH(QString, reader);
        openFresh();
        QVERIFY(book.insertContact(contact(u"000001"_s, u"アルファ商事"_s, u"ｱﾙﾌｧ"_s)).ok);
        QVERIFY(history.insertHistory(historyRow(u"202603010900"_s, u"春のご案内"_s)).ok);
        QObject modelParent;
        HistoryBrowser browser(&module, &modelParent);
        // Returns the number of rows the chosen reader found, and 0 when a browser call reports
        // failure.
        const auto search = [&]() -> qsizetype {
            if (reader == u"page month"_s) {
                const DataResult shown = browser.showPeriod(QDate(2026, 3, 1), HistoryBrowser::Period::Month);
                return shown.ok ? shown.rows : 0;
            }
            if (reader == u"page keyword"_s) {
                const DataResult shown = browser.searchKeyword(u"ご案内"_s);
                return shown.ok ? shown.rows : 0;
            }
            if (reader == u"name"_s)
                return qsizetype(book.searchContacts(u"ファ商事"_s).size());
            if (reader == u"short name"_s)
                return qsizetype(book.searchContacts(u"商"_s).size());
            if (reader == u"keyword"_s)
                return qsizetype(history.historyPageWithBody(u"ご案内"_s, std::nullopt, 10).size());
            if (reader == u"month"_s)
                return qsizetype(history.historyIdsOfPeriod(u"202603"_s).size());
            return qsizetype(history.historyPageNewestFirst(std::nullopt, 10).size());
        };

        QVERIFY2(pg.halt(), qPrintable(pg.error()));
        // The rows after this one need the server, whatever happens here.
        const std::unique_ptr<PgServer, void (*)(PgServer *)> back(&pg, [](PgServer *server) { server->resume(); });
        QCOMPARE(search(), qsizetype(0));
        QVERIFY2(module.lastError().startsWith(u"データベースサーバー"_s), qPrintable(module.lastError()));
        // Tried again while the server is still away: the reason again, not "not open".
        QCOMPARE(search(), qsizetype(0));
        QVERIFY2(module.lastError().startsWith(u"サーバーのデータベース"_s) ||
                     module.lastError().startsWith(u"データベースサーバー"_s),
                 qPrintable(module.lastError()));
        QVERIFY2(!module.lastError().contains(u"開かれていません"_s), qPrintable(module.lastError()));

        QVERIFY2(pg.resume(), qPrintable(pg.error()));
        // Once the server is back, the same call reopens the connection by itself and finds the
        // one row.
        const qsizetype found = search();
        QVERIFY2(module.lastError().isEmpty(), qPrintable(module.lastError()));
        QCOMPARE(found, qsizetype(1));
        QVERIFY(module.isOpen());
        QCOMPARE(module.engine(), Database::Engine::Postgres);
        // The reopened connection is to the same server database as before.
        QCOMPARE(module.place().server->database, database.database);
    }

    void serverRestartBetweenTwoSaves()
    {
        if (!onServer)
            QSKIP("the server engine's own behaviour");
        openFresh();
        QVERIFY(book.insertContact(contact(u"000001"_s)).ok);
        Database reader;
        // A second module reading the same database, to show its own recovery after the restart.
        QVERIFY(openOther(reader).ok);
        QCOMPARE(AddressBookStore(reader).countContacts(), 1);

        // The administrator restarts the server: the next save opens the connection again and goes on,
        // as does the next read on another module.
        QVERIFY2(pg.halt(), qPrintable(pg.error()));
        QVERIFY2(pg.resume(), qPrintable(pg.error()));
        // The first save after the restart reopens and succeeds, and the other module reads it.
        const DataResult saved = book.insertContact(contact(u"000002"_s));
        QVERIFY2(saved.ok, qPrintable(saved.message));
        QCOMPARE(AddressBookStore(reader).countContacts(), 2);
        QVERIFY2(reader.lastError().isEmpty(), qPrintable(reader.lastError()));

        // A server that stays down: the save says so in Japanese first and nothing is written.
        QVERIFY2(pg.halt(), qPrintable(pg.error()));
        // While the server is down, the update fails with the save's Japanese first line naming
        // the server, followed by the detail line.
        const DataResult refused = book.updateContact(contact(u"000002"_s, u"変更後"_s));
        QVERIFY(!refused.ok);
        QVERIFY2(refused.message.startsWith(u"連絡先の保存に失敗しました。データベースサーバー"_s),
                 qPrintable(refused.message));
        QVERIFY2(refused.message.section(u'\n', 1).startsWith(u"詳細："_s), qPrintable(refused.message));
        // Nothing was written. The other module's read fails too, and reports the server as its
        // reason.
        QVERIFY(!AddressBookStore(reader).contactByCode(u"000002"_s));
        QVERIFY2(reader.lastError().startsWith(u"データベースサーバー"_s), qPrintable(reader.lastError()));

        // Back again: the same save, tried once more, goes through without a restart of the program.
        QVERIFY2(pg.resume(), qPrintable(pg.error()));
        const DataResult retried = book.updateContact(contact(u"000002"_s, u"変更後"_s));
        QVERIFY2(retried.ok, qPrintable(retried.message));
        QCOMPARE(AddressBookStore(reader).contactByCode(u"000002"_s)->com1, u"変更後"_s);
        QVERIFY(module.isOpen());
    }

    void networkFolderBackBetweenTwoSaves()
    {
        fileOnly();
        ShareOutage share;
        openFresh(JournalMode::Delete); // what a network folder gets
        QVERIFY(book.insertContact(contact(u"000001"_s)).ok);

        // The share drops: the save says so in Japanese first, with the engine's text as a detail.
        share.drop();
        const DataResult refused = book.updateContact(contact(u"000001"_s, u"変更後"_s));
        QVERIFY(!refused.ok);
        QVERIFY2(refused.message.startsWith(u"連絡先の保存に失敗しました。"_s), qPrintable(refused.message));
        // The reason on the first line is the one for a lost file.
        QVERIFY2(refused.message.section(u'\n', 0, 0).contains(DataFailure::reason(DataFailure::Kind::FileLost)),
                 qPrintable(refused.message));
        // While the share is away even the read of the saved contact fails.
        QVERIFY(!book.contactByCode(u"000001"_s));
        QVERIFY2(!module.lastError().isEmpty(), "a read while the share is away reports it");

        // It comes back: the handles the module held are stale, yet the same save goes through without a
        // restart of the program, and what was saved before is all there.
        share.restore();
        // Once the folder is back, the handles from before the outage are stale, yet the save goes
        // through with no restart.
        const DataResult retried = book.updateContact(contact(u"000001"_s, u"変更後"_s));
        QVERIFY2(retried.ok, qPrintable(retried.message));
        QCOMPARE(book.contactByCode(u"000001"_s)->com1, u"変更後"_s);
        QCOMPARE(book.countContacts(), 1);
        QVERIFY2(module.lastError().isEmpty(), qPrintable(module.lastError()));

        // A read is the first thing after the next outage: it reconnects as well.
        share.drop();
        share.restore();
        QCOMPARE(book.countContacts(), 1);
        QVERIFY2(module.lastError().isEmpty(), qPrintable(module.lastError()));
        module.close(); // before the share's files go
    }

    void serverFailuresSayWhatToDo_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("start");
        QTest::addColumn<DataFailure::Kind>("kind");
        // One port above the test server's has nothing listening. An unknown user is refused at
        // login. The clerk role may log in but has no rights on the tables, so the failure comes
        // at the check of the database, not at connecting.
        QTest::newRow("cannot reach") << u"port"_s << u"サーバーのデータベース「"_s << DataFailure::Kind::Unreachable;
        QTest::newRow("login refused") << u"user"_s << u"サーバーのデータベース「"_s << DataFailure::Kind::LoginRefused;
        QTest::newRow("role lacks rights")
            << u"rights"_s << u"データベースの確認に失敗しました。"_s << DataFailure::Kind::NoRights;
    }
    void serverFailuresSayWhatToDo()
    {
        if (!onServer)
            QSKIP("the server engine's own behaviour");
        QFETCH(QString, change);
        QFETCH(QString, start);
        QFETCH(DataFailure::Kind, kind);
        // Creates the tables so the later open has nothing to create.
        openFresh(); // the tables are there
        module.close();
        DataServer server = database;
        if (change == u"port")
            server.port = database.port + 1;
        else if (change == u"user")
            server.user = u"nosuchclerk"_s;
        else {
            // The role is created only when missing, because it is server-wide and outlives the
            // case's database.
            QVERIFY(behind(u"SELECT 1"_s, u"DO $$ BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'clerk') "
                                          "THEN CREATE ROLE clerk LOGIN; END IF; END $$"_s));
            server.user = u"clerk"_s;
        }
        const OpenResult result = module.openServer(server);
        QVERIFY(!result.ok);
        QVERIFY(!module.isOpen());
        const QString first = result.message.section(u'\n', 0, 0);
        QVERIFY2(first.startsWith(start), qPrintable(result.message));
        // The reason, without saying twice that the server cannot be reached.
        if (kind == DataFailure::Kind::Unreachable)
            QVERIFY2(first.contains(DataFailure::reason(kind).section(u'。', 1)) &&
                         first.count(u"接続できません"_s) == 1,
                     qPrintable(result.message));
        else
            QVERIFY2(first.contains(DataFailure::reason(kind)), qPrintable(result.message));
        // The open did not create tables, so its message must not mention creating (作成).
        QVERIFY2(!first.contains(u"作成"_s), qPrintable(result.message)); // nothing was being created
        QVERIFY2(result.message.section(u'\n', 1).startsWith(u"詳細："_s), qPrintable(result.message));
    }

    void codeTakenMeanwhileMovesToTheNextFree()
    {
        openFresh();
        Database other;
        const OpenResult opened = openOther(other);
        QVERIFY2(opened.ok, qPrintable(opened.message));

        // Both programs propose the same free code; the other one saves first.
        ContactRecord mine = contact(book.nextFreeContactCode(1), u"こちらの会社"_s);
        QCOMPARE(mine.tcode, u"000001"_s);
        QVERIFY(AddressBookStore(other)
                    .insertContact(contact(AddressBookStore(other).nextFreeContactCode(1), u"あちらの会社"_s))
                    .ok);
        QVERIFY(AddressBookStore(other).insertContact(contact(u"000002"_s, u"あちらの会社2"_s)).ok);
        // The other module took 000001 and 000002. insertNewContact moves the record to the next
        // free code and writes that code back into the record: 000003.
        const DataResult saved = book.insertNewContact(mine);
        QVERIFY2(saved.ok, qPrintable(saved.message));
        QCOMPARE(mine.tcode, u"000003"_s);
        QCOMPARE(book.contactByCode(u"000001"_s)->com1, u"あちらの会社"_s);
        QCOMPARE(book.contactByCode(u"000003"_s)->com1, u"こちらの会社"_s);

        ContentRecord content{messages.nextFreeContentCode(1), u"こちら"_s, {}, {}, u"本文"_s};
        QVERIFY(MessageStore(other)
                    .insertContent({MessageStore(other).nextFreeContentCode(1), u"あちら"_s, {}, {}, u"本文"_s})
                    .ok);
        // The same rule for content and template codes: 001 taken by the other gives 002, and 1001
        // gives 1002.
        QVERIFY(messages.insertNewContent(content).ok);
        QCOMPARE(content.ncode, u"002"_s);
        QCOMPARE(messages.contentByCode(u"001"_s)->taitol, u"あちら"_s);
        QCOMPARE(messages.contentByCode(u"002"_s)->taitol, u"こちら"_s);

        TemplateRecord note{messages.nextFreeTemplateCode(u"1"_s), u"1"_s, {}, u"こちら"_s, {}, u"署名"_s};
        QVERIFY(MessageStore(other)
                    .insertTemplate(
                        {MessageStore(other).nextFreeTemplateCode(u"1"_s), u"1"_s, {}, u"あちら"_s, {}, u"署名"_s})
                    .ok);
        QVERIFY(messages.insertNewTemplate(note).ok);
        QCOMPARE(note.code, u"1002"_s);
        QCOMPARE(messages.templateByCode(u"1001"_s)->naiyo, u"あちら"_s);
        QCOMPARE(messages.templateByCode(u"1002"_s)->naiyo, u"こちら"_s);

        // A code that is free is kept as it is.
        ContactRecord free = contact(u"000500"_s);
        // A code nobody holds is saved unchanged.
        QVERIFY(book.insertNewContact(free).ok);
        QCOMPARE(free.tcode, u"000500"_s);
    }

    void twoProgramsWriteAtOnce()
    {
        openFresh();
        constexpr int perProgram = 25;
        struct Outcome
        {
            QStringList codes;
            qint64 run = 0;
            QString failure;
        };
        Outcome outcomes[2];
        // Each thread opens its own Database, since one connection is not shared across threads.
        // It starts a send run of 25 recipients, then repeatedly saves a new contact and records a
        // send, stopping at its first failure.
        const auto program = [&](int which) {
            Outcome &out = outcomes[which];
            Database own;
            const OpenResult opened = openOther(own);
            if (!opened.ok) {
                out.failure = opened.message;
                return;
            }
            const QString name = u"PC%1"_s.arg(which);
            SendRunRecord run;
            run.host = name;
            run.title = name;
            QStringList recipients;
            for (int i = 0; i < perProgram; ++i)
                recipients << u"%1"_s.arg(i + 1, 6, 10, QChar(u'0'));
            if (const DataResult created = SendJournal(own).createSendRun(run, recipients); !created.ok) {
                out.failure = created.message;
                return;
            }
            out.run = run.id;
            for (int i = 0; i < perProgram; ++i) {
                ContactRecord c = contact(AddressBookStore(own).nextFreeContactCode(1), name);
                // The code may move on insert when the other thread took it, so the code kept is
                // the one written back into c.
                if (const DataResult saved = AddressBookStore(own).insertNewContact(c); !saved.ok) {
                    out.failure = saved.message;
                    return;
                }
                out.codes << c.tcode;
                // Both threads use the same Daytimes, so the history also gets ties between
                // programs.
                HistoryRecord h = historyRow(u"20240101%1"_s.arg(i, 4, 10, QChar(u'0')), name);
                if (const DataResult sent = SendJournal(own).recordSent(run.id, i + 1, h); !sent.ok) {
                    out.failure = sent.message;
                    return;
                }
            }
        };
        std::thread first(program, 0);
        std::thread second(program, 1);
        first.join();
        second.join();
        for (const Outcome &out : outcomes)
            QVERIFY2(out.failure.isEmpty(), qPrintable(out.failure));

        // Every contact kept its own code and the code each program was told is the one it holds.
        QSet<QString> all;
        for (int which = 0; which < 2; ++which) {
            for (const QString &code : outcomes[which].codes) {
                all.insert(code);
                // Each code read back has the name of the thread that was told that code.
                QCOMPARE(book.contactByCode(code)->com1, u"PC%1"_s.arg(which));
            }
        }
        QCOMPARE(all.size(), 2 * perProgram);
        QCOMPARE(book.countContacts(), 2 * perProgram);
        // All history records arrived; each run's journal holds its own recipients only.
        QCOMPARE(int(history.historyNewestFirst().size()), 2 * perProgram);
        QVERIFY(outcomes[0].run != outcomes[1].run);
        for (const Outcome &out : outcomes) {
            // Every recipient of each run ends as sent and none as still to send.
            QCOMPARE(journal.countRecipientsInState(out.run, QString::fromLatin1(SendJournalEntry::Sent)), perProgram);
            QCOMPARE(journal.countRecipientsInState(out.run, QString::fromLatin1(SendJournalEntry::ToSend)), 0);
        }
        // The runs were never closed, so each host's unfinished run is its own.
        QCOMPARE(journal.unfinishedSendRun(u"PC0"_s, QString())->id, outcomes[0].run);
        QCOMPARE(journal.unfinishedSendRun(u"PC1"_s, QString())->id, outcomes[1].run);
    }

    // Two users of one terminal server: one host name, one book, each user's runs their own.
    void runsBelongToTheirUser()
    {
        openFresh();
        Database other;
        const OpenResult opened = openOther(other);
        QVERIFY2(opened.ok, qPrintable(opened.message));
        // Returns the run's id, or 0 when creating it fails.
        const auto start = [](Database &by, const QString &user) {
            SendRunRecord run;
            run.host = u"TS01"_s;
            run.user = user;
            run.subject = user;
            return SendJournal(by).createSendRun(run, {u"000001"_s}).ok ? run.id : qint64(0);
        };
        const qint64 ofA = start(module, u"tanaka"_s);
        QVERIFY(ofA > 0);
        // Before the second user starts a run, the first user's run is invisible to them on the
        // same host, and looking it up is not an error.
        QVERIFY(!SendJournal(other).unfinishedSendRun(u"TS01"_s, u"suzuki"_s));
        QVERIFY(other.lastError().isEmpty());
        const qint64 ofB = start(other, u"suzuki"_s);
        QVERIFY(ofB > 0);
        const std::optional<SendRunRecord> seenByA = journal.unfinishedSendRun(u"TS01"_s, u"tanaka"_s);
        QVERIFY(seenByA);
        QCOMPARE(seenByA->id, ofA);
        QCOMPARE(seenByA->user, u"tanaka"_s);
        QCOMPARE(SendJournal(other).unfinishedSendRun(u"TS01"_s, u"suzuki"_s)->id, ofB);
        // Another host name sees neither user's run.
        QVERIFY(!SendJournal(other).unfinishedSendRun(u"TS02"_s, u"suzuki"_s));

        // A run kept before runs had a user is its computer's, whoever signs in.
        QVERIFY(journal.closeSendRun(ofA).ok && SendJournal(other).closeSendRun(ofB).ok);
        const qint64 older = start(module, QString());
        // OSUser set to NULL, as a run kept before runs had a user has it. Such a run is
        // unfinished for every user of its host.
        QVERIFY(behind(u"UPDATE SendRun SET OSUser = NULL WHERE RunId = %1"_s.arg(older)));
        QCOMPARE(journal.unfinishedSendRun(u"TS01"_s, u"tanaka"_s)->id, older);
        QCOMPARE(SendJournal(other).unfinishedSendRun(u"TS01"_s, u"suzuki"_s)->id, older);
    }

    // Two senders on one run: every recipient is claimed by exactly one of them, whether alone or in
    // the commit of the last one's record.
    void twoSendersClaimEachRecipientOnce()
    {
        openFresh();
        constexpr int recipients = 60;
        QStringList codes;
        for (int i = 1; i <= recipients; ++i)
            codes << u"%1"_s.arg(i, 6, 10, QChar(u'0'));
        SendRunRecord run;
        run.host = u"TS01"_s;
        QVERIFY(journal.createSendRun(run, codes).ok);
        struct Sender
        {
            QList<int> seqs;
            QString failure;
        };
        Sender senders[2];
        QSemaphore ready;
        // Each sender claims recipients in a loop until none are left. A claimed entry must be in
        // the Sending state, and every claimed seq is kept for the check of duplicates.
        const auto send = [&](int which) {
            Sender &out = senders[which];
            Database own;
            if (const OpenResult opened = openOther(own); !opened.ok) {
                out.failure = opened.message;
                // Released on failure too, so the other thread's wait for two releases can still
                // end.
                ready.release();
                return;
            }
            // A barrier: each releases one and waits for two. Giving both back lets the second
            // thread pass the same wait.
            ready.release();
            ready.acquire(2); // both open before either claims
            ready.release(2);
            std::optional<SendJournalEntry> next = SendJournal(own).claimNextRecipient(run.id);
            while (next) {
                if (next->state != QString::fromLatin1(SendJournalEntry::Sending)) {
                    out.failure = u"claimed in state "_s + next->state;
                    return;
                }
                out.seqs << next->seq;
                // Fourteen digits; historyRow reads only the first twelve. The body is the
                // recipient's code.
                const HistoryRecord record = historyRow(u"20240101000000"_s, next->code);
                std::optional<SendJournalEntry> claimed;
                // Every other one claims its next in the record's commit, as a run without a pace does.
                const DataResult sent =
                    SendJournal(own).recordSent(run.id, next->seq, record, next->seq % 2 ? &claimed : nullptr);
                if (!sent.ok) {
                    out.failure = sent.message;
                    return;
                }
                // The hand-over of a message takes a while; the other sender claims meanwhile.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                // An empty optional from either path ends the loop.
                next = next->seq % 2 ? claimed : SendJournal(own).claimNextRecipient(run.id);
            }
            if (!own.lastError().isEmpty())
                out.failure = own.lastError();
        };
        std::thread first(send, 0);
        std::thread second(send, 1);
        first.join();
        second.join();
        for (const Sender &out : senders)
            QVERIFY2(out.failure.isEmpty(), qPrintable(out.failure));
        QSet<int> all;
        for (const Sender &out : senders) {
            for (const int seq : out.seqs) {
                // A seq in both senders' lists means one recipient was claimed twice.
                QVERIFY2(!all.contains(seq), qPrintable(u"recipient %1 claimed twice"_s.arg(seq)));
                all.insert(seq);
            }
        }
        QCOMPARE(all.size(), recipients);
        // Both senders must have claimed something, or the run never overlapped.
        QVERIFY(!senders[0].seqs.isEmpty() && !senders[1].seqs.isEmpty());
        QCOMPARE(journal.countRecipientsInState(run.id, QString::fromLatin1(SendJournalEntry::Sent)), recipients);
        QCOMPARE(int(history.historyNewestFirst().size()), recipients);
        // Nothing is left to claim and all 60 history records arrived.
        QVERIFY(!journal.claimNextRecipient(run.id));
        QVERIFY(module.lastError().isEmpty());
    }

    void serverAnswersAsTheFileDoes()
    {
        if (!onServer)
            QSKIP("compares the server engine with the file");
        openFresh();
        Database file;
        // A file database in the case's folder, next to the server one, fed the same rows so the
        // two engines' answers can be compared.
        QVERIFY(file.open(dir.path(), JournalMode::Wal).ok);
        // Orders and matches where collations and case rules could differ: ASCII case, full-width
        // letters, kana, symbols, empty and missing groups.
        const QStringList names{u"abc商事"_s, u"ABC物産"_s, u"Ａｂｃ工業"_s, u"aBc"_s,   u"カブシキ"_s, u"ｶﾌﾞｼｷ"_s,
                                u"100%"_s,    u"a_c"_s,     u"Back\\"_s,     u"ß商会"_s, u"é社"_s,      u"Z社"_s};
        const QStringList groups{u"01"_s, QString(), u"1"_s, u"01"_s, u"a"_s, u"A"_s};
        for (int i = 0; i < names.size(); ++i) {
            // Codes fall from 001000 in steps of 7: i of 1 gives 000993. Groups cycle through the
            // six values by i mod 6.
            ContactRecord c = contact(u"%1"_s.arg(1000 - i * 7, 6, 10, QChar(u'0')), names[i], u"ﾖﾐ"_s + names[i],
                                      groups[i % groups.size()]);
            // teams is zero-based, so odd i join team 3, the number contactsInTeam(3) uses.
            c.teams[2] = i % 2;
            QVERIFY(book.insertContact(c).ok);
            QVERIFY(AddressBookStore(file).insertContact(c).ok);
        }
        for (Database *m : {&module, &file}) {
            // A code that is not all digits, present on both, which the free-code search must pass
            // over alike.
            QVERIFY(AddressBookStore(*m).insertContact(contact(u"00012x"_s, u"x"_s)).ok);
            QVERIFY(PostalCodeStore(*m)
                        .replacePostalData({{u"1000001"_s, u"東京都"_s, u"千代田区"_s, u"Abc"_s, {}, {}},
                                            {u"1000001"_s, u"東京都"_s, u"千代田区"_s, u"abc"_s, {}, {}},
                                            {u"0600000"_s, u"北海道"_s, u"札幌市"_s, u"ABC"_s, {}, {}}})
                        .ok);
            // Each template's code comes from the current number of categories. If an engine
            // merged b and B into one category, the next code would repeat an earlier one and the
            // unique CO index would refuse the insert.
            for (const QString &ku : {u"b"_s, u"B"_s, u"a"_s, u"Ａ"_s, u""_s})
                QVERIFY(
                    MessageStore(*m)
                        .insertTemplate({u"0"_s + QString::number(MessageStore(*m).templateCategories().size() + 100),
                                         u"0"_s,
                                         ku,
                                         u"名"_s,
                                         {},
                                         {}})
                        .ok);
            // Two rows share a Daytime and a third is older, so both the tie and the plain order
            // are compared.
            for (const QString &day : {u"202401010900"_s, u"202401010900"_s, u"202312312359"_s})
                QVERIFY(HistoryStore(*m).insertHistory(historyRow(day, u"Memo本文"_s)).ok);
        }
        const auto lines = [](const std::vector<ContactBrief> &rows) {
            QStringList out;
            for (const auto &r : rows)
                out << r.tcode + u'|' + r.com1 + u'|' + r.group;
            return out;
        };
        QCOMPARE(lines(book.contactLines()), lines(AddressBookStore(file).contactLines()));
        QCOMPARE(lines(book.contactsWithoutGroup()), lines(AddressBookStore(file).contactsWithoutGroup()));
        QCOMPARE(lines(book.contactsInTeam(3)), lines(AddressBookStore(file).contactsInTeam(3)));
        QCOMPARE(lines(book.contactLinesAfter(u"000950"_s, 3)),
                 lines(AddressBookStore(file).contactLinesAfter(u"000950"_s, 3)));
        // Search pieces where case, width, wildcards, ß and accents could make the engines differ
        // must find the same rows in the same order.
        for (const QString &piece : {u"abc"_s, u"ABC"_s, u"Ａｂｃ"_s, u"ａｂｃ"_s, u"%"_s, u"_"_s, u"\\"_s, u"ss"_s,
                                     u"ß"_s, u"É"_s, u"ｶﾌﾞｼｷ"_s, u"ﾖﾐa"_s, u"c商"_s, u"z"_s})
            QCOMPARE(lines(book.searchContacts(piece)), lines(AddressBookStore(file).searchContacts(piece)));
        QStringList serverOrder, fileOrder;
        QVERIFY(book.forEachContact(true, [&](const ContactRecord &c) { serverOrder << c.tcode; }));
        QVERIFY(AddressBookStore(file).forEachContact(true, [&](const ContactRecord &c) { fileOrder << c.tcode; }));
        QCOMPARE(serverOrder, fileOrder);
        QCOMPARE(book.nextFreeContactCode(1), AddressBookStore(file).nextFreeContactCode(1));
        QCOMPARE(book.nextFreeContactCode(930), AddressBookStore(file).nextFreeContactCode(930));
        QCOMPARE(messages.templateCategories(), MessageStore(file).templateCategories());
        const auto postal = [](const std::vector<PostalRecord> &rows) {
            QStringList out;
            for (const auto &r : rows)
                out << r.zip + r.add3;
            return out;
        };
        QCOMPARE(postal(postalCodes.postalSearch(u"abc"_s)), postal(PostalCodeStore(file).postalSearch(u"abc"_s)));
        QCOMPARE(postal(postalCodes.postalByZip(u"1000001"_s)),
                 postal(PostalCodeStore(file).postalByZip(u"1000001"_s)));
        QCOMPARE(daytimesOf(history.historyNewestFirst()), daytimesOf(HistoryStore(file).historyNewestFirst()));
        for (const QString &piece : {u"memo"_s, u"Memo"_s, u"Memo本文"_s, u"mo"_s, u"MEMO"_s})
            QCOMPARE(history.historyIdsWithBody(piece).size(), HistoryStore(file).historyIdsWithBody(piece).size());
        // On the server, 3 is checked directly, so equal but wrong counts on both engines would
        // still fail.
        QCOMPARE(history.historyIdsWithBody(u"Memo本"_s).size(), size_t(3));
    }

    void siblingAddressTable()
    {
        const QString path = dir.filePath(u"ADDRESSDB.sqlite"_s);
        {
            RawConnection raw(path);
            // Rows are inserted out of NO order, in a file of the sibling program's layout.
            QVERIFY(raw.exec(
                "CREATE TABLE ADresu (NO INTEGER, com TEXT, UB TEXT, ADDR TEXT, TEL TEXT, FAX TEXT, "
                "Furi TEXT, TANA TEXT, TANB TEXT, KTEL TEXT, MailA TEXT);"
                "INSERT INTO ADresu VALUES (2, '乙商会', '5300001', '大阪府', '06', '', 'ｵﾂ', '乙', '', '', 'b@x.jp');"
                "INSERT INTO ADresu VALUES (1, '甲商事', '1000001', '東京都', '03', '', 'ｺｳ', '甲', '', '', "
                "'a@x.jp');"));
        }
        const QByteArray before = readAll(path);
        SiblingAddressBook sibling;
        const OpenResult opened = sibling.openSibling(path);
        QVERIFY2(opened.ok, qPrintable(opened.message));
        const auto rows = sibling.siblingAddresses();
        QCOMPARE(rows.size(), size_t(2));
        // Rows come back ordered by NO: 1 before 2.
        QCOMPARE(rows[0].no, u"1"_s);
        QCOMPARE(rows[0].com, u"甲商事"_s);
        QCOMPARE(rows[1].maila, u"b@x.jp"_s);
        sibling.closeSibling();
        // Reading the sibling's file leaves its bytes unchanged.
        QCOMPARE(readAll(path), before);

        const QString other = dir.filePath(u"other.sqlite"_s);
        {
            RawConnection raw(other);
            QVERIFY(raw.exec("CREATE TABLE something (x)"));
        }
        // A file without the ADresu table is refused, and so is a missing file; afterwards nothing
        // is listed and the reason is kept.
        QVERIFY(!sibling.openSibling(other).ok);
        QVERIFY(!sibling.openSibling(dir.filePath(u"missing.sqlite"_s)).ok);
        QVERIFY(sibling.siblingAddresses().empty());
        QVERIFY(!sibling.lastError().isEmpty());
    }
};

// Builds main with a QCoreApplication only, since none of these cases needs widgets.
QTEST_GUILESS_MAIN(TestDatabase)
#include "tst_Database.moc"
