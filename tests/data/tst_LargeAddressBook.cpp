// The parts that keep a large address book quick: the name search through the trigram index gives the
// rows of the plain LIKE scan, the next free code comes from the block counts, both stay right after
// every kind of write, and an older file gets them when it is opened.
#include "AddressBookStore.h"
#include "DataReset.h"
#include "Database.h"
#include "SendJournal.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <atomic>
#include <set>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// Opens its own SQLite connection to the module's file, beside the module's connection, so tests
// can write rows that bypass AddressBookStore and read back tables the module keeps. In WAL mode
// each side sees what the other has committed.
class RawConnection
{
public:
    explicit RawConnection(const QString &path)
    {
        // If the open fails, the handle is closed and set to null, so later calls run against no
        // connection.
        if (sqlite3_open(QFile::encodeName(path).constData(), &handle) != SQLITE_OK) {
            sqlite3_close(handle);
            handle = nullptr;
        }
    }
    // sqlite3_close accepts a null handle, so a failed open needs no separate check here.
    ~RawConnection() { sqlite3_close(handle); }
    bool exec(const QString &sql)
    {
        char *error = nullptr;
        // sqlite3_exec runs every statement in the text in turn. This lets one call hold a whole
        // BEGIN ... COMMIT import or several DROP statements.
        const int rc = sqlite3_exec(handle, sql.toUtf8().constData(), nullptr, nullptr, &error);
        if (rc != SQLITE_OK)
            qWarning("sql failed: %s: %s", qPrintable(sql), error ? error : "");
        sqlite3_free(error);
        return rc == SQLITE_OK;
    }
    // One column of a statement with one optional text parameter.
    QStringList column(const QString &sql, const QString &parameter = QString())
    {
        // Returns one entry per result row, from column 0 only.
        QStringList values;
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(handle, sql.toUtf8().constData(), -1, &statement, nullptr) != SQLITE_OK)
            return {u"<error>"_s};
        const QByteArray bound = parameter.toUtf8();
        // A null parameter binds nothing, which lets statements without a placeholder use the same
        // method. An empty but non-null string is still bound.
        if (!parameter.isNull())
            sqlite3_bind_text(statement, 1, bound.constData(), int(bound.size()), SQLITE_TRANSIENT);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, 0));
            // SQL NULL becomes "<null>", so it stays distinct from an empty text value.
            values << (text ? QString::fromUtf8(text) : u"<null>"_s);
        }
        sqlite3_finalize(statement);
        return values;
    }
    sqlite3 *handle = nullptr;
};

// Builds a contact with only code, company and reading set. Every other field keeps
// ContactRecord's defaults.
ContactRecord contact(const QString &code, const QString &com1, const QString &yomi = {})
{
    ContactRecord c;
    c.tcode = code;
    c.com1 = com1;
    c.yomi = yomi;
    return c;
}

// Keeps the codes in the order the search returned them, so comparisons also check the ordering.
QStringList codesOf(const std::vector<ContactBrief> &rows)
{
    QStringList codes;
    for (const auto &r : rows)
        codes << r.tcode;
    return codes;
}

// Pads a number to the six-digit code form, e.g. 42 gives "000042".
QString code(int n)
{
    return QString::number(n).rightJustified(6, u'0');
}

// The pattern of the plain scan: the text anywhere, %, _ and \ literal.
QString likePattern(const QString &text)
{
    // Each %, _ or backslash gets a backslash before it, matching ESCAPE '\' in scanSql. For
    // example, "5%O" becomes "%5\%O%".
    QString escaped;
    for (const QChar c : text) {
        if (c == u'%' || c == u'_' || c == u'\\')
            escaped += u'\\';
        escaped += c;
    }
    return u'%' + escaped + u'%';
}

// A missing company or reading reads as empty text: a row without a reading is still found by its name.
const QString scanSql =
    u"SELECT Tcode FROM ADRESS WHERE coalesce(Com1, '') || coalesce(Yomi, '') LIKE ? ESCAPE '\\' ORDER BY Tcode"_s;

} // namespace

