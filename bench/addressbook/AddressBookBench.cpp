// The contacts page on a large address book: list rebuild (model reset and view), name search and
// group listing, each through the page's own handlers. Also prepares the book for the start-up bench.
// Usage: addressbook_bench generate DATA_FOLDER [CONTACTS]
//        addressbook_bench measure DATA_FOLDER
#include "AddressBookStore.h"
#include "ContactListModel.h"
#include "ContactsPage.h"
#include "Database.h"
#include "Dialogs.h"
#include "GroupGridModel.h"
#include "GroupNames.h"
#include "GroupsPage.h"
#include "NameSearchWorker.h"
#include "SendPage.h"
#include "Settings.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QRadioButton>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextStream>

#include <sqlite3.h>
#include <sys/resource.h>

#include <algorithm>
#include <functional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Shared by generate, measure and main, so every message of the tool goes to standard output
// through this one stream.
QTextStream out(stdout);

// Written in one transaction through SQLite directly (the triggers keep the code counts and the name
// index as for any writer); a million single saves would take far longer than the measurements.
int generate(const QString &folder, int count)
{
    // Only the path leaves the scope below, so the program's Database object is gone before the
    // same file is opened a second time directly through SQLite.
    QString file;
    {
        Database data;
        // The direct inserts further down expect the ADRESS table that this open provides, which
        // is why the file is opened through the program's own Database first.
        const OpenResult opened = data.open(folder, Database::JournalMode::Wal);
        if (!opened.ok) {
            out << opened.message << '\n';
            return 1;
        }
        file = data.databaseFile();
    }
    // The two arrays are paired by index, and i % 5 picks from both. Contact 3 (3 % 5 = 3) gets
    // the fourth kind and the fourth reading, so every fifth contact holds the fourth kind in its
    // name.
    static const char *const kinds[] = {"株式会社", "有限会社", "合同会社", "商事", "物産"};
    static const char *const readings[] = {"ｶﾌﾞｼｷｶﾞｲｼｬ", "ﾕｳｹﾞﾝｶﾞｲｼｬ", "ｺﾞｳﾄﾞｳｶﾞｲｼｬ", "ｼｮｳｼﾞ", "ﾌﾞｯｻﾝ"};
    QElapsedTimer clock;
    clock.start();
    sqlite3 *db = nullptr;
    sqlite3_stmt *insert = nullptr;
    // The && chain stops at the first failing step and leaves ok false. The loop then never runs,
    // COMMIT is skipped and the error message is printed.
    bool ok =
        sqlite3_open(QFile::encodeName(file).constData(), &db) == SQLITE_OK &&
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db,
                           "INSERT INTO ADRESS (Tcode, Com1, Com2, Yomi, UBI, ADR, TEL, FAX, KTEL, TAN1, TAN2, "
                           "Mail, \"Group\") VALUES (?, ?, '', ?, '1000001', ?, '03-0000-0000', '', '', ?, '', ?, ?)",
                           -1, &insert, nullptr) == SQLITE_OK;
    // The loop ends after the first insert that does not report SQLITE_DONE.
    for (int i = 1; ok && i <= count; ++i) {
        // Codes are zero-padded to six digits, so 42 becomes "000042". Text order then matches
        // number order for codes up to 999999.
        const QByteArray code = QByteArray::number(i).rightJustified(6, '0');
        const QByteArray company = QByteArray(kinds[i % 5]) + "サンプル" + QByteArray::number(i);
        const QByteArray reading = QByteArray(readings[i % 5]) + "ｻﾝﾌﾟﾙ" + QByteArray::number(i);
        const QByteArray address = "東京都千代田区千代田" + QByteArray::number(i % 100) + "番地";
        const QByteArray person = "担当者" + QByteArray::number(i);
        const QByteArray mail = "user" + QByteArray::number(i) + "@example.jp";
        // Group codes cycle through "01".."15": i = 14 gives 14 % 15 + 1 = 15, and i = 15 gives
        // "01".
        const QByteArray group = QByteArray::number(i % 15 + 1).rightJustified(2, '0');
        // SQLITE_TRANSIENT makes SQLite copy each value, because the QByteArrays behind them are
        // destroyed at the end of every iteration.
        sqlite3_bind_text(insert, 1, code.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, company.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, reading.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 4, address.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 5, person.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 6, mail.constData(), -1, SQLITE_TRANSIENT);
        // Every 16th contact gets a NULL group, so the book also holds contacts that belong to no
        // group.
        if (i % 16 == 0)
            sqlite3_bind_null(insert, 7);
        else
            sqlite3_bind_text(insert, 7, group.constData(), -1, SQLITE_TRANSIENT);
        ok = sqlite3_step(insert) == SQLITE_DONE;
        // Resetting lets the one prepared statement run again. All seven parameters are bound
        // afresh in every iteration, so no value carries over from the previous row.
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    // COMMIT is tried only when every insert succeeded. Otherwise the transaction is still open
    // when the connection is closed, and SQLite rolls it back.
    ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    // The message is read from the handle before sqlite3_close releases it.
    if (!ok)
        out << "cannot fill the address book: " << sqlite3_errmsg(db) << '\n';
    sqlite3_close(db);
    if (!ok)
        return 1;
    out << "generated " << count << " contacts in " << clock.elapsed() << " ms\n";
    return 0;
}

