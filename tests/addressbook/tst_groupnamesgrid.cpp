/*
 * Widget tests that start the real main window with the pages from makePages. Each start uses a
 * temporary folder tree, scripted dialogs and in-memory secrets. Names written under GR and Tm
 * before a start must fill the settings page's names grid, the group page's selector and the group
 * search box. Edits in the grid must rebuild those lists when the settings page is left, and be
 * stored so that a second start on the same folder reads them back. Further tests check which
 * sub-pages put the group page into group mode, and where Enter moves the current cell in the
 * names grid.
 */
#include "Application.h"
#include "Database.h"
#include "GroupGridModel.h"
#include "GroupsPage.h"
#include "MainWindow.h"
#include "PageFactory.h"
#include "ScriptedDialogs.h"
#include "SecretStore.h"
#include "Settings.h"
#include "SettingsPage.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Copies a combo box's item texts in order, so whole lists can be compared in one QCOMPARE.
QStringList itemsOf(const QComboBox *box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

} // namespace

// One program start with the program's pages in the frame, on a temporary home and database.
struct Start
{
    // Every path lies under root, and the program and user folders are created before the settings
    // file is named inside them. Anything written to settings after construction but before show
    // is what the start reads.
    explicit Start(const QString &root)
    {
        context.paths.userName = root + u"/appdata"_s;
        context.paths.documents = root + u"/documents"_s;
        context.paths.desktop = root + u"/desktop"_s;
        context.paths.programDir = root + u"/program/"_s;
        QDir().mkpath(context.paths.programDir);
        QDir().mkpath(context.paths.userFolder());
        context.settings = &settings;
        context.dialogs = &dialogs;
        context.data = &data;
        settings.setIniFileName(context.paths.settingsFile());
        settings.writeString(u"FromN"_s, u"me@example.jp"_s);
    }
    // Builds the pages, keeps the group page, and creates the window with a callback that opens
    // the database in WAL mode. The callback returns an empty string on success or the open
    // error's message. Because && short-circuits, settings are not loaded when opening the data
    // fails.
    bool show()
    {
        // The program's own pages: the contacts sub-page owns the search box's list.
        PageSet pages = makePages(context);
        groups = qobject_cast<GroupsPage *>(pages.groups);
        form = std::make_unique<MainWindow>(context, pages, [this](const QString &folder) {
            const OpenResult opened = data.open(folder, Database::JournalMode::Wal);
            return opened.ok ? QString() : opened.message;
        });
        return form->openDataAtStart() && form->loadSettingsAtStart();
    }
    QTableWidget *namesGrid() { return form->settingsPage()->namesGrid(); }
    // The group selector is found by its object name inside the group page.
    QComboBox *selector() { return groups->findChild<QComboBox *>(u"ComboBox5"_s); }

    // Members are built in declaration order, so secrets must come before settings, which takes
    // its address. form is declared last, so it is destroyed first, while the settings, dialogs
    // and database it was given still exist.
    MemorySecretStore secrets;
    Settings settings{&secrets};
    ScriptedDialogs dialogs;
    Database data;
    AppContext context;
    GroupsPage *groups = nullptr;
    std::unique_ptr<MainWindow> form;
};

class TestGroupNamesGrid : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_root;