// Each test starts from a new database file. It checks the store's indexed answers against values
// recomputed directly from the ADRESS table.
class TestLargeAddressBook : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    Database module;
    AddressBookStore addressBook{module};
    SendJournal sendJournal{module};

    // Path of the module's database file inside the temporary directory, which is shared by every
    // test.
    QString dbPath() const { return dir.filePath(databaseFileName()); }

    void openModule()
    {
        // Opened in WAL mode, so RawConnection can read and write the file while the module holds
        // it open.
        const OpenResult opened = module.open(dir.path(), Database::JournalMode::Wal);
        QVERIFY2(opened.ok, qPrintable(opened.message));
    }

    // The counts the triggers keep, against a count made afresh from the table.
    void verifyBlockCounts()
    {
        // Blocks are code / 1000, so "001234" counts in block 1. Only six-digit numeric codes
        // other than "000000" count. Blocks with zero use are left out of both lists, so they
        // compare equal.
        RawConnection raw(dbPath());
        const QStringList kept = raw.column(u"SELECT block || ':' || used FROM ADRESS_CODEBLOCK WHERE used > 0 "
                                            "ORDER BY block"_s);
        const QStringList fresh =
            raw.column(u"SELECT (CAST(Tcode AS INTEGER) / 1000) || ':' || count(*) FROM ADRESS WHERE Tcode GLOB "
                       "'[0-9][0-9][0-9][0-9][0-9][0-9]' AND Tcode <> '000000' GROUP BY CAST(Tcode AS INTEGER) / 1000 "
                       "ORDER BY CAST(Tcode AS INTEGER) / 1000"_s);
        QCOMPARE(kept, fresh);
    }

    // Every piece: the module's answer equals the scan's.
    void verifySearches(const QStringList &pieces)
    {
        // Each piece is compared against the plain LIKE scan over company plus reading, in code
        // order. The scan is the reference the trigram search must reproduce.
        RawConnection raw(dbPath());
        for (const QString &piece : pieces) {
            const QStringList expected = raw.column(scanSql, likePattern(piece));
            QCOMPARE(codesOf(addressBook.searchContacts(piece)), expected);
        }
    }

