// The contact list reading a book page by page along the code index, under the model tester, and
// through a real list view that asks for more rows as it is scrolled.
#include "AddressBookStore.h"
#include "ContactListModel.h"
#include "Database.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QFile>
#include <QListView>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace {

// Pads the number to six digits, for example 4 becomes "000004" and 901 becomes "000901", which
// matches the printf('%06d') that fill uses, so expected codes compare equal with the stored ones.
QString code(int n)
{
    return QString::number(n).rightJustified(6, u'0');
}

} // namespace

class TestContactListFetch : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Reopened in init on a fresh file and closed in cleanup; fill and groupsAndTeamsPageByPage
    // open a second, raw sqlite3 connection to the same file to write rows without going through
    // the store.
    Database data;

    // Codes 2, 4, ..., 2 * count, so that a code between two listed ones can be added.
    void fill(int count)
    {
        // The early return is needed: with count 0 the recursive query's seed row "SELECT 1" would
        // still insert one contact, 000002, because the WHERE only limits the rows that follow it.
        if (count == 0)
            return;
        sqlite3 *raw = nullptr;
        // QFile::encodeName turns the path into the local 8-bit form that sqlite3_open takes; the
        // raw handle writes into the same file that data has open.
        QCOMPARE(sqlite3_open(QFile::encodeName(data.databaseFile()).constData(), &raw), SQLITE_OK);
        // The query counts i from 1 to count and stores code 2*i, company '会社' || i and person
        // '担当' || i, so count 3 gives 000002, 000004 and 000006, and the first row reads "000002
        // 会社1 担当1".
        const QByteArray sql = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                               QByteArray::number(count) +
                               ") INSERT INTO ADRESS (Tcode, Com1, TAN1) SELECT printf('%06d', 2 * i), "
                               "'会社' || i, '担当' || i FROM n";
        QCOMPARE(sqlite3_exec(raw, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(raw);
    }

    // Reads only the rows loaded so far, because rowCount grows as pages are fetched, so the
    // result shows what has been read and not the whole book.
    QStringList codes(const ContactListModel &model)
    {
        QStringList list;
        for (int row = 0; row < model.rowCount(); ++row)
            list << model.codeAt(row);
        return list;
    }

private slots:
    void init()
    {
        QVERIFY(dir.isValid());
        // The temporary directory lives as long as the test object, so the file is deleted here to
        // give each test an empty book.
        QFile::remove(dir.filePath(databaseFileName()));
        const OpenResult opened = data.open(dir.path(), Database::JournalMode::Wal);
        QVERIFY2(opened.ok, qPrintable(opened.message));
    }
    void cleanup() { data.close(); }

    void fetchesPageByPage_data()
    {
        QTest::addColumn<int>("contacts");
        QTest::addColumn<int>("pageSize");
        // firstRows is the smaller of contacts and pageSize, the size of the page that listAll
        // reads.
        QTest::addColumn<int>("firstRows");
        QTest::newRow("empty book") << 0 << 10 << 0;
        QTest::newRow("less than a page") << 7 << 10 << 7;
        QTest::newRow("exactly one page") << 10 << 10 << 10;
        QTest::newRow("exactly three pages") << 30 << 10 << 10;
        QTest::newRow("several pages, the last one short") << 95 << 10 << 10;
    }
    void fetchesPageByPage()
    {
        QFETCH(int, contacts);
        QFETCH(int, pageSize);
        QFETCH(int, firstRows);
        fill(contacts);
        ContactListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.listAll(data, pageSize);
        QCOMPARE(model.rowCount(), firstRows);
        // listAll counts as the first page; the limit is the number of pages rounded up, e.g. (95
        // + 9) / 10 = 10 and (30 + 9) / 10 = 3, so an exact multiple must not cost an extra, empty
        // fetch.
        int pages = 1;
        while (model.canFetchMore()) {
            const int before = model.rowCount();
            model.fetchMore();
            // Each fetch may add at most one page.
            QVERIFY(model.rowCount() - before <= pageSize);
            ++pages;
            QVERIFY(pages <= (contacts + pageSize - 1) / pageSize);
        }
        QStringList expected;
        for (int i = 1; i <= contacts; ++i)
            expected << code(2 * i);
        // After every page is read, the list holds each code once, in code order, with no gaps.
        QCOMPARE(codes(model), expected);
        if (contacts > 0)
            QCOMPARE(model.index(0).data().toString(), u"000002 会社1 担当1"_s);
        QVERIFY(model.readError().isEmpty());
    }

    // A save while pages remain: a contact still to come is read with its new text in code order; one
    // below the pages read goes to the end, as on a fully read list; neither is listed twice. (The model
    // tester itself fetches pages as it checks, so only what the reads must give is compared.)
    void savesWhileFetching()
    {
        fill(500);
        ContactListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.listAll(data, 10);
        QVERIFY(model.canFetchMore());
        // With 500 contacts in pages of 10, fewer than 100 rows shows that pages remain even after
        // the tester's own fetches.
        QVERIFY(model.rowCount() < 100);

        // 000004 is already loaded at row 1, so its row is replaced in place with the new text.
        model.replaceOrAppend({code(4), u"改名"_s, u"担当"_s, QString()});
        QCOMPARE(model.index(1).data().toString(), u"000004 改名 担当"_s);

        ContactRecord later;
        later.tcode = code(901);
        later.com1 = u"後の会社"_s;
        QVERIFY(AddressBookStore(data).insertContact(later).ok);
        const int rowsBefore = model.rowCount();
        // 000901 falls between 000900 and 000902, which lie beyond the loaded pages, so it is not
        // listed now (row -1); the row count may grow by one page at most, from the tester's
        // fetching.
        model.replaceOrAppend({later.tcode, later.com1, QString(), QString()});
        QVERIFY(model.rowOfCode(later.tcode) < 0);
        QVERIFY(model.rowCount() <= rowsBefore + 10);

        ContactRecord earlier;
        earlier.tcode = code(3);
        earlier.com1 = u"前の会社"_s;
        QVERIFY(AddressBookStore(data).insertContact(earlier).ok);
        // 000003 sorts between 000002 and 000004, below the pages read, so it is appended at the
        // end instead of at row 1; the check for a row above 2 holds only because it was not put
        // in its sorted place.
        model.replaceOrAppend({earlier.tcode, earlier.com1, QString(), QString()});
        const int earlierRow = model.rowOfCode(code(3));
        QVERIFY(earlierRow > 2);
        // The empty person still leaves the trailing separator.
        QCOMPARE(model.index(earlierRow).data().toString(), u"000003 前の会社 "_s);

        // Fetches pages until 000901 is loaded and returns its row; it is read from the database
        // in code order, right after 000900.
        const int laterRow = model.fetchUntilCode(code(901));
        QVERIFY(laterRow > earlierRow);
        QCOMPARE(model.index(laterRow).data().toString(), u"000901 後の会社 "_s);
        QCOMPARE(model.codeAt(laterRow - 1), code(900));
        // No contact has code 000005, so every page is read and -1 comes back.
        QCOMPARE(model.fetchUntilCode(code(5)), -1);
        while (model.canFetchMore())
            model.fetchMore();
        // 500 filled plus the two inserted give 502, and the checks below show that neither
        // inserted code was listed a second time when its page was read.
        QCOMPARE(model.rowCount(), 502);
        QCOMPARE(codes(model).count(code(3)), 1);
        QCOMPARE(codes(model).count(code(901)), 1);

        // A fixed list replaces the paged listing and ends fetching.
        model.setContacts({{code(7), u"一件"_s, QString(), QString()}});
        QVERIFY(!model.canFetchMore());
        QCOMPARE(model.rowCount(), 1);
    }

    // The view asks for the next page when it is scrolled to the end of what it has.
    void viewFetchesAsItScrolls()
    {
        fill(600);
        ContactListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QListView view;
        view.setUniformItemSizes(true);
        // Only a few rows fit in 200 pixels, so a page of 100 rows leaves the scroll bar room to
        // move.
        view.resize(300, 200);
        view.setModel(&model);
        model.listAll(data, 100);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // The view may already have fetched while laying out, so only "not everything yet" is
        // checked.
        QVERIFY(model.rowCount() < 600);
        // 600 rows in pages of 100 need five more fetches; ten steps leave a margin. Moving the
        // scroll bar to its maximum makes the view ask for more, and QTRY_VERIFY runs the event
        // loop until the rows grow.
        for (int step = 0; step < 10 && model.canFetchMore(); ++step) {
            const int before = model.rowCount();
            view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
            QTRY_VERIFY(model.rowCount() > before);
        }
        QCOMPARE(model.rowCount(), 600);
        QVERIFY(!model.canFetchMore());
    }

    // Group and team listings page by page give the rows of the full listings.
    void groupsAndTeamsPageByPage()
    {
        fill(300);
        sqlite3 *raw = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(data.databaseFile()).constData(), &raw), SQLITE_OK);
        // rowid % 5 = 0 has no group; otherwise rowid % 3 + 1 gives "01" to "03", so group 04
        // stays empty; ST05 is set on every fourth rowid.
        QCOMPARE(sqlite3_exec(raw,
                              "UPDATE ADRESS SET \"Group\" = CASE WHEN rowid % 5 = 0 THEN NULL "
                              "ELSE printf('%02d', rowid % 3 + 1) END, ST05 = (rowid % 4 = 0)",
                              nullptr, nullptr, nullptr),
                 SQLITE_OK);
        sqlite3_close(raw);
        const auto all = [](ContactListModel &model) {
            while (model.canFetchMore())
                model.fetchMore();
        };
        ContactListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        for (const QString &group : {u"01"_s, u"02"_s, u"03"_s, u"04"_s}) {
            model.listGroup(data, group, 16);
            QVERIFY(model.rowCount() <= 16);
            all(model);
            // Group 04 has no members, so its paged listing must be empty just like the full one.
            QCOMPARE(model.contacts(), AddressBookStore(data).contactsInGroup(group));
        }
        // Of the 100 rowids with rowid % 3 = 1, the 20 that are multiples of 5 (10, 25, ..., 295)
        // have no group, which leaves 80.
        QCOMPARE(AddressBookStore(data).contactsInGroup(u"02"_s).size(), size_t(80));
        model.listTeam(data, 5, 16);
        all(model);
        QCOMPARE(model.contacts(), AddressBookStore(data).contactsInTeam(5));
        // 300 / 4 = 75 contacts have ST05 set, and team 5 lists exactly those.
        QCOMPARE(model.rowCount(), 75);
        model.listTeam(data, 21, 16);
        // Team 21 gives no rows and records a read error.
        QCOMPARE(model.rowCount(), 0);
        QVERIFY(!model.readError().isEmpty());
    }

    void readFailureStopsListing()
    {
        fill(30);
        ContactListModel model;
        model.listAll(data, 10);
        // Closing the database under the model makes the next page read fail.
        data.close();
        model.fetchMore();
        QVERIFY(!model.readError().isEmpty());
        QVERIFY(!model.canFetchMore());
        // The failed read keeps the 10 rows already loaded, records the error and ends fetching.
        QCOMPARE(model.rowCount(), 10);
    }
};

QTEST_MAIN(TestContactListFetch)
#include "tst_contactlistfetch.moc"
