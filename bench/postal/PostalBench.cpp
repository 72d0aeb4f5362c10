// The address-to-postal-code lookup of the contacts page with a huge answer: an address piece that
// matches 72,000 rows of the postal table. Measures, through the page's own button, the lookup as
// a whole, the query alone, and opening the drop-down; and, for comparison, filling a plain combo
// box item by item. Meant to run with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 (see `make bench-postal`).
// Usage: postal_bench [CANDIDATES]
#include "ContactsPage.h"
#include "Database.h"
#include "Dialogs.h"
#include "PostalCodeStore.h"
#include "PostalLookup.h"
#include "Settings.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QListView>
#include <QRadioButton>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <functional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

QTextStream out(stdout);

double medianMs(int runs, const std::function<void()> &action)
{
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer clock;
        clock.start();
        action();
        QApplication::processEvents(); // what the window does with it before it answers again
        times.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

std::vector<PostalRecord> postalRows(int count)
{
    std::vector<PostalRecord> rows;
    rows.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        PostalRecord row;
        row.zip = QString::number(1000000 + i * 11 % 8999999).rightJustified(7, u'0');
        row.add1 = u"東京都"_s;
        row.add2 = u"千代田区"_s;
        row.add3 = u"第"_s + QString::number(i) + u"町"_s;
        row.yomi2 = u"ﾁﾖﾀﾞｸ"_s;
        row.yomi3 = u"ﾀﾞｲ"_s + QString::number(i) + u"ﾁｮｳ"_s;
        rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end(), [](const PostalRecord &a, const PostalRecord &b) { return a.zip < b.zip; });
    return rows;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 72000;
    const int runs = 3;

    QTemporaryDir dir;
    Database data;
    const OpenResult opened = data.open(dir.path(), Database::JournalMode::Wal);
    if (!opened.ok) {
        out << opened.message << '\n';
        return 1;
    }
    if (const DataResult filled = PostalCodeStore(data).replacePostalData(postalRows(count)); !filled.ok) {
        out << filled.message << '\n';
        return 1;
    }
    Settings settings;
    settings.setIniFileName(dir.path() + u"/FKANSET.INI"_s);
    WidgetDialogs dialogs;
    AppContext context;
    context.settings = &settings;
    context.dialogs = &dialogs;
    context.data = &data;
    ContactsPage page(context);
    page.loadSettings(settings);
    page.enter();
    page.show();
    dialogs.setOwner(&page);
    QApplication::processEvents();

    auto *entry = page.findChild<QRadioButton *>(u"RButton2"_s);
    auto *address = page.findChild<QComboBox *>(u"combo5"_s);
    auto *search = page.findChild<QAbstractButton *>(u"ShineSpeedButton6"_s);
    entry->click();

    out << "platform " << QGuiApplication::platformName()
        << ", QT_LINUX_ACCESSIBILITY_ALWAYS_ON=" << qEnvironmentVariable("QT_LINUX_ACCESSIBILITY_ALWAYS_ON")
        << ", accessibility active " << (QAccessible::isActive() ? "yes" : "no") << '\n';

    const double query = medianMs(runs, [&] { PostalLookup::byAddress(data, u"町"_s); });
    const double lookup = medianMs(runs, [&] {
        address->setEditText(u"町"_s);
        search->click();
    });
    out << "candidates in the drop-down: " << address->count() << " (SLX " << page.addressChoiceZips().size() << ")\n";
    const double popup = medianMs(runs, [&] {
        address->showPopup();
        QApplication::processEvents();
        address->hidePopup();
    });

    // The same filling on boxes set up like the page's address box: from a model in one reset
    // (as the page does now), and the former way, one insert per line into the box's own model.
    const PostalLookup::Candidates found = PostalLookup::byAddress(data, u"町"_s);
    auto setUp = [](QComboBox &box) {
        box.setEditable(true);
        box.setInsertPolicy(QComboBox::NoInsert);
        box.setCompleter(nullptr);
        box.setMaxVisibleItems(20);
        box.setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        box.setMinimumContentsLength(20);
        box.show();
    };
    QComboBox modelBox;
    setUp(modelBox);
    auto *lines = new QStringListModel(&modelBox);
    modelBox.setModel(lines);
    if (auto *view = qobject_cast<QListView *>(modelBox.view()))
        view->setUniformItemSizes(true);
    const double fromModel = medianMs(runs, [&] {
        lines->setStringList({});
        lines->setStringList(found.lines);
    });
    QComboBox plain;
    setUp(plain);
    const double itemByItem = medianMs(runs, [&] {
        plain.clear();
        plain.addItems(found.lines);
    });
    const double plainPopup = medianMs(runs, [&] {
        plain.showPopup();
        QApplication::processEvents();
        plain.hidePopup();
    });

    out << "query (postal table search and lines), median of " << runs << ": " << query << " ms\n";
    out << "whole lookup through the page's button:     " << lookup << " ms\n";
    out << "opening and closing the page's drop-down:   " << popup << " ms\n";
    out << "filling " << count << " lines from a model:         " << fromModel << " ms\n";
    out << "former way, addItems:                       " << itemByItem << " ms\n";
    out << "former way, opening and closing the list:   " << plainPopup << " ms\n";
    out << "goal: filling " << count << " candidates under 1000 ms -> " << (fromModel < 1000 ? "met" : "NOT met")
        << '\n';
    return 0;
}