private slots:
    void init()
    {
        QVERIFY(dir.isValid());
        // The database and its WAL and shared-memory side files are deleted, so opening creates a
        // new schema with no rows from earlier tests.
        QFile::remove(dbPath());
        QFile::remove(dbPath() + u"-wal"_s);
        QFile::remove(dbPath() + u"-shm"_s);
        openModule();
    }
    // Closing here releases the file, so the next init can delete it.
    void cleanup() { module.close(); }

    void sqliteHasTrigramIndex()
    {
        // The name index must exist on a fresh file before any row is written.
        QVERIFY(addressBook.hasNameIndex());
        QVERIFY(addressBook.insertContact(contact(u"000001"_s, u"ABCdef"_s)).ok);
        RawConnection raw(dbPath());
        // Queries the index table directly: "cde" matches the stored "ABCdef" although the case
        // differs. That means the trigram index folds ASCII case, as LIKE does.
        QCOMPARE(raw.column(u"SELECT rowid FROM ADRESS_NAME WHERE ADRESS_NAME MATCH '\"cde\"'"_s).size(), 1);
    }

    void searchSameAsScan_data()
    {
        QTest::addColumn<QString>("piece");
        QTest::addColumn<QStringList>("expected");
        const auto row = [](const char *name, const QString &piece, const QStringList &expected) {
            QTest::newRow(name) << piece << expected;
        };
        // Pieces of one or two characters are shorter than a trigram, yet must still match exactly
        // what the scan finds.
        row("one character", u"商"_s, {u"000001"_s, u"000003"_s});
        row("two characters", u"商事"_s, {u"000001"_s, u"000003"_s});
        row("three characters of the reading", u"ﾔﾏﾀﾞ"_s, {u"000001"_s});
        // The piece crosses the boundary from company into reading, so the search must treat the
        // two as one joined text.
        row("across name and reading", u"商事ﾔﾏ"_s, {u"000001"_s});
        row("half-width kana with voiced mark", u"ｶﾞｲｼｬ"_s, {u"000002"_s});
        row("full-width kana is another letter", u"ガイシャ"_s, {u"000006"_s});
        row("literal percent", u"50%OFF"_s, {u"000004"_s});
        // "50%OFF" does not contain "5%O" literally, so an escaped percent must not act as a
        // wildcard.
        row("percent is no wildcard", u"5%O"_s, {});
        row("literal underscore", u"A_B"_s, {u"000005"_s});
        // Only 000008 contains "AxB" itself; "A_B" in 000005 must not match as if _ were a
        // wildcard.
        row("underscore is no wildcard", u"AxB"_s, {u"000008"_s});
        row("literal backslash", u"C\\D"_s, {u"000005"_s});
        row("ASCII case folds as in LIKE", u"abc"_s, {u"000005"_s, u"000008"_s});
        row("full-width letters do not fold", u"ＡＢＣ"_s, {u"000007"_s});
        // Neither LIKE nor the index folds full-width letters, so this finds nothing, while "ＡＢＣ"
        // finds only its own row.
        row("full-width lower case is another letter", u"ａｂｃ"_s, {});
        row("double quote", u"\"Q\""_s, {u"000009"_s});
        // Characters outside the basic plane take two UTF-16 units; matching must count them as
        // single characters.
        row("character outside the basic plane", u"𠮷野家"_s, {u"000010"_s});
        row("two characters, one outside the basic plane", u"𠮷野"_s, {u"000010"_s});
        row("no match", u"存在しない会社"_s, {});
    }
    void searchSameAsScan()
    {
        QFETCH(QString, piece);
        QFETCH(QStringList, expected);
        const std::vector<ContactRecord> book{
            contact(u"000001"_s, u"山田商事"_s, u"ﾔﾏﾀﾞｼｮｳｼﾞ"_s),
            contact(u"000002"_s, u"株式会社"_s, u"ｶﾌﾞｼｷｶﾞｲｼｬ"_s),
            contact(u"000003"_s, u"商事"_s),
            contact(u"000004"_s, u"50%OFF"_s, u""_s),
            contact(u"000005"_s, u"ABC A_B C\\D"_s),
            contact(u"000006"_s, u"カブシキガイシャ"_s),
            contact(u"000007"_s, u"ＡＢＣ"_s),
            contact(u"000008"_s, u"xyz AxB abc"_s),
            contact(u"000009"_s, u"\"Q\" 社"_s),
            contact(u"000010"_s, u"𠮷野家"_s),
        };
        for (const ContactRecord &c : book)
            QVERIFY(addressBook.insertContact(c).ok);
        // The fixed expected codes are checked first, then the same piece against a live scan of
        // the same rows.
        QCOMPARE(codesOf(addressBook.searchContacts(piece)), expected);
        verifySearches({piece});
    }

    // The index follows every write: insert, update, delete, a bulk import in one transaction, a change
    // of code, and emptying the book.
    void indexKeptAfterWrites()
    {
        QVERIFY(addressBook.insertContact(contact(u"000001"_s, u"青空商会"_s, u"ｱｵｿﾞﾗ"_s)).ok);
        QVERIFY(addressBook.insertContact(contact(u"000002"_s, u"夕焼物産"_s, u"ﾕｳﾔｹ"_s)).ok);
        // The pieces cover old and new names and readings, plus joins across company and reading
        // such as "商会ｱ". Each write below is followed by a check of all of them.
        const QStringList pieces{u"青空商"_s, u"ｱｵｿﾞﾗ"_s, u"夕焼物"_s,   u"ﾕｳﾔｹ"_s, u"星空商会"_s,
                                 u"ﾎｼｿﾞﾗ"_s,  u"商会ｱ"_s, u"取込会社"_s, u"空商"_s};
        verifySearches(pieces);
        QCOMPARE(codesOf(addressBook.searchContacts(u"青空商"_s)), QStringList{u"000001"_s});

        ContactRecord renamed = contact(u"000001"_s, u"星空商会"_s, u"ﾎｼｿﾞﾗ"_s);
        QVERIFY(addressBook.updateContact(renamed).ok);
        // After the rename, the old name must be gone from the index and the new one present.
        QCOMPARE(codesOf(addressBook.searchContacts(u"青空商"_s)), QStringList());
        QCOMPARE(codesOf(addressBook.searchContacts(u"星空商会"_s)), QStringList{u"000001"_s});
        verifySearches(pieces);

        QVERIFY(addressBook.setContactGroup(u"000001"_s, u"03"_s).ok); // no name change: the index keeps its row
        QCOMPARE(codesOf(addressBook.searchContacts(u"ﾎｼｿﾞﾗ"_s)), QStringList{u"000001"_s});

        // A single delete must remove the row's index entries.
        QVERIFY(addressBook.deleteContact(u"000002"_s).ok);
        QCOMPARE(codesOf(addressBook.searchContacts(u"夕焼物"_s)), QStringList());
        verifySearches(pieces);

        {
            // An import writes many rows in one transaction, some of them with no reading at all.
            RawConnection raw(dbPath());
            // Codes 10 to 2009 give 2000 rows. Odd i gets a NULL reading and even i gets one.
            QVERIFY(raw.exec(u"BEGIN; WITH RECURSIVE n(i) AS (SELECT 10 UNION ALL SELECT i + 1 FROM n WHERE i < 2009) "
                             "INSERT INTO ADRESS (Tcode, Com1, Yomi) SELECT printf('%06d', i), '取込会社' || i, "
                             "CASE WHEN i % 2 THEN NULL ELSE 'ﾄﾘｺﾐ' END FROM n; COMMIT"_s));
            // Changing a code through plain SQL must move the index entry and the block counts
            // along with the row.
            QVERIFY(raw.exec(u"UPDATE ADRESS SET Tcode = '009999' WHERE Tcode = '000011'"_s));
        }
        // As in the scan, a row without a reading is found by its name.
        QCOMPARE(addressBook.searchContacts(u"取込会社"_s).size(), size_t(2000));
        // Codes 000110 to 000119 and 001100 to 001199 match, and so does the renamed 009999. Of
        // these, 000110 sorts first.
        QCOMPARE(codesOf(addressBook.searchContacts(u"取込会社11"_s)).first(), u"000110"_s);
        // "社1" is shorter than a trigram and matches a large share of the imported rows.
        verifySearches(pieces + QStringList{u"取込会社11"_s, u"ﾄﾘｺﾐ"_s, u"社11"_s, u"社1"_s});
        verifyBlockCounts();

        const int before = addressBook.countContacts();
        const DataResult emptied = addressBook.deleteAllContacts();
        QVERIFY(emptied.ok);
        // The number of deleted rows reported must equal the count taken just before.
        QCOMPARE(emptied.rows, before);
        QCOMPARE(addressBook.searchContacts(u"取込会社"_s).size(), size_t(0));
        verifyBlockCounts();
        // Emptying the book sets its delete trigger aside for a moment only: single deletes keep the index.
        QVERIFY(addressBook.insertContact(contact(u"000001"_s, u"取込会社1"_s)).ok);
        QVERIFY(addressBook.insertContact(contact(u"000002"_s, u"取込会社2"_s)).ok);
        QVERIFY(addressBook.deleteContact(u"000002"_s).ok);
        QCOMPARE(codesOf(addressBook.searchContacts(u"取込会社"_s)), QStringList{u"000001"_s});
        // After 000002 is deleted, its code is the first free one from 1 again.
        QCOMPARE(addressBook.nextFreeContactCode(1), u"000002"_s);
        verifyBlockCounts();
        // resetData must leave both the index and the block counts empty as well.
        QVERIFY(resetData(module).ok);
        QCOMPARE(addressBook.searchContacts(u"取込会社"_s).size(), size_t(0));
        verifyBlockCounts();
    }

    // A bulk import may set the index triggers aside and rebuild: whichever way it goes, the index and
    // the counts match the table afterwards, and the triggers are back for the next single write.
    void importKeepsIndexAndCounts_data()
    {
        QTest::addColumn<int>("existing");
        QTest::addColumn<int>("imported");
        QTest::addColumn<bool>("deleteFirst");
        // Existing codes run 1 to existing and imported codes run 200 to 199 + imported. With 300
        // and 1500 the ranges overlap at 200 to 300. With deleteFirst set, only the imported rows
        // remain.
        QTest::newRow("replacing the book") << 300 << 1500 << true;
        QTest::newRow("a few rows beside a large book: row by row") << 3000 << 20 << false;
        QTest::newRow("many rows beside a small book: rebuilt") << 300 << 2500 << false;
    }
    void importKeepsIndexAndCounts()
    {
        QFETCH(int, existing);
        QFETCH(int, imported);
        QFETCH(bool, deleteFirst);
        // Codes and names here follow the same pattern as the import below: "既存会社n" with the
        // reading "ｷｿﾞﾝ".
        for (int i = 1; i <= existing; ++i)
            QVERIFY(addressBook
                        .insertContact(
                            contact(QString::number(i).rightJustified(6, u'0'), u"既存会社%1"_s.arg(i), u"ｷｿﾞﾝ"_s))
                        .ok);
        // The callback fills one record per call and returns false once imported records have been
        // produced, which ends the import.
        int next = 0;
        // Codes from 200 on: some overwrite contacts that are there.
        const DataResult written = addressBook.importContacts(
            [&](ContactRecord &out) {
                if (next == imported)
                    return false;
                ++next;
                out = contact(QString::number(199 + next).rightJustified(6, u'0'), u"取込会社%1"_s.arg(next),
                              next % 2 ? u"ﾄﾘｺﾐ"_s : QString());
                return true;
            },
            deleteFirst);
        QVERIFY2(written.ok, qPrintable(written.message));
        // Overwritten codes count as written rows, so the total equals the number of records
        // supplied.
        QCOMPARE(written.rows, imported);
        verifySearches({u"取込会社"_s, u"既存会社"_s, u"ｷｿﾞﾝ"_s, u"ﾄﾘｺﾐ"_s, u"社12"_s, u"取込会社1"_s});
        verifyBlockCounts();
        // A single insert and delete after the import must keep the index, so any triggers the
        // import set aside must be back in place.
        QVERIFY(addressBook.insertContact(contact(u"999000"_s, u"後から会社"_s, u"ｱﾄ"_s)).ok);
        QCOMPARE(codesOf(addressBook.searchContacts(u"後から会社"_s)), QStringList{u"999000"_s});
        QVERIFY(addressBook.deleteContact(u"000200"_s).ok);
        verifySearches({u"取込会社1"_s});
        verifyBlockCounts();
    }

    void nextFreeCodeFromBlocks_data()
    {
        // Each range "a-b" inserts every code from a to b. An empty string inserts nothing.
        QTest::addColumn<QString>("codes"); // ranges "a-b" and single codes, comma separated
        QTest::addColumn<int>("start");
        QTest::newRow("empty book") << u""_s << 0;
        QTest::newRow("start itself free") << u"1-5"_s << 7;
        QTest::newRow("first block full") << u"1-999"_s << 1;
        // With codes 1-3999 used and start 5, the answer is 4000. Blocks 0 to 3 are full, so the
        // first gap lies in a later block.
        QTest::newRow("start in a full block, gap blocks later") << u"1-3999,4001"_s << 5;
        QTest::newRow("gap at a block's first code") << u"1-2999,3001-3999"_s << 2;
        QTest::newRow("gap at a block's last code") << u"1-1998,2000-2500"_s << 1;
        // Code 0 is stored but the counts leave it out. With 1-999 and 1001 used, the answer from
        // 1 is 1000.
        QTest::newRow("code 000000 counts for nothing") << u"0-999,1001"_s << 1;
        QTest::newRow("odd codes among the numbers") << u"1-1500"_s << 1000;
        QTest::newRow("start above the last block's codes") << u"998000-999998"_s << 998000;
        // Every code from 995000 to 999999 is taken, so no code is free and the expected text
        // stays empty.
        QTest::newRow("book full to the top") << u"995000-999999"_s << 995000;
        QTest::newRow("start 999999 taken") << u"999999"_s << 999999;
        // A start above 999999 skips the reference loop, so the expected answer is empty.
        QTest::newRow("start above the range") << u"1-3"_s << 1000000;
    }
    void nextFreeCodeFromBlocks()
    {
        QFETCH(QString, codes);
        QFETCH(int, start);
        std::set<int> used;
        {
            RawConnection raw(dbPath());
            QVERIFY(raw.exec(u"BEGIN"_s));
            // All ranges go into one transaction, and used records every code inserted, for the
            // reference answer below.
            for (const QString &part : codes.split(u',', Qt::SkipEmptyParts)) {
                const QStringList ends = part.split(u'-');
                const int low = ends.first().toInt();
                const int high = ends.last().toInt();
                QVERIFY(raw.exec(u"WITH RECURSIVE n(i) AS (SELECT %1 UNION ALL SELECT i + 1 FROM n WHERE i < %2) "
                                 "INSERT INTO ADRESS (Tcode, Com1) SELECT printf('%06d', i), 'c' FROM n"_s.arg(low)
                                     .arg(high)));
                for (int n = low; n <= high; ++n)
                    used.insert(n);
            }
            // Codes that sort among the numbers but are none: they never fill a block.
            QVERIFY(raw.exec(u"INSERT INTO ADRESS (Tcode, Com1) VALUES ('00100x', 'c'), ('0011', 'c'), ('1', 'c')"_s));
            QVERIFY(raw.exec(u"COMMIT"_s));
        }
        QString expected;
        // The reference answer is the first number from max(start, 1) up to 999999 not in used. A
        // start of 0 behaves like 1.
        for (int n = std::max(start, 1); n <= 999999; ++n) {
            if (!used.contains(n)) {
                expected = code(n);
                break;
            }
        }
        QCOMPARE(addressBook.nextFreeContactCode(start), expected);
        verifyBlockCounts();

        // A delete frees its code at once, an insert takes it.
        if (!expected.isEmpty() && start <= 999999 && used.contains(std::max(start, 1))) {
            const QString freed = code(std::max(start, 1));
            QVERIFY(addressBook.deleteContact(freed).ok);
            QCOMPARE(addressBook.nextFreeContactCode(start), freed);
            QVERIFY(addressBook.insertContact(contact(freed, u"c"_s)).ok);
            QCOMPARE(addressBook.nextFreeContactCode(start), expected);
            verifyBlockCounts();
        }
    }

    // A search stopped from another thread ends early with nothing and says so; one left alone runs on.
    void searchStops()
    {
        {
            RawConnection raw(dbPath());
            // Rows 1 to 20000 hold "会社" followed by the number, with the reading "ｶｲｼｬ".
            QVERIFY(raw.exec(
                u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
                "INSERT INTO ADRESS (Tcode, Com1, Yomi) SELECT printf('%06d', i), '会社' || i, 'ｶｲｼｬ' FROM n"_s));
        }
        std::atomic<bool> stop{false};
        // "社1" matches numbers starting with 1: 1, 10 to 19, 100 to 199, 1000 to 1999 and 10000 to
        // 19999, which is 1 + 10 + 100 + 1000 + 10000 = 11111.
        QCOMPARE(addressBook.searchContacts(u"社1"_s, stop).size(), size_t(11111));
        QVERIFY(module.lastError().isEmpty());

        stop = true;
        // With the flag already set, the search returns no rows and the module's last error holds
        // the stop message.
        QVERIFY(addressBook.searchContacts(u"社1"_s, stop).empty());
        QCOMPARE(module.lastError(), u"検索を中止しました"_s);

        // Stopped while it runs: a worker flips the flag once the scan is under way.
        stop = false;
        std::atomic<bool> started{false};
        // The worker sets the flag once started is true. The searches below repeat, up to 200
        // times, until one of them reports a stop through lastError.
        std::thread stopper([&] {
            while (!started.load())
                std::this_thread::yield();
            stop = true;
        });
        started = true;
        std::vector<ContactBrief> found;
        for (int i = 0; i < 200 && module.lastError().isEmpty(); ++i)
            found = addressBook.searchContacts(u"社"_s, stop);
        // Joined before the checks, so the flag has been set and the thread is done.
        stopper.join();
        QVERIFY(found.empty());
        QCOMPARE(module.lastError(), u"検索を中止しました"_s);

        stop = false;
        // Clearing the flag lets the next search finish. "会社2000" matches codes 2000 and 20000,
        // and lastError is empty again.
        QCOMPARE(addressBook.searchContacts(u"会社2000"_s, stop).size(), size_t(2));
        QVERIFY(module.lastError().isEmpty());
    }

    // A team's page is read along its own index of members, right after every kind of write.
    void teamListingAlongItsIndex()
    {
        QStringList expected;
        for (int n = 1; n <= 20; ++n) {
            ContactRecord record = contact(QString::number(n).rightJustified(6, u'0'), u"会社"_s);
            // teams[2] is the membership read back below as team 3 and column ST03. Every fourth
            // code is a member.
            record.teams[2] = n % 4 == 0;
            QVERIFY(addressBook.insertContact(record).ok);
            if (n % 4 == 0)
                expected << record.tcode;
        }
        RawConnection raw(dbPath());
        // The schema holds 20 indexes whose names start with ADRESS_ST.
        QCOMPARE(raw.column(u"SELECT count(*) FROM sqlite_schema WHERE type = 'index' AND name GLOB 'ADRESS_ST*'"_s),
                 QStringList{u"20"_s});
        sqlite3_stmt *statement = nullptr;
        QCOMPARE(sqlite3_prepare_v2(raw.handle,
                                    "EXPLAIN QUERY PLAN SELECT Tcode FROM ADRESS WHERE ST03 = 1 AND Tcode > ? "
                                    "ORDER BY Tcode LIMIT 10",
                                    -1, &statement, nullptr),
                 SQLITE_OK);
        QString plan;
        while (sqlite3_step(statement) == SQLITE_ROW)
            plan += QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 3)));
        sqlite3_finalize(statement);
        QVERIFY2(plan.contains(u"ADRESS_ST03"_s), qPrintable(plan));

        QCOMPARE(codesOf(addressBook.contactsInTeamAfter(3, QString(), 100)), expected);
        QVERIFY(addressBook.setContactTeam(u"000005"_s, 3, true).ok);
        QVERIFY(addressBook.setContactTeam(u"000008"_s, 3, false).ok);
        QVERIFY(addressBook.deleteContact(u"000012"_s).ok);
        // 000005 joined, while 000008 left and 000012 was deleted.
        expected = QStringList{u"000004"_s, u"000005"_s, u"000016"_s, u"000020"_s};
        QCOMPARE(codesOf(addressBook.contactsInTeamAfter(3, QString(), 100)), expected);
        // Paging starts strictly after the given code and stops at the limit: after 000005, one
        // row gives 000016.
        QCOMPARE(codesOf(addressBook.contactsInTeamAfter(3, u"000005"_s, 1)), QStringList{u"000016"_s});
        QVERIFY(addressBook.setTeamAfter(3, 0, u"000010"_s).ok);
        // From the result: setTeamAfter with 0 takes team 3 away from codes after 000010, so only
        // 000004 and 000005 remain members.
        QCOMPARE(codesOf(addressBook.contactsInTeamAfter(3, QString(), 100)), (QStringList{u"000004"_s, u"000005"_s}));
    }

    // A run to a listing takes every contact of it in code order, numbered from 1, in one statement.
    void sendRunOfListing_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("codes");
        using Kind = ContactListing::Kind;
        QTest::newRow("all") << int(Kind::All) << QStringList{u"000001"_s, u"000002"_s, u"000003"_s, u"000004"_s};
        QTest::newRow("group") << int(Kind::Group) << QStringList{u"000001"_s, u"000003"_s};
        QTest::newRow("no group") << int(Kind::NoGroup) << QStringList{u"000004"_s};
        QTest::newRow("team") << int(Kind::Team) << QStringList{u"000002"_s, u"000003"_s};
    }
    void sendRunOfListing()
    {
        QFETCH(int, kind);
        QFETCH(QStringList, codes);
        // Entry n - 1 is the group of code n: 1 and 3 are in "01", 2 in "02", and 4 in none.
        const QStringList groups{u"01"_s, u"02"_s, u"01"_s, QString()};
        for (int n = 4; n >= 1; --n) { // stored out of order
            ContactRecord record = contact(QString::number(n).rightJustified(6, u'0'), u"会社"_s);
            record.group = groups.at(n - 1);
            // teams[6] matches team 7 in the listing below, so codes 2 and 3 are members.
            record.teams[6] = n == 2 || n == 3;
            QVERIFY(addressBook.insertContact(record).ok);
        }
        SendRunRecord run;
        run.subject = u"件名"_s;
        // The listing holds kind, group "01" and team 7. Which of the group or the team applies
        // depends on the kind.
        const DataResult created = sendJournal.createSendRunOf(run, {ContactListing::Kind(kind), u"01"_s, 7});
        QVERIFY2(created.ok, qPrintable(created.message));
        QCOMPARE(created.rows, int(codes.size()));
        QStringList journal;
        int seq = 0;
        for (const SendJournalEntry &entry : sendJournal.recipientsInState(run.id, u"tosend"_s)) {
            // seq runs 1, 2, 3 in code order, although the rows were inserted from 4 down to 1.
            QCOMPARE(entry.seq, ++seq);
            journal << entry.code;
        }
        QCOMPARE(journal, codes);
        QCOMPARE(sendJournal.sendRun(run.id)->subject, u"件名"_s);
    }

    // A file of the first version (no block counts, no name index) is upgraded when opened; a second
    // opening finds it done.
    void upgradesOlderFile()
    {
        module.close();
        {
            RawConnection raw(dbPath());
            // Removes the triggers, the name index and the block table, and sets user_version to
            // 1. The file then looks like the first version to the next open.
            QVERIFY(raw.exec(u"DROP TRIGGER ADRESS_ai; DROP TRIGGER ADRESS_ad; DROP TRIGGER ADRESS_au_code; "
                             "DROP TRIGGER ADRESS_au_name; DROP TABLE ADRESS_NAME; DROP TABLE ADRESS_CODEBLOCK; "
                             "PRAGMA user_version = 1"_s));
            // These rows are written with no triggers present, so only the upgrade can give them
            // counts and index entries. Code 1200 is left out as the one gap.
            QVERIFY(
                raw.exec(u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1500) "
                         "INSERT INTO ADRESS (Tcode, Com1, Yomi) SELECT printf('%06d', i), '旧版会社' || i, 'ｷｭｳﾊﾞﾝ' "
                         "FROM n WHERE i <> 1200"_s));
        }
        openModule();
        QVERIFY(addressBook.hasNameIndex());
        // The first gap, 1200, is found from the counts the upgrade built.
        QCOMPARE(addressBook.nextFreeContactCode(1), u"001200"_s);
        QCOMPARE(addressBook.searchContacts(u"旧版会社"_s).size(), size_t(1499));
        // Only code 150 has "150" directly before its reading. For 1500 to 1509 another digit
        // comes between.
        QCOMPARE(codesOf(addressBook.searchContacts(u"会社150ｷｭ"_s)), QStringList{u"000150"_s});
        verifyBlockCounts();
        verifySearches({u"旧版会社15"_s, u"ｷｭｳ"_s, u"社1ｷ"_s});
        module.close();

        {
            RawConnection raw(dbPath());
            // The upgrade raised the stored version to the current schema version, so a second
            // open has nothing left to upgrade.
            QCOMPARE(raw.column(u"PRAGMA user_version"_s), QStringList{QString::number(Database::SchemaVersion)});
        }
        openModule();
        QVERIFY(addressBook.insertContact(contact(u"001200"_s, u"新規会社"_s)).ok);
        // With 1200 filled, codes 1 to 1500 are all used, so the next free code is 1501.
        QCOMPARE(addressBook.nextFreeContactCode(1), u"001501"_s);
        QCOMPARE(codesOf(addressBook.searchContacts(u"新規会社"_s)), QStringList{u"001200"_s});
        verifyBlockCounts();
    }
};

QTEST_GUILESS_MAIN(TestLargeAddressBook)
#include "tst_LargeAddressBook.moc"
