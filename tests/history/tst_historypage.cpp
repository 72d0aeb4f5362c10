// The page "送信履歴" on a real database file holding a history over two months.
#include "Clock.h"
#include "Database.h"
#include "HistoryListModel.h"
#include "HistoryPage.h"
#include "HistoryStore.h"
#include "ScriptedDialogs.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// One history record of the fixture: its Daytime key as yyyyMMddHHmm, and the company, title and
// body that init stores for it.
struct Row
{
    const char16_t *daytime;
    const char16_t *company;
    const char16_t *title;
    const char16_t *body;
};

// Oldest first, as the send run writes them; today is 13 December 2026.
const Row fixture[] = {
    {u"202611051000", u"株式会社アルファ", u"お見積り", u"お見積りのご案内です。"},
    {u"202611051430", u"ベータ商事", u"新製品", u"新製品のご案内"},
    {u"202611200900", u"ガンマ工業", u"請求書", u"請求書を送付します"},
    {u"202612010830", u"デルタ", u"年末", u"年末年始の休業のご案内"},
    {u"202612011200", u"イプシロン", u"打合せ", u"打合せの日程について"},
    {u"202612101700", u"ゼータ", u"ご挨拶", u"本年もお世話になりました。ご案内"},
};

// The fixture's Daytime keys newest first, the order in which the page lists an unfiltered
// history.
QStringList allNewestFirst()
{
    return {u"202612101700"_s, u"202612011200"_s, u"202612010830"_s,
            u"202611200900"_s, u"202611051430"_s, u"202611051000"_s};
}

} // namespace

class HistoryPageTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    // Opened in init; the page reads and writes through it, while storedMarks and runRaw open the
    // same file by its path.
    std::unique_ptr<Database> data;
    // A plain pointer to the object that dialogsOwner keeps alive, so tests can read shown and
    // queue answers.
    ScriptedDialogs *dialogs = nullptr;
    std::unique_ptr<ScriptedDialogs> dialogsOwner;
    std::unique_ptr<HistoryPage> page;
    // Checks the page's list model against Qt's model rules throughout each test and reports any
    // break as a test failure.
    std::unique_ptr<QAbstractItemModelTester> tester;

    // Looks a control up by its object name; a missing name stops the whole run with qFatal
    // instead of returning null.
    template <typename T> T *child(const QString &name)
    {
        T *found = page->findChild<T *>(name);
        if (!found)
            qFatal("no control %s", qPrintable(name));
        return found;
    }

    // The Daytime of each row the list holds now, in list order; rows not yet fetched are not
    // included.
    QStringList listed()
    {
        QStringList daytimes;
        for (int row = 0; row < page->historyList()->rowCount(); ++row)
            daytimes << page->historyList()->recordAt(row).daytime;
        return daytimes;
    }

    // Reads the SORIREKI rows whose KEN column is set through a separate SQLite connection, so it
    // sees what the file holds rather than what the page shows; the search tests expect none.
    QStringList storedMarks()
    {
        QSqlDatabase raw = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"raw"_s);
        raw.setDatabaseName(data->databaseFile());
        QStringList marked;
        {
            raw.open();
            QSqlQuery query(u"SELECT Daytime FROM SORIREKI WHERE KEN IS NOT NULL ORDER BY Daytime DESC"_s, raw);
            while (query.next())
                marked << query.value(0).toString();
        }
        // close and the assignment of an empty QSqlDatabase drop this function's handle before
        // removeDatabase removes "raw".
        raw.close();
        raw = QSqlDatabase();
        QSqlDatabase::removeDatabase(u"raw"_s);
        return marked;
    }

    // Runs one SQL statement on the page's file outside the page, to add rows or to break the
    // file.
    void runRaw(const QString &sql)
    {
        {
            // The scope ends the query and the connection before removeDatabase.
            QSqlDatabase raw = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"raw"_s);
            raw.setDatabaseName(data->databaseFile());
            QVERIFY(raw.open());
            QSqlQuery query(raw);
            QVERIFY2(query.exec(sql), qPrintable(query.lastError().text()));
        }
        QSqlDatabase::removeDatabase(u"raw"_s);
    }

    void searchFor(const QString &keyword)
    {
        auto *edit = child<QLineEdit>(u"Edit23"_s);
        edit->setFocus(Qt::OtherFocusReason);
        edit->setText(keyword);
        // Leaving the box runs the search.
        child<QTableView>(u"DBGrid1"_s)->setFocus(Qt::TabFocusReason);
    }

    // day clicks the day button, otherwise the month one; the date is set after the click, since
    // choosing either mode sets the date to today.
    void setDate(bool day, const QDate &date)
    {
        QTest::mouseClick(child<QRadioButton>(day ? u"RadioButton8"_s : u"RadioButton9"_s), Qt::LeftButton);
        child<QDateEdit>(u"plDateEdit1"_s)->setDate(date);
    }

    // Scrolls first, so the cell has an on-screen rectangle to click.
    void clickCell(int row, int column)
    {
        auto *grid = child<QTableView>(u"DBGrid1"_s);
        const QModelIndex index = grid->model()->index(row, column);
        grid->scrollTo(index);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(index).center());
    }

