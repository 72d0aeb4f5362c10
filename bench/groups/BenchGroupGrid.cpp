// Times the groups sub-page's grid on a generated address book of 100,000 contacts: group mode
// set up, the selections "99" and "00", a save that changes nothing, team mode set up and a team
// selection, each until the grid is painted.
// Usage: email-bench-groups [CONTACTS]
#include "AddressBookStore.h"
#include "Database.h"
#include "Dialogs.h"
#include "GroupGridModel.h"
#include "GroupsPage.h"
#include "SecretStore.h"
#include "Settings.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// Answers every question with Yes and prints nothing; the benchmark shows no boxes.
class SilentDialogs final : public Dialogs
{
public:
    // Every question gets a positive answer: Ok, Yes, true or the default button. Text prompts and
    // file or folder choices return empty values.
    Answer MessageDlg(const QString &, Type, bool, Default) override { return Answer::Ok; }
    void notice(const QString &) override {}
    bool askYesNo(const QString &, Default) override { return true; }
    Answer askYesNoCancel(const QString &) override { return Answer::Yes; }
    int choose(const QString &, const QStringList &, int defaultButton, int) override { return defaultButton; }
    // Errors are the only thing printed, so a failing step still shows on stderr.
    void errorBox(const QString &text) override { std::fprintf(stderr, "error: %s\n", qPrintable(text)); }
    std::optional<QString> askText(const QString &, const QString &, const QString &) override { return {}; }
    QString chooseFolder(const QString &, const QString &) override { return {}; }
    QString chooseOpenFile(const QString &, const QString &, const QString &) override { return {}; }
    QString chooseSaveFile(const QString &, const QString &, const QString &) override { return {}; }
};

// Inserts one contact at a time through the store's insertContact, unlike the direct SQLite
// fillers, and stops at the first failure.
bool generate(Database &data, int count)
{
    for (int i = 1; i <= count; ++i) {
        ContactRecord contact;
        contact.tcode = QString::number(i).rightJustified(6, u'0');
        contact.com1 = u"株式会社サンプル%1"_s.arg(i);
        contact.tan1 = u"担当者%1"_s.arg(i);
        contact.mail = u"user%1@example.jp"_s.arg(i);
        // Every 16th contact keeps an empty group; the others cycle through "01".."15".
        if (i % 16 != 0)
            contact.group = QString::number(i % 15 + 1).rightJustified(2, u'0');
        // teams[2] is set on every 7th contact and cleared on the rest.
        contact.teams[2] = i % 7 == 0;
        if (!AddressBookStore(data).insertContact(contact))
            return false;
    }
    return true;
}

// Times the action together with a forced repaint and one pass of queued events, returned in
// milliseconds.
template <typename Action> double timed(QWidget &page, Action &&action)
{
    QElapsedTimer timer;
    timer.start();
    action();
    page.repaint(); // the grid's visible rows are painted before the time is taken
    // Delivers events that the action or the repaint posted, so that work deferred through the
    // queue is timed too.
    QCoreApplication::processEvents();
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    // Defaults to the offscreen platform so the bench runs without a display; a platform already
    // set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // toInt gives 0 for text that is not a number, and then no contacts are generated.
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 100000;
    QTextStream out(stdout);

    QTemporaryDir root;
    Database data;
    if (const OpenResult opened = data.open(root.path(), Database::JournalMode::Wal); !opened) {
        out << "cannot open the database: " << opened.message << Qt::endl;
        return 1;
    }
    QElapsedTimer filling;
    filling.start();
    if (!generate(data, count)) {
        out << "cannot fill the database" << Qt::endl;
        return 1;
    }
    out << "contacts: " << count << " (generated in " << filling.elapsed() << " ms)" << Qt::endl;

    MemorySecretStore secrets;
    Settings settings(&secrets);
    settings.setIniFileName(root.filePath(u"FKANSET.INI"_s));
    // Naming team 03 in the settings is what makes the selector offer the "03 営業" item picked at
    // the end.
    settings.writeString(u"Tm03"_s, u"営業"_s);
    SilentDialogs dialogs;
    AppContext context;
    context.settings = &settings;
    context.dialogs = &dialogs;
    context.data = &data;

    GroupsPage page(context);
    page.resize(900, 560);
    page.show();
    auto *selector = page.findChild<QComboBox *>(u"ComboBox5"_s);
    // Sets the index and emits activated, as a user's choice would. findText returns −1 when the
    // item is missing.
    auto pick = [selector](const QString &item) {
        const int index = selector->findText(item);
        selector->setCurrentIndex(index);
        emit selector->activated(index);
    };

    // enter() is timed as the group mode set-up, and the row count is read from the grid model
    // afterwards.
    out << "group mode set up:      " << timed(page, [&] { page.enter(); }) << " ms, "
        << page.gridModel()->gridRowCount() << " rows" << Qt::endl;
    out << "99 全てのデータ:        " << timed(page, [&] { pick(u"99 全てのデータ"_s); }) << " ms, "
        << page.members().size() << " members" << Qt::endl;
    out << "00 設定なし:            " << timed(page, [&] { pick(u"00 設定なし"_s); }) << " ms, "
        << page.members().size() << " members" << Qt::endl;
    out << "group mode again:       "
        << timed(page, [&] { page.findChild<QRadioButton *>(u"RadioButton6"_s)->click(); }) << " ms" << Qt::endl;
    // The save button is clicked with nothing edited, so the time shows the cost of a save that
    // changes nothing.
    out << "save, nothing changed:  "
        << timed(page, [&] { page.findChild<QPushButton *>(u"AdvGlassButton9"_s)->click(); }) << " ms" << Qt::endl;
    out << "team mode set up:       "
        << timed(page, [&] { page.findChild<QRadioButton *>(u"RadioButton7"_s)->click(); }) << " ms" << Qt::endl;
    out << "team 03 shown:          " << timed(page, [&] { pick(u"03 営業"_s); }) << " ms, " << page.members().size()
        << " members" << Qt::endl;
    return 0;
}