private slots:
    // Runs once on the QApplication that QTEST_MAIN creates.
    void initTestCase() { prepareApplication(*qobject_cast<QApplication *>(QCoreApplication::instance())); }
    // Each test gets a fresh temporary folder, so settings and database never carry over between
    // tests.
    void init() { m_root = std::make_unique<QTemporaryDir>(); }

    void startFillsTheGridAndThePickLists()
    {
        Start start(m_root->path());
        start.settings.writeString(u"GR01"_s, u"本社"_s);
        // GR02 holds only blanks, so it must appear in neither the selector nor the search box.
        start.settings.writeString(u"GR02"_s, u"   "_s);
        start.settings.writeString(u"GR15"_s, u"支店"_s);
        start.settings.writeString(u"Tm20"_s, u"総務"_s);
        QVERIFY(start.show());
        QTableWidget *grid = start.namesGrid();
        QCOMPARE(grid->horizontalHeaderItem(0)->text(), u"ｺｰﾄﾞ"_s);
        QCOMPARE(grid->horizontalHeaderItem(1)->text(), u"グループ名"_s);
        QCOMPARE(grid->horizontalHeaderItem(2)->text(), u"チーム名"_s);
        // Row i holds number i+1, which puts GR15 on row 14 and Tm20 on row 19.
        QCOMPARE(grid->item(19, 0)->text(), u"20"_s);
        QVERIFY(!(grid->item(0, 0)->flags() & Qt::ItemIsEditable));
        QCOMPARE(grid->item(14, 1)->text(), u"支店"_s);
        QCOMPARE(grid->item(19, 2)->text(), u"総務"_s);
        QCOMPARE(itemsOf(start.selector()),
                 (QStringList{u"00 設定なし"_s, u"01 本社"_s, u"15 支店"_s, u"99 全てのデータ"_s}));
        // The search box lists bare group names without numbers.
        QCOMPARE(itemsOf(start.form->groupSearchBox()), (QStringList{u"本社"_s, u"支店"_s}));
        // A clean start must show no dialog.
        QVERIFY(start.dialogs.shown.isEmpty());
    }

    void leavingTheSettingsPageAfterAnEditRebuildsTheLists()
    {
        {
            Start start(m_root->path());
            start.settings.writeString(u"GR01"_s, u"本社"_s);
            QVERIFY(start.show());
            start.form->mainPager()->setCurrentIndex(3);
            QTableWidget *grid = start.namesGrid();
            grid->item(0, 1)->setText(QString());
            grid->item(1, 1)->setText(u"  支店  "_s);
            grid->item(16, 1)->setText(u"十七"_s); // no group 17: never stored
            grid->item(4, 2)->setText(u"チームE"_s);
            // Moving from main page 3 to page 0 is what triggers the rebuild checked below.
            start.form->mainPager()->setCurrentIndex(0);
            // The cleared group 01 is gone and "  支店  " appears trimmed, while the grid cell keeps
            // the text as typed.
            QCOMPARE(itemsOf(start.selector()), (QStringList{u"00 設定なし"_s, u"02 支店"_s, u"99 全てのデータ"_s}));
            QCOMPARE(itemsOf(start.form->groupSearchBox()), QStringList{u"支店"_s});
            QCOMPARE(grid->item(1, 1)->text(), u"  支店  "_s);

            start.form->subPager()->setCurrentIndex(2);
            start.groups->findChild<QRadioButton *>(u"RadioButton7"_s)->click();
            // The team selector keeps all 20 slots, so team 05 sits at index 4.
            QCOMPARE(start.selector()->itemText(4), u"05 チームE"_s);
            start.form->close();
        }
        // The second start reads back what was stored: the trimmed group 02, the cleared group 01,
        // team 05, and nothing for group 17.
        Start again(m_root->path());
        QVERIFY(again.show());
        QCOMPARE(again.namesGrid()->item(16, 1)->text(), QString());
        QCOMPARE(again.namesGrid()->item(1, 1)->text(), u"支店"_s);
        QCOMPARE(again.namesGrid()->item(0, 1)->text(), QString());
        QCOMPARE(again.namesGrid()->item(4, 2)->text(), u"チームE"_s);
    }

    void settingUpGroupModeStoresTheGroupNames()
    {
        Start start(m_root->path());
        QVERIFY(start.show());
        start.form->subPager()->setCurrentIndex(2);
        start.namesGrid()->item(2, 1)->setText(u"大阪"_s);
        start.namesGrid()->item(2, 2)->setText(u"not yet"_s);
        // RadioButton6 stores the grid's group names right away, but the team name typed beside it
        // is not stored yet.
        start.groups->findChild<QRadioButton *>(u"RadioButton6"_s)->click();
        QCOMPARE(start.settings.readString(u"GR03"_s), u"大阪"_s);
        QCOMPARE(start.settings.readString(u"Tm03"_s), QString());
        QCOMPARE(start.selector()->itemText(1), u"03 大阪"_s);
    }

    void subPagesSelectGroupMode()
    {
        Start start(m_root->path());
        QVERIFY(start.show());
        start.form->subPager()->setCurrentIndex(2);
        // Sub-page 2 selects group mode, and sub-page 1 keeps it even after RadioButton7 was
        // clicked. Sub-page 3 resets the mode to None and unchecks RadioButton6, and returning to
        // 2 restores group mode with its number header.
        QCOMPARE(start.groups->mode(), GroupsPage::Mode::Group);
        start.groups->findChild<QRadioButton *>(u"RadioButton7"_s)->click();
        start.form->subPager()->setCurrentIndex(1);
        QCOMPARE(start.groups->mode(), GroupsPage::Mode::Group);
        start.form->subPager()->setCurrentIndex(3);
        QCOMPARE(start.groups->mode(), GroupsPage::Mode::None);
        QVERIFY(!start.groups->findChild<QRadioButton *>(u"RadioButton6"_s)->isChecked());
        start.form->subPager()->setCurrentIndex(2);
        QCOMPARE(start.groups->mode(), GroupsPage::Mode::Group);
        QCOMPARE(start.groups->gridModel()->headerData(2, Qt::Horizontal).toString(), u"番号"_s);
    }

    void enterMovesDownTheNamesGrid_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<bool>("editing");
        QTest::addColumn<int>("nextRow");
        QTest::addColumn<int>("nextColumn");
        // Enter moves one row down in the same column. From row 19 in column 0 or 2 it wraps to
        // row 0 of the group-name column. With an open editor, the typed text is committed first.
        QTest::newRow("group names") << 3 << 1 << false << 4 << 1;
        QTest::newRow("team names") << 3 << 2 << false << 4 << 2;
        QTest::newRow("numbers") << 0 << 0 << false << 1 << 0;
        QTest::newRow("last team name") << 19 << 2 << false << 0 << 1;
        QTest::newRow("last number") << 19 << 0 << false << 0 << 1;
        QTest::newRow("typing a group name") << 5 << 1 << true << 6 << 1;
        QTest::newRow("typing the last team name") << 19 << 2 << true << 0 << 1;
    }
    void enterMovesDownTheNamesGrid()
    {
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(bool, editing);
        QFETCH(int, nextRow);
        QFETCH(int, nextColumn);
        Start start(m_root->path());
        QVERIFY(start.show());
        start.form->mainPager()->setCurrentIndex(3);
        start.form->show();
        // The window must be shown and exposed so that focus and key events reach the grid.
        QVERIFY(QTest::qWaitForWindowExposed(start.form.get()));
        QTableWidget *grid = start.namesGrid();
        grid->setFocus();
        grid->setCurrentCell(row, column);
        // Input methods are enabled only on the name columns, not on the number column.
        QCOMPARE(grid->testAttribute(Qt::WA_InputMethodEnabled), column != 0);
        QWidget *target = grid;
        if (editing) {
            grid->editItem(grid->item(row, column));
            auto *editor = grid->viewport()->findChild<QLineEdit *>();
            QVERIFY(editor);
            QVERIFY(editor->testAttribute(Qt::WA_InputMethodEnabled));
            editor->setText(u"名前"_s);
            target = editor;
        }
        // The key goes to the open editor when editing, and to the grid otherwise.
        QTest::keyClick(target, Qt::Key_Return);
        QCOMPARE(grid->currentRow(), nextRow);
        QCOMPARE(grid->currentColumn(), nextColumn);
        if (editing) {
            QCOMPARE(grid->item(row, column)->text(), u"名前"_s);
            // A committed edit must mark the settings page as modified.
            QVERIFY(start.form->settingsPage()->gridModified());
        }
    }
};

QTEST_MAIN(TestGroupNamesGrid)
#include "tst_groupnamesgrid.moc"
