// The contacts page on a large address book: list rebuild (model reset and view), name search and
// group listing, each through the page's own handlers. Also prepares the book for the start-up bench.
// Usage: addressbook_bench generate DATA_FOLDER [CONTACTS]
//        addressbook_bench measure DATA_FOLDER
#include "ContactListModel.h"
#include "ContactsPage.h"
#include "Dialogs.h"
#include "GroupNames.h"
#include "RegManager.h"
#include "TDataModule1.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QTextStream>

#include <sqlite3.h>
#include <sys/resource.h>

#include <algorithm>
#include <functional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

QTextStream out(stdout);

// Written in one transaction through SQLite directly (the triggers keep the code counts and the name
// index as for any writer); a million single saves would take far longer than the measurements.
int generate(const QString &folder, int count)
{
    QString file;
    {
        TDataModule1 data;
        const OpenResult opened = data.open(folder, TDataModule1::JournalMode::Wal);
        if (!opened.ok) {
            out << opened.message << '\n';
            return 1;
        }
        file = data.databaseFile();
    }
    static const char *const kinds[] = {"株式会社", "有限会社", "合同会社", "商事", "物産"};
    static const char *const readings[] = {"ｶﾌﾞｼｷｶﾞｲｼｬ", "ﾕｳｹﾞﾝｶﾞｲｼｬ", "ｺﾞｳﾄﾞｳｶﾞｲｼｬ", "ｼｮｳｼﾞ", "ﾌﾞｯｻﾝ"};
    QElapsedTimer clock;
    clock.start();
    sqlite3 *db = nullptr;
    sqlite3_stmt *insert = nullptr;
    bool ok =
        sqlite3_open(QFile::encodeName(file).constData(), &db) == SQLITE_OK &&
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db,
                           "INSERT INTO ADRESS (Tcode, Com1, Com2, Yomi, UBI, ADR, TEL, FAX, KTEL, TAN1, TAN2, "
                           "Mail, \"Group\") VALUES (?, ?, '', ?, '1000001', ?, '03-0000-0000', '', '', ?, '', ?, ?)",
                           -1, &insert, nullptr) == SQLITE_OK;
    for (int i = 1; ok && i <= count; ++i) {
        const QByteArray code = QByteArray::number(i).rightJustified(6, '0');
        const QByteArray company = QByteArray(kinds[i % 5]) + "サンプル" + QByteArray::number(i);
        const QByteArray reading = QByteArray(readings[i % 5]) + "ｻﾝﾌﾟﾙ" + QByteArray::number(i);
        const QByteArray address = "東京都千代田区千代田" + QByteArray::number(i % 100) + "番地";
        const QByteArray person = "担当者" + QByteArray::number(i);
        const QByteArray mail = "user" + QByteArray::number(i) + "@example.jp";
        const QByteArray group = QByteArray::number(i % 15 + 1).rightJustified(2, '0');
        sqlite3_bind_text(insert, 1, code.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, company.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, reading.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 4, address.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 5, person.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 6, mail.constData(), -1, SQLITE_TRANSIENT);
        if (i % 16 == 0)
            sqlite3_bind_null(insert, 7);
        else
            sqlite3_bind_text(insert, 7, group.constData(), -1, SQLITE_TRANSIENT);
        ok = sqlite3_step(insert) == SQLITE_DONE;
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!ok)
        out << "cannot fill the address book: " << sqlite3_errmsg(db) << '\n';
    sqlite3_close(db);
    if (!ok)
        return 1;
    out << "generated " << count << " contacts in " << clock.elapsed() << " ms\n";
    return 0;
}

long peakMemoryMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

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
    return times[times.size() / 2];
}

void press(QWidget *widget, int key, const QString &text = {})
{
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &event);
}

int measure(int argc, char *argv[], const QString &folder)
{
    QApplication app(argc, argv);
    TDataModule1 data;
    const OpenResult opened = data.open(folder, TDataModule1::JournalMode::Wal);
    if (!opened.ok) {
        out << opened.message << '\n';
        return 1;
    }
    RegManager settings;
    settings.setIniFileName(folder + u"/FKANSET.INI"_s);
    WidgetDialogs dialogs;
    AppContext context;
    context.settings = &settings;
    context.dialogs = &dialogs;
    context.data = &data;

    ContactsPage page(context);
    QComboBox searchBox;
    page.attachSearchControls(&searchBox, nullptr);
    page.resize(937, 560);
    page.show();
    page.loadSettings(settings);
    page.refreshGroupLists();
    QApplication::processEvents();
    constexpr int runs = 7;

    // The first screen of the list read page by page, in a list view of the page's size.
    ContactListModel paged;
    QListView pagedView;
    pagedView.setUniformItemSizes(true);
    pagedView.resize(300, 480);
    pagedView.setModel(&paged);
    pagedView.show();
    QApplication::processEvents();
    const double firstScreen = medianMs(runs, [&] { paged.listAll(data); });
    const double scroll = medianMs(runs, [&] {
        pagedView.verticalScrollBar()->setValue(pagedView.verticalScrollBar()->maximum());
        QApplication::processEvents();
    });
    const int pagedRows = paged.rowCount();
    const long memoryPaged = peakMemoryMb();

    const double read = medianMs(runs, [&] { data.contactLines(); });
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
    out << "peak memory after the page's own full listings: " << peakMemoryMb() << " MB\n";
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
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