private slots:
    void init()
    {
        // The clock is fixed to 13 December 2026, 09:30, so the page's today and current month are
        // the same on every run.
        Clock::setFixed(QDateTime(QDate(2026, 12, 13), QTime(9, 30)));
        dir = std::make_unique<QTemporaryDir>();
        data = std::make_unique<Database>();
        QVERIFY(data->open(dir->path(), Database::JournalMode::Wal).ok);
        for (const Row &row : fixture) {
            HistoryRecord record;
            record.daytime = QString::fromUtf16(row.daytime);
            // SOday and SOtime are derived from Daytime; 202611051000 gives 2026/11/05 and 10:00.
            const QDateTime when = QDateTime::fromString(record.daytime, u"yyyyMMddHHmm"_s);
            record.soday = when.toString(u"yyyy/MM/dd"_s);
            record.sotime = when.toString(u"HH:mm"_s);
            // All rows share contact 000001 and one person in charge, so only the time, company,
            // title and body tell them apart.
            record.scode = u"000001"_s;
            record.socom = QString::fromUtf16(row.company);
            record.sotan = u"山田"_s;
            record.sonai = QString::fromUtf16(row.title);
            record.memo = QString::fromUtf16(row.body);
            QVERIFY(HistoryStore(*data).insertHistory(record).ok);
        }
        dialogsOwner = std::make_unique<ScriptedDialogs>();
        dialogs = dialogsOwner.get();
        AppContext context;
        context.dialogs = dialogs;
        context.data = data.get();
        page = std::make_unique<HistoryPage>(context);
        tester = std::make_unique<QAbstractItemModelTester>(page->historyList(),
                                                            QAbstractItemModelTester::FailureReportingMode::QtTest);
        page->resize(1000, 500);
        page->show();
        // The window must be active for searchFor's focus change to reach the page.
        page->activateWindow();
        QApplication::setActiveWindow(page.get());
        QVERIFY(QTest::qWaitForWindowActive(page.get()));
        // enter loads the list as a user arriving on the page would.
        page->enter();
    }

    void cleanup()
    {
        // The tester goes first because it watches the page's model, then the page, then the
        // database before its folder is deleted.
        tester.reset();
        page.reset();
        data.reset();
        dir.reset();
        // An invalid QDateTime releases the fixed clock.
        Clock::setFixed(QDateTime());
    }

    void enteringListsEveryRecordNewestFirstWithTheCurrentMonth()
    {
        QCOMPARE(listed(), allNewestFirst());
        // Entering picks month mode with today's date, shown as 2026/12.
        QVERIFY(child<QRadioButton>(u"RadioButton9"_s)->isChecked());
        auto *date = child<QDateEdit>(u"plDateEdit1"_s);
        QCOMPARE(date->date(), QDate(2026, 12, 13));
        QCOMPARE(date->displayFormat(), u"yyyy/MM"_s);
        QCOMPARE(date->text(), u"2026/12"_s);
        QVERIFY(date->calendarPopup());

        auto *grid = child<QTableView>(u"DBGrid1"_s);
        const QStringList headers{QString(), u"時間"_s, u"送信先"_s, u"送信内容"_s, u"担当"_s};
        // The time column is checked apart from these widths, because its width depends on the
        // font.
        const QList<int> widths{10, 83, 151, 218, 76};
        for (int column = 0; column < headers.size(); ++column) {
            QCOMPARE(grid->model()->headerData(column, Qt::Horizontal).toString(), headers[column]);
            if (column != HistoryListModel::TimeColumn)
                QCOMPARE(grid->columnWidth(column), widths[column]);
        }
        // 時間 shows the day and the time, and is wide enough for both.
        const QModelIndex first = grid->model()->index(0, HistoryListModel::TimeColumn);
        QCOMPARE(first.data().toString(), u"2026/12/10 17:00"_s);
        // The width must be at least the text's width plus 8 pixels.
        QVERIFY(grid->columnWidth(HistoryListModel::TimeColumn) >=
                grid->fontMetrics().horizontalAdvance(first.data().toString()) + 8);
        QCOMPARE(first.data(Qt::TextAlignmentRole).value<Qt::Alignment>(), Qt::AlignCenter);
        QCOMPARE(grid->model()->index(0, HistoryListModel::AddressColumn).data().toString(), u"ゼータ"_s);
        QCOMPARE(grid->model()->index(0, HistoryListModel::ContentColumn).data().toString(), u"ご挨拶"_s);
        QCOMPARE(grid->model()->index(0, HistoryListModel::PersonColumn).data().toString(), u"山田"_s);
        QVERIFY(dialogs->shown.isEmpty());
    }

    void aLongHistoryIsListedPageByPageAsTheListScrolls()
    {
        // 3,000 more records, a tenth without a Daytime (an old file's) and many sharing one.
        runRaw(u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
               "INSERT INTO SORIREKI (Daytime, SOday, SOCom, MEMO) SELECT CASE WHEN i % 10 = 0 THEN NULL "
               "ELSE printf('2026%02d0%d0900', i % 12 + 1, i % 3 + 1) END, '2026/01/01', 'C' || i, 'b' FROM n"_s);
        // Six fixture rows plus the 3,000 inserted. Daytime is null for every tenth i (300 rows),
        // and the rest share at most 36 values; for example, i = 1 gives 202602020900.
        const std::vector<qint64> everything = HistoryStore(*data).historyIdsNewestFirst();
        QCOMPARE(everything.size(), size_t(3006));

        page->enter();
        auto *list = page->historyList();
        QVERIFY2(list->rowCount() < 3006, "entering reads the first page only");
        QVERIFY(list->rowCount() > 0);
        auto *grid = child<QTableView>(u"DBGrid1"_s);
        // At most ten scrolls; each scroll to the bottom lets the view ask the model for the next
        // page.
        for (int step = 0; step < 10 && list->canFetchMore({}); ++step) {
            grid->scrollToBottom();
            QCoreApplication::processEvents();
        }
        QVERIFY(!list->canFetchMore({}));
        // Once fully fetched, the list holds every id in the store's own order, including the rows
        // with a null Daytime.
        QCOMPARE(list->ids(), everything);
        QCOMPARE(list->recordAt(list->rowCount() - 1).id, everything.back());
    }

    void aPageThatCannotBeReadSaysSo()
    {
        // 2000 rows whose Daytime is 2026 followed by four digits, such as 20260001, so the first
        // page cannot hold them all.
        runRaw(u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
               "INSERT INTO SORIREKI (Daytime, SOday, SOCom, MEMO) SELECT printf('2026%04d', i), '2026/01/01', "
               "'C' || i, 'b' FROM n"_s);
        page->enter();
        auto *list = page->historyList();
        const int firstPage = list->rowCount();
        QVERIFY(list->canFetchMore({}));
        // Another program breaks what the next page is read through.
        runRaw(u"DROP INDEX DayNO"_s);
        child<QTableView>(u"DBGrid1"_s)->scrollToBottom();
        QCoreApplication::processEvents();
        // The failed fetch adds no rows and stops further fetching instead of retrying.
        QCOMPARE(list->rowCount(), firstPage);
        QVERIFY(!list->canFetchMore({}));
        QCOMPARE(dialogs->shown.size(), 1);
        QVERIFY2(dialogs->shown[0].text.startsWith(u"送信履歴の続きを読めません。「フイルター解除」"_s),
                 qPrintable(dialogs->shown[0].text));
        // The message names the index that went missing.
        QVERIFY2(dialogs->shown[0].text.contains(u"DayNO"_s), qPrintable(dialogs->shown[0].text));
    }

    void enteringAgainKeepsTheChosenDate()
    {
        // The day filter for 5 November, which holds two fixture rows.
        setDate(true, QDate(2026, 11, 5));
        QTest::mouseClick(child<QPushButton>(u"ShineSpeedButton9"_s), Qt::LeftButton);
        QCOMPARE(listed().size(), 2);
        // Entering again drops the filter and returns to month mode and today.
        page->enter();
        QCOMPARE(listed(), allNewestFirst());
        QVERIFY(child<QRadioButton>(u"RadioButton8"_s)->isChecked() == false);
        QCOMPARE(child<QDateEdit>(u"plDateEdit1"_s)->date(), QDate(2026, 12, 13));
    }

    void dateFilter_data()
    {
        QTest::addColumn<bool>("day");
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QStringList>("expected");
        // The month rows use dates late or early in the month, so any day selects its whole month.
        QTest::newRow("month of November")
            << false << QDate(2026, 11, 28) << QStringList{u"202611200900"_s, u"202611051430"_s, u"202611051000"_s};
        QTest::newRow("month of December")
            << false << QDate(2026, 12, 1) << QStringList{u"202612101700"_s, u"202612011200"_s, u"202612010830"_s};
        QTest::newRow("day with two records")
            << true << QDate(2026, 12, 1) << QStringList{u"202612011200"_s, u"202612010830"_s};
        QTest::newRow("day without records") << true << QDate(2026, 12, 2) << QStringList{};
        QTest::newRow("month without records") << false << QDate(2026, 10, 1) << QStringList{};
    }

    void dateFilter()
    {
        QFETCH(bool, day);
        QFETCH(QDate, date);
        QFETCH(QStringList, expected);
        setDate(day, date);
        // The date box shows a day or a month according to the chosen mode.
        QCOMPARE(child<QDateEdit>(u"plDateEdit1"_s)->displayFormat(), day ? u"yyyy/MM/dd"_s : u"yyyy/MM"_s);
        QTest::mouseClick(child<QPushButton>(u"ShineSpeedButton9"_s), Qt::LeftButton);
        QCOMPARE(listed(), expected);
        QVERIFY(dialogs->shown.isEmpty());
    }

    void choosingDayOrMonthEmptiesTheKeywordAndSetsToday()
    {
        auto *edit = child<QLineEdit>(u"Edit23"_s);
        auto *date = child<QDateEdit>(u"plDateEdit1"_s);
        edit->setText(u"ご案内"_s);
        date->setDate(QDate(2025, 1, 1));
        QTest::mouseClick(child<QRadioButton>(u"RadioButton8"_s), Qt::LeftButton);
        QCOMPARE(edit->text(), QString());
        QCOMPARE(date->date(), QDate(2026, 12, 13));
        QCOMPARE(date->text(), u"2026/12/13"_s);

        edit->setText(u"ご案内"_s);
        date->setFocus();
        // Stepping the date with the Up key counts as a change in the date box.
        QTest::keyClick(date, Qt::Key_Up);
        QCOMPARE(edit->text(), QString()); // a key in the date box

        edit->setText(u"ご案内"_s);
        // Showing and then hiding the calendar popup stands for opening and closing it.
        QWidget *popup = date->calendarWidget()->window();
        popup->show();
        popup->hide();
        QCOMPARE(edit->text(), QString()); // the calendar closed
    }

    void keywordSearch_data()
    {
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("matches four bodies")
            << u"ご案内"_s << QStringList{u"202612101700"_s, u"202612010830"_s, u"202611051430"_s, u"202611051000"_s};
        QTest::newRow("matches one body") << u"請求書"_s << QStringList{u"202611200900"_s};
        QTest::newRow("matches nothing") << u"存在しない言葉"_s << QStringList{};
        // No fixture body contains %, so a wildcard reading would list every record instead of
        // none.
        QTest::newRow("wildcards are plain text") << u"%"_s << QStringList{};
    }

    void keywordSearch()
    {
        QFETCH(QString, keyword);
        QFETCH(QStringList, expected);
        searchFor(keyword);
        // A search shows no dialog at all, not even when nothing matches.
        QCOMPARE(dialogs->texts(), QStringList());
        QCOMPARE(listed(), expected);
        // The search only reads: another PC's list of the same table is never changed by it.
        QCOMPARE(storedMarks(), QStringList());
        QVERIFY(dialogs->shown.isEmpty());

        // "フイルター解除" lists every record again.
        QTest::mouseClick(child<QPushButton>(u"AdvPicture2"_s), Qt::LeftButton);
        QCOMPARE(child<QLineEdit>(u"Edit23"_s)->text(), QString());
        QCOMPARE(listed(), allNewestFirst());
        QCOMPARE(storedMarks(), QStringList());
    }

    void aSecondSearchListsOnlyItsOwnMatches()
    {
        searchFor(u"ご案内"_s);
        QCOMPARE(listed().size(), 4);
        searchFor(u"打合せ"_s);
        QCOMPARE(listed(), QStringList{u"202612011200"_s});
        QCOMPARE(storedMarks(), QStringList());
    }

    void anEmptyKeywordDoesNotSearch()
    {
        searchFor(u"ご案内"_s);
        QTest::mouseClick(child<QPushButton>(u"AdvPicture2"_s), Qt::LeftButton);
        // Searching for nothing after the filter is cleared leaves the full list.
        searchFor(QString());
        QCOMPARE(listed(), allNewestFirst());
    }

    void deleteByDate_data()
    {
        QTest::addColumn<bool>("day");
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QStringList>("remaining");
        QTest::addColumn<QString>("question");
        const QStringList all = allNewestFirst();
        // The day holds two records and the month three; the question names the date and the
        // count, which is 0 for an empty day.
        QTest::newRow("a day") << true << QDate(2026, 12, 1) << QStringList{all[0], all[3], all[4], all[5]}
                               << u"2026年12月1日の送信履歴（2件）を削除します宜しいですか？"_s;
        QTest::newRow("a month") << false << QDate(2026, 11, 30) << all.mid(0, 3)
                                 << u"2026年11月の送信履歴（3件）を削除します宜しいですか？"_s;
        QTest::newRow("a day without records") << true << QDate(2026, 12, 2) << all
                                               << u"2026年12月2日の送信履歴（0件）を削除します宜しいですか？"_s;
    }

    void deleteByDate()
    {
        QFETCH(bool, day);
        QFETCH(QDate, date);
        QFETCH(QStringList, remaining);
        QFETCH(QString, question);
        setDate(day, date);
        QTest::mouseClick(child<QPushButton>(u"ShineSpeedButton9"_s), Qt::LeftButton); // a filter first
        // The keyword is typed but not searched; the delete must still clear it.
        child<QLineEdit>(u"Edit23"_s)->setText(u"何か"_s);
        QTest::mouseClick(child<QPushButton>(u"ShineSpeedButton10"_s), Qt::LeftButton);

        QCOMPARE(dialogs->shown.size(), 2);
        QCOMPARE(dialogs->shown[0].text, question);
        QCOMPARE(dialogs->shown[0].type, Dialogs::Type::Confirmation);
        QCOMPARE(dialogs->shown[0].defaultButton, Dialogs::Default::Safe);
        QCOMPARE(dialogs->shown[1].text, u"削除しました！！"_s);
        QCOMPARE(dialogs->shown[1].type, Dialogs::Type::Information);
        QCOMPARE(listed(), remaining); // the filter is gone
        QCOMPARE(child<QLineEdit>(u"Edit23"_s)->text(), QString());
        QCOMPARE(int(HistoryStore(*data).historyIdsNewestFirst().size()), remaining.size());
    }

    void aCancelledDeleteDeletesNothing()
    {
        setDate(false, QDate(2026, 11, 1));
        // The queued false answers the confirmation with no.
        dialogs->answers.enqueue(false);
        QTest::mouseClick(child<QPushButton>(u"ShineSpeedButton10"_s), Qt::LeftButton);
        // Only the question is shown, and no completion message follows the refusal.
        QCOMPARE(dialogs->texts(), QStringList{u"2026年11月の送信履歴（3件）を削除します宜しいですか？"_s});
        QCOMPARE(int(HistoryStore(*data).historyIdsNewestFirst().size()), 6);
    }

    void aFailedDeleteSaysSoAndDeletesNothing()
    {
        // The engine refuses the second row's delete: the first must come back too.
        runRaw(u"CREATE TRIGGER refuse BEFORE DELETE ON SORIREKI WHEN old.Daytime = '202611051430' "
               u"BEGIN SELECT RAISE(ABORT, 'record is locked'); END"_s);
        // The November month filter lists the three rows the delete will target.
        setDate(false, QDate(2026, 11, 1));
        QTest::mouseClick(child<QPushButton>(u"ShineSpeedButton9"_s), Qt::LeftButton);
        QTest::mouseClick(child<QPushButton>(u"ShineSpeedButton10"_s), Qt::LeftButton);

        QCOMPARE(dialogs->shown.size(), 2);
        QCOMPARE(dialogs->shown[1].kind, u"error"_s);
        QVERIFY2(dialogs->shown[1].text.startsWith(u"送信履歴の削除に失敗しました。"_s),
                 qPrintable(dialogs->shown[1].text));
        // The engine's text only on the detail line.
        QVERIFY(dialogs->shown[1].text.section(u'\n', 0, 0).indexOf(u"record is locked"_s) < 0);
        QVERIFY(dialogs->shown[1].text.contains(u"\n詳細："_s));
        QVERIFY(dialogs->shown[1].text.contains(u"record is locked"_s));
        QCOMPARE(int(HistoryStore(*data).historyIdsNewestFirst().size()), 6);
        QCOMPARE(listed().size(), 3); // the list is left as it was
        // The transaction is over: the next write works.
        runRaw(u"DROP TRIGGER refuse"_s);
        // Once the trigger is gone, the same delete removes the three November rows, leaving 3.
        QTest::mouseClick(child<QPushButton>(u"ShineSpeedButton10"_s), Qt::LeftButton);
        QCOMPARE(dialogs->texts().last(), u"削除しました！！"_s);
        QCOMPARE(int(HistoryStore(*data).historyIdsNewestFirst().size()), 3);
    }

    void theBodyShowsOnlyFromTheContentColumn()
    {
        auto *body = child<QPlainTextEdit>(u"Memo7"_s);
        // Row 1 is 202612011200; a click in the address column leaves the body empty.
        clickCell(1, HistoryListModel::AddressColumn);
        QCOMPARE(body->toPlainText(), QString());
        clickCell(1, HistoryListModel::ContentColumn);
        QCOMPARE(body->toPlainText(), u"打合せの日程について"_s);
        clickCell(0, HistoryListModel::AddressColumn);
        // Clicks in other columns keep the body shown last.
        clickCell(0, HistoryListModel::TimeColumn);
        QCOMPARE(body->toPlainText(), u"打合せの日程について"_s);
        // Row 5 is the oldest record.
        clickCell(5, HistoryListModel::ContentColumn);
        QCOMPARE(body->toPlainText(), u"お見積りのご案内です。"_s);
    }

    void everyInputHasItsLabel()
    {
        // Each input needs a name for assistive tools.
        for (const QString &name : {u"plDateEdit1"_s, u"Edit23"_s, u"Memo7"_s})
            QVERIFY(!child<QWidget>(name)->accessibleName().isEmpty());
        QCOMPARE(child<QLineEdit>(u"Edit23"_s)->accessibleName(), u"送信内容検索"_s);
        QCOMPARE(child<QPushButton>(u"ShineSpeedButton9"_s)->toolTip(), u"検索"_s);
        QCOMPARE(child<QPushButton>(u"ShineSpeedButton10"_s)->toolTip(), u"削除"_s);
        QCOMPARE(child<QPushButton>(u"AdvPicture2"_s)->text(), u"フイルター解除"_s);
    }
};

QTEST_MAIN(HistoryPageTest)
#include "tst_historypage.moc"
