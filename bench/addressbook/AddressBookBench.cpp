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
#include <QKeyEvent>
#include <QLineEdit>
#include <QTextStream>

#include <algorithm>
#include <functional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

QTextStream out(stdout);

int generate(const QString &folder, int count)
{
    TDataModule1 data;
    const OpenResult opened = data.open(folder, TDataModule1::JournalMode::Wal);
    if (!opened.ok) {
        out << opened.message << '\n';
        return 1;
    }
    static const QString kinds[] = {u"株式会社"_s, u"有限会社"_s, u"合同会社"_s, u"商事"_s, u"物産"_s};
    static const QString readings[] = {u"ｶﾌﾞｼｷｶﾞｲｼｬ"_s, u"ﾕｳｹﾞﾝｶﾞｲｼｬ"_s, u"ｺﾞｳﾄﾞｳｶﾞｲｼｬ"_s, u"ｼｮｳｼﾞ"_s, u"ﾌﾞｯｻﾝ"_s};
    QElapsedTimer clock;
    clock.start();
    for (int i = 1; i <= count; ++i) {
        ContactRecord c;
        c.tcode = QString::number(i).rightJustified(6, u'0');
        c.com1 = kinds[i % 5] + u"サンプル"_s + QString::number(i);
        c.yomi = readings[i % 5] + u"ｻﾝﾌﾟﾙ"_s + QString::number(i);
        c.ubi = u"1000001"_s;
        c.adr = u"東京都千代田区千代田"_s + QString::number(i % 100) + u"番地"_s;
        c.tel = u"03-0000-0000"_s;
        c.tan1 = u"担当者"_s + QString::number(i);
        c.mail = u"user"_s + QString::number(i) + u"@example.jp"_s;
        if (i % 16 != 0)
            c.group = GroupNames::number(i % 15 + 1);
        const DataResult added = data.insertContact(c);
        if (!added.ok) {
            out << added.message << '\n';
            return 1;
        }
    }
    out << "generated " << count << " contacts in " << clock.elapsed() << " ms\n";
    return 0;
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

    out << "contacts listed: " << all << ", median of " << runs << " runs\n";
    out << "reading the list lines alone: " << read << " ms\n";
    out << "list rebuild (read, model reset, view): " << rebuild << " ms\n";
    out << "name search (" << found << " found): " << search << " ms\n";
    out << "group listing (" << members << " members): " << group << " ms\n";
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