// ru_maxrss is the process's high-water mark, so a reading never goes down; on Linux it counts
// kilobytes, and dividing by 1024 gives MB.
long peakMemoryMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// Runs action `runs` times and returns the median time. The optional setup runs before each run
// and is not timed, and its queued events are processed first so that their cost stays out of the
// timed part.
double medianMs(int runs, const std::function<void()> &action, const std::function<void()> &setup = {})
{
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        if (setup) {
            setup();
            QApplication::processEvents();
        }
        QElapsedTimer clock;
        clock.start();
        action();
        QApplication::processEvents(); // the view lays out and paints what it shows
        times.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    // After sorting, index size / 2 is the middle run: for 7 runs it is index 3. For an even count
    // it would be the upper of the two middle values.
    return times[times.size() / 2];
}

// Sends a key press synchronously to the widget, as typing would. Characters arrive as the event's
// text with Key_unknown as the key, and Enter arrives as Key_Return with no text.
void press(QWidget *widget, int key, const QString &text = {})
{
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &event);
}

int measure(int argc, char *argv[], const QString &folder)
{
    // The QApplication has to exist before any widget below is created.
    QApplication app(argc, argv);
    Database data;
    const OpenResult opened = data.open(folder, Database::JournalMode::Wal);
    if (!opened.ok) {
        out << opened.message << '\n';
        return 1;
    }
    Settings settings;
    // The page reads its settings from the INI file in the data folder, so the results depend on
    // that file's contents.
    settings.setIniFileName(folder + u"/FKANSET.INI"_s);
    WidgetDialogs dialogs;
    AppContext context;
    context.settings = &settings;
    context.dialogs = &dialogs;
    context.data = &data;

    ContactsPage page(context);
    QComboBox searchBox;
    // Only the search combo box is attached; the second control is left null.
    page.attachSearchControls(&searchBox, nullptr);
    page.resize(937, 560);
    page.show();
    page.loadSettings(settings);
    page.refreshGroupLists();
    QApplication::processEvents();
    // An odd number of runs makes the median one real run rather than an average of two.
    constexpr int runs = 7;

    // The first screen of the list read page by page, in a list view of the page's size.
    ContactListModel paged;
    QListView pagedView;
    pagedView.setUniformItemSizes(true);
    pagedView.resize(300, 480);
    pagedView.setModel(&paged);
    pagedView.show();
    QApplication::processEvents();
    // Each run calls listAll again on the same model, so the time covers reading the first screen
    // and showing it in the view.
    const double firstScreen = medianMs(runs, [&] { paged.listAll(data); });
    // Every run jumps to the bottom of what has been read so far, which makes the view fetch more.
    // pagedRows is therefore the row count after seven such jumps.
    const double scroll = medianMs(runs, [&] {
        pagedView.verticalScrollBar()->setValue(pagedView.verticalScrollBar()->maximum());
        QApplication::processEvents();
    });
    const int pagedRows = paged.rowCount();
    // Taken before any full listing, so this peak reflects paged reading only.
    const long memoryPaged = peakMemoryMb();

    // The send page: entered (every contact), a group, a small team (50 members spread over the book,
    // the worst case for a list read along the code index) and a large one (every 7th contact).
    const QStringList teamNames{u"Small"_s, u"Large"_s};
    // Teams 3 and 5 get names. The send page's team box lists them, and teamIndex finds them by
    // these names at the end of the item text.
    settings.writeString(u"Tm03"_s, teamNames.at(0));
    settings.writeString(u"Tm05"_s, teamNames.at(1));
    // The team flags are written only when team 3 has no member yet, which is the first measure on
    // a freshly generated book. Later measures reuse the flags.
    if (AddressBookStore(data).contactsInTeamAfter(3, QString(), 1).empty()) {
        // Straight through SQLite, once per generated book.
        const int step = std::max(1, AddressBookStore(data).countContacts() / 50);
        sqlite3 *db = nullptr;
        // In SQLite each comparison yields 1 or 0, and that value is stored as the flag. ST05 ends
        // up set on every code divisible by 7.
        const QByteArray sql = "UPDATE ADRESS SET ST03 = (CAST(Tcode AS INTEGER) % " + QByteArray::number(step) +
                               " = 0 AND CAST(Tcode AS INTEGER) <= " + QByteArray::number(50 * step) +
                               "), ST05 = (CAST(Tcode AS INTEGER) % 7 = 0)";
        if (sqlite3_open(QFile::encodeName(data.databaseFile()).constData(), &db) != SQLITE_OK ||
            sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
            out << "cannot set the teams: " << sqlite3_errmsg(db) << '\n';
        sqlite3_close(db);
    }
    // The send page's user and document paths point into a temporary folder, which is removed when
    // home goes out of scope.
    QTemporaryDir home;
    context.paths.userName = home.path() + u"/appdata"_s;
    context.paths.documents = home.path() + u"/documents"_s;
    SendPage send(context);
    send.resize(937, 560);
    send.refreshGroupLists();
    send.loadSettings(settings);
    send.show();
    QApplication::processEvents();
    // The timing lambdas below need these controls to exist under exactly these object names.
    auto *sendGroups = send.findChild<QComboBox *>(u"ComboBox2"_s);
    auto *sendTeams = send.findChild<QComboBox *>(u"ComboBox10"_s);
    const double sendEnter = medianMs(runs, [&] { send.enter(); });
    const int sendAllRows = send.recipientList()->rowCount();
    // Emitting activated runs the page's handler as a user's pick would, but without moving the
    // box's current index.
    const double sendGroup = medianMs(runs, [&] { emit sendGroups->activated(2); });
    const int sendGroupRows = send.recipientList()->rowCount();
    // Returns the index of the first item whose text ends with the given name, or -1 when no item
    // does.
    const auto teamIndex = [&](const QString &name) {
        for (int i = 0; i < sendTeams->count(); ++i) {
            if (sendTeams->itemText(i).endsWith(name))
                return i;
        }
        return -1;
    };
    const int smallTeam = teamIndex(teamNames.at(0));
    const int largeTeam = teamIndex(teamNames.at(1));
    const double sendSmallTeam = medianMs(runs, [&] { emit sendTeams->activated(smallTeam); });
    const int sendSmallRows = send.recipientList()->rowCount();
    const double sendLargeTeam = medianMs(runs, [&] { emit sendTeams->activated(largeTeam); });
    const int sendLargeRows = send.recipientList()->rowCount();
    send.hide();
    const long memorySend = peakMemoryMb();

    // The groups sub-page's grid: group mode and team mode set up, then a scroll to the end of what is read.
    GroupsPage groups(context);
    groups.resize(937, 560);
    groups.show();
    QApplication::processEvents();
    auto *groupChoice = groups.findChild<QRadioButton *>(u"RadioButton6"_s);
    auto *teamChoice = groups.findChild<QRadioButton *>(u"RadioButton7"_s);
    auto *grid = groups.findChild<QTableView *>(u"Grid1"_s);
    const double gridGroups = medianMs(runs, [&] { groupChoice->click(); });
    const int gridGroupRows = groups.gridModel()->rowCount();
    const double gridScroll = medianMs(runs, [&] {
        grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
        QApplication::processEvents();
    });
    const double gridTeams = medianMs(runs, [&] { teamChoice->click(); });
    const int gridTeamRows = groups.gridModel()->rowCount();
    groups.hide();
    const long memoryGroups = peakMemoryMb();

    // A two-character piece that a fifth of the names hold: scanned on the search thread, with its whole
    // result kept for the list, the largest result a user gets from this page before any full listing.
    page.rebuildContactList();
    searchBox.setEditText(QString());
    QApplication::processEvents();
    QElapsedTimer wideClock;
    wideClock.start();
    press(&searchBox, Qt::Key_unknown, u"商"_s);
    press(&searchBox, Qt::Key_unknown, u"事"_s);
    press(&searchBox, Qt::Key_Return);
    // Waits for the search thread, with a cap of 60 s. WaitForMoreEvents with a 5 ms limit lets
    // the loop sleep until the thread posts its result instead of spinning.
    while (page.backgroundSearch()->busy() && wideClock.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    // One more pass delivers whatever the search thread posted last, so the row count below
    // reflects the finished search.
    QApplication::processEvents();
    const double wideSearch = double(wideClock.nsecsElapsed()) / 1e6;
    const int wideFound = page.contactList()->rowCount();
    const long memoryWide = peakMemoryMb();

    out << "send page entered, every contact (first screen): " << sendEnter << " ms (" << sendAllRows
        << " rows read)\n";
    out << "send page, a group chosen: " << sendGroup << " ms (" << sendGroupRows << " rows read)\n";
    out << "send page, a team of 50 chosen: " << sendSmallTeam << " ms (" << sendSmallRows << " rows read)\n";
    out << "send page, a team of every 7th contact chosen: " << sendLargeTeam << " ms (" << sendLargeRows
        << " rows read)\n";
    out << "peak memory after the send page: " << memorySend << " MB\n";
    out << "groups grid, group mode set up (first screen): " << gridGroups << " ms (" << gridGroupRows
        << " rows read)\n";
    out << "groups grid, scroll to the end of what is read: " << gridScroll << " ms\n";
    out << "groups grid, team mode set up (first screen): " << gridTeams << " ms (" << gridTeamRows
        << " rows read)\n";
    out << "peak memory after the groups grid: " << memoryGroups << " MB\n";
    out << "name search of two characters held by a fifth of the book (" << wideFound << " found): " << wideSearch
        << " ms, peak memory after it " << memoryWide << " MB\n";

    // Reads the list lines from the store with no model or view involved, so comparing this figure
    // with the rebuild's separates reading from display.
    const double read = medianMs(runs, [&] { AddressBookStore(data).contactLines(); });
    const double rebuild = medianMs(runs, [&] { page.rebuildContactList(); });
    const int all = page.contactList()->rowCount();

    // Typed into the search box and confirmed with Enter, as a user does.
    const double search = medianMs(
        runs,
        [&] {
            for (const QChar c : u"ｻﾝﾌﾟﾙ1234"_s)
                press(&searchBox, Qt::Key_unknown, QString(c));
            press(&searchBox, Qt::Key_Return);
        },
        [&] {
            page.rebuildContactList();
            searchBox.setEditText(QString());
        });
    const int found = page.contactList()->rowCount();

    // A piece of one character that no name holds (the whole book scanned): the window's thread only starts
    // the scan on the search thread. Timed: how long the key press holds the window, and until the scan ends.
    std::vector<double> shortHold, shortResult;
    // Three runs only; after sorting, index 1 is their median.
    for (int run = 0; run < 3; ++run) {
        page.rebuildContactList();
        searchBox.setEditText(QString());
        QApplication::processEvents();
        QElapsedTimer clock;
        clock.start();
        press(&searchBox, Qt::Key_unknown, u"x"_s);
        press(&searchBox, Qt::Key_Return);
        // Taken as soon as the key presses return and before any event is processed, so it shows
        // only how long the window's thread was held.
        shortHold.push_back(double(clock.nsecsElapsed()) / 1e6);
        // The scan time runs on from the same clock until the search thread is idle, capped at 30
        // s.
        while (page.backgroundSearch()->busy() && clock.elapsed() < 30000)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        shortResult.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    std::sort(shortHold.begin(), shortHold.end());
    std::sort(shortResult.begin(), shortResult.end());

    // Index 2 of the search box is chosen through its activated signal, as a user's pick from the
    // list would be.
    const double group = medianMs(runs, [&] { emit searchBox.activated(2); });
    const int members = page.contactList()->rowCount();

    out << "first screen read page by page (listAll, view shown): " << firstScreen << " ms\n";
    out << "scroll to the end of what is read, next page fetched: " << scroll << " ms (" << pagedRows
        << " rows read after " << runs << " scrolls)\n";
    out << "peak memory before the whole list is read: " << memoryPaged << " MB\n";
    out << "contacts listed: " << all << ", median of " << runs << " runs\n";
    out << "reading the list lines alone: " << read << " ms\n";
    out << "list rebuild (read, model reset, view): " << rebuild << " ms\n";
    out << "name search (" << found << " found): " << search << " ms\n";
    out << "group listing (" << members << " members): " << group << " ms\n";
    out << "name search of one character, none found: the window held " << shortHold[1]
        << " ms, the scan ended after " << shortResult[1] << " ms (median of 3)\n";
    // This last peak also includes the full rebuilds and searches timed above.
    out << "peak memory after the page's own full listings: " << peakMemoryMb() << " MB\n";
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    // Both a command and a folder are required; a missing argument returns exit code 2.
    if (argc < 3) {
        out << "usage: addressbook_bench generate|measure DATA_FOLDER [CONTACTS]\n";
        return 2;
    }
    const QString command = QString::fromLocal8Bit(argv[1]);
    const QString folder = QString::fromLocal8Bit(argv[2]);
    if (command == u"generate"_s)
        return generate(folder, argc > 3 ? QByteArray(argv[3]).toInt() : 100000);
    if (command == u"measure"_s)
        return measure(argc, argv, folder);
    out << "unknown command\n";
    return 2;
}
