/*
 * Drives the groups sub-page against a real database in a fresh temporary folder for each test,
 * with dialogs replaced by a scripted recorder, and checks what the grid, the member list, the
 * stored contacts and the shown dialogs hold. Fixture owns the settings, dialogs, database and
 * context the page is built from, creates the page lazily on first use and offers helpers that
 * click named controls, pick selector items and read the store back. Each test adds its contacts
 * before first touching the page, because the page loads its grid in enter() when it is created. A
 * second Database opened on the same folder stands in for another PC writing behind the page's
 * back.
 */
#include "AddressBookStore.h"
#include "Application.h"
#include "Database.h"
#include "GroupGridModel.h"
#include "GroupsPage.h"
#include "ScriptedDialogs.h"
#include "SecretStore.h"
#include "Settings.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

QString code(int n)
{
    // Pads the number to six digits with leading zeros, e.g. code(12) gives "000012"; every
    // contact code and every expected code in these tests is built this way.
    return QString::number(n).rightJustified(6, u'0');
}

} // namespace

// A groups sub-page on a real database in a temporary folder, with scripted dialogs.
struct Fixture
{
    // Every path sits under root so that nothing outside the temporary folder is touched; the user
    // and data folders must exist before the settings file is named and the database opened in
    // them.
    explicit Fixture(const QString &root)
    {
        context.paths.userName = root + u"/appdata"_s;
        context.paths.documents = root + u"/documents"_s;
        context.paths.desktop = root + u"/desktop"_s;
        context.paths.programDir = root + u"/program/"_s;
        QDir().mkpath(context.paths.userFolder());
        QDir().mkpath(root + u"/data"_s);
        settings.setIniFileName(context.paths.settingsFile());
        context.settings = &settings;
        context.dialogs = &dialogs;
        context.data = &data;
        // The result is checked in init(), not here, so a failed open is reported as a test
        // failure with its message.
        opened = data.open(root + u"/data"_s, Database::JournalMode::Wal);
    }

    // Inserts contact n with code(n); a null company or person gets a numbered default such as
    // "会社5"/"担当5", while an empty but non-null string is stored as given. Team numbers are
    // 1-based, so team 3 sets teams[2]. Returns whether the store accepted the contact.
    bool add(int n, const QString &group, std::initializer_list<int> teams = {}, const QString &company = {},
             const QString &person = {})
    {
        ContactRecord contact;
        contact.tcode = code(n);
        contact.com1 = company.isNull() ? u"会社%1"_s.arg(n) : company;
        contact.tan1 = person.isNull() ? u"担当%1"_s.arg(n) : person;
        contact.group = group;
        for (int team : teams)
            contact.teams[static_cast<size_t>(team - 1)] = true;
        return AddressBookStore(data).insertContact(contact).ok;
    }

    // The usual address book: two named groups, a group without a name, a contact in no group.
    void addStandardContacts()
    {
        // Group names and team names live in the settings, not on the contacts: only groups 01 and
        // 02 and team 03 get names here, so contact 5's group 07 has none. Contact 1's company
        // keeps a leading full-width blank and a trailing ordinary blank to test trimming.
        settings.writeString(u"GR01"_s, u"本社"_s);
        settings.writeString(u"GR02"_s, u"支店"_s);
        settings.writeString(u"Tm03"_s, u"営業"_s);
        QVERIFY(add(1, u"01"_s, {3, 5}, u"\u3000山田商事 "_s, u"山田"_s));
        QVERIFY(add(2, u"02"_s));
        QVERIFY(add(3, QString(), {3}));
        QVERIFY(add(4, u"01"_s));
        QVERIFY(add(5, u"07"_s, {5}));
    }

    // Builds the page on first call and runs enter() only then, so contacts added before this call
    // appear in the first load and later calls reuse the same page and its state.
    GroupsPage &page()
    {
        if (!groupsPage) {
            groupsPage = std::make_unique<GroupsPage>(context);
            groupsPage->enter();
        }
        return *groupsPage;
    }
    template <typename T> T *child(const QString &name)
    {
        // Looks controls up by object name; a missing name aborts the whole run, since every later
        // step would act on nothing.
        T *found = page().findChild<T *>(name);
        if (!found)
            qFatal("no control %s", qPrintable(name));
        return found;
    }
    QComboBox *selector() { return child<QComboBox>(u"ComboBox5"_s); }
    GroupGridModel *grid() { return page().gridModel(); }
    void click(const QString &button) { child<QPushButton>(button)->click(); }
    // setCurrentIndex alone does not emit activated, which is only sent for user choices, so the
    // signal is emitted by hand to run the page's selection handling. A QVERIFY2 failure returns
    // from this helper only; the failure is still recorded for the test.
    void pick(const QString &item)
    {
        const int index = selector()->findText(item);
        QVERIFY2(index >= 0, qPrintable(item));
        selector()->setCurrentIndex(index);
        emit selector()->activated(index);
    }
    // Searches only the rows the grid has loaded so far; returns -1 when contact n is not among
    // them.
    int rowOf(int n)
    {
        for (int row = 0; row < grid()->rowCount(); ++row) {
            if (grid()->rowAt(row).code == code(n))
                return row;
        }
        return -1;
    }
    // Reads groups from the store, not the grid, for codes 1..count in order; each contact must
    // exist, as the result of contactByCode is dereferenced.
    QStringList storedGroups(int count)
    {
        QStringList groups;
        for (int n = 1; n <= count; ++n)
            groups << AddressBookStore(data).contactByCode(code(n))->group;
        return groups;
    }
    QStringList teamMembers(int team)
    {
        QStringList codes;
        for (const ContactBrief &contact : AddressBookStore(data).contactsInTeam(team))
            codes << contact.tcode;
        return codes;
    }

    // Members are destroyed in reverse order, so the page goes first, before the context and
    // database it uses; secrets must be declared before settings, which takes its address during
    // construction.
    MemorySecretStore secrets;
    Settings settings{&secrets};
    ScriptedDialogs dialogs;
    Database data;
    AppContext context;
    OpenResult opened;
    std::unique_ptr<GroupsPage> groupsPage;
};

class TestGroupsPage : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_root;
    // Declared after m_root, and reset before it in cleanup(), so the database is closed before
    // the temporary folder is removed.
    std::unique_ptr<Fixture> m_fixture;

    Fixture &fixture() { return *m_fixture; }

private slots:
    // Runs once before all tests; QTEST_MAIN has already created the QApplication this casts to.
    void initTestCase() { prepareApplication(*qobject_cast<QApplication *>(QCoreApplication::instance())); }
    void init()
    {
        // A new folder and fixture per test keep each test's database and settings apart.
        m_root = std::make_unique<QTemporaryDir>();
        m_fixture = std::make_unique<Fixture>(m_root->path());
        QVERIFY2(fixture().opened.ok, qPrintable(fixture().opened.message));
    }
    void cleanup()
    {
        m_fixture.reset();
        m_root.reset();
    }

    void groupModeListsEveryContactAndTheNamedGroups()
    {
        // Odd codes go to group 01 and even codes to no group: 18 contacts in 01 and 17 in none.
        for (int n = 1; n <= 35; ++n)
            QVERIFY(fixture().add(n, n % 2 ? u"01"_s : QString()));
        fixture().settings.writeString(u"GR01"_s, u"本社"_s);
        // A group whose name is only blanks is left out of the selector, which is why the expected
        // items hold 00, 01 and 99 only.
        fixture().settings.writeString(u"GR04"_s, u"  "_s);
        Fixture &f = fixture();
        QCOMPARE(f.page().mode(), GroupsPage::Mode::Group);
        QVERIFY(f.child<QRadioButton>(u"RadioButton6"_s)->isChecked());
        // With nothing picked the grid lists all 35 contacts; the test expects 36 rows here and 37
        // after picking "99", with the row after the last contact (row 35) having no code.
        QCOMPARE(f.grid()->gridRowCount(), 36);
        QCOMPARE(f.grid()->headerData(2, Qt::Horizontal).toString(), u"番号"_s);
        // The company column joins company and person with a blank.
        QCOMPARE(f.grid()->rowAt(0).company, u"会社1 担当1"_s);
        QCOMPARE(f.grid()->rowAt(0).number, u"01"_s);
        QCOMPARE(f.selector()->currentText(), QString());
        QStringList items;
        for (int i = 0; i < f.selector()->count(); ++i)
            items << f.selector()->itemText(i);
        QCOMPARE(items, (QStringList{u"00 設定なし"_s, u"01 本社"_s, u"99 全てのデータ"_s}));

        f.pick(u"99 全てのデータ"_s);
        QCOMPARE(f.grid()->gridRowCount(), 37);
        QCOMPARE(f.page().members().size(), 35);
        // Row 35 comes after the 35 contacts and has no code.
        QVERIFY(f.grid()->rowAt(35).code.isEmpty());
        QVERIFY(f.dialogs.shown.isEmpty());
    }

    void selectionListsTheGroup_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QStringList>("codes");
        // Each row gives a selector item and the codes, in order, that both the grid and the
        // member list must show for it.
        QTest::newRow("named group") << u"01 本社"_s << QStringList{code(1), code(4)};
        QTest::newRow("no group") << u"00 設定なし"_s << QStringList{code(3)};
        QTest::newRow("all") << u"99 全てのデータ"_s << QStringList{code(1), code(2), code(3), code(4), code(5)};
    }
    void selectionListsTheGroup()
    {
        QFETCH(QString, item);
        QFETCH(QStringList, codes);
        Fixture &f = fixture();
        f.addStandardContacts();
        f.pick(item);
        QStringList gridCodes;
        // Rows without a code are padding after the contacts and are skipped; the five-contact
        // book still fills a 30-row grid.
        for (const auto &row : f.grid()->rows()) {
            if (!row.code.isEmpty())
                gridCodes << row.code;
        }
        QCOMPARE(gridCodes, codes);
        QCOMPARE(f.grid()->gridRowCount(), 30);
        QStringList memberCodes;
        for (const QString &line : f.page().members())
            memberCodes << line.left(6);
        QCOMPARE(memberCodes, codes);
        // Only the rows that list contact 1 check its name, whose full-width blank is stored on
        // purpose.
        if (codes.first() == code(1)) {
            // The member list trims full-width blanks; the grid shows the name as stored.
            QCOMPARE(f.page().members().first(), u"000001 山田商事  山田"_s);
            QCOMPARE(f.grid()->rowAt(0).company, u"\u3000山田商事  山田"_s);
        }
    }

    void groupSave_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        // The typed number is stored exactly, without padding: "1" stays "1" and does not join
        // group 01.
        QTest::newRow("another group") << u"02"_s << u"02"_s;
        QTest::newRow("one digit is kept as typed") << u"1"_s << u"1"_s;
        QTest::newRow("emptied: no group") << QString() << QString();
    }
    void groupSave()
    {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        Fixture &f = fixture();
        f.addStandardContacts();
        GroupGridModel *grid = f.grid();
        // Writes the typed number into contact 1's mark column, then presses the button the page
        // uses for saving.
        QVERIFY(grid->setData(grid->index(f.rowOf(1), GroupGridModel::MarkColumn), typed));
        f.click(u"AdvGlassButton9"_s);
        QCOMPARE(f.dialogs.texts(), QStringList{u"保存しました！！"_s});
        QCOMPARE(f.dialogs.shown.first().kind, u"notice"_s);
        // Only contact 1 changes; the others keep the groups addStandardContacts gave them.
        QCOMPARE(f.storedGroups(5), (QStringList{stored, u"02"_s, QString(), u"01"_s, u"07"_s}));
        f.pick(u"00 設定なし"_s);
        // Group 00 then lists contact 3 and, when the number was emptied, contact 1 too: 2
        // members, else 1.
        QCOMPARE(f.page().members().size(), stored.isEmpty() ? 2 : 1);
        f.pick(u"01 本社"_s);
        // Contact 1 always leaves group 01 ("1" is not "01"), so only contact 4 remains there.
        QCOMPARE(f.page().members().size(), 1);
    }

    // Another PC changes a row this grid shows but the user does not touch: the save keeps it.
    void groupSaveWritesOnlyTheRowsChanged()
    {
        Fixture &f = fixture();
        f.addStandardContacts();
        // Loads the grid before the other connection writes, so the grid still shows the old
        // groups of contacts 2 and 5.
        f.page();
        Database other;
        QVERIFY(other.open(m_root->path() + u"/data"_s, Database::JournalMode::Wal).ok);
        QVERIFY(AddressBookStore(other).setContactGroup(code(2), u"05"_s).ok);
        QVERIFY(AddressBookStore(other).setContactGroup(code(5), QString()).ok);
        GroupGridModel *grid = f.grid();
        QVERIFY(grid->setData(grid->index(f.rowOf(1), GroupGridModel::MarkColumn), u"02"_s));
        f.click(u"AdvGlassButton9"_s);
        QCOMPARE(f.dialogs.texts(), QStringList{u"保存しました！！"_s});
        // Contacts 2 and 5 keep what the other connection wrote, because only contact 1 was edited
        // in the grid.
        QCOMPARE(f.storedGroups(5), (QStringList{u"02"_s, u"05"_s, QString(), u"01"_s, QString()}));
        // Saved rows count as loaded: saving again after another change there writes nothing back.
        QVERIFY(AddressBookStore(other).setContactGroup(code(1), u"03"_s).ok);
        f.click(u"AdvGlassButton9"_s);
        // The second save had no edits, so contact 1 keeps the "03" written by the other
        // connection.
        QCOMPARE(AddressBookStore(f.data).contactByCode(code(1))->group, u"03"_s);
        other.close();
    }

    void groupSaveWithoutNumbersStoresNothing()
    {
        Fixture &f = fixture();
        // Neither contact has a group, so the grid holds no numbers to save.
        QVERIFY(f.add(1, QString(), {2}));
        QVERIFY(f.add(2, QString()));
        f.page();
        f.click(u"AdvGlassButton9"_s);
        QCOMPARE(f.dialogs.texts(u"notice"_s),
                 QStringList{u"データが入力されていません！！\n"
                             "表の「番号」の列にグループの番号（01～15）を入力してから「保存」を押してください。"_s});
        // Both contacts still have no group after the refused save.
        QCOMPARE(f.storedGroups(2), (QStringList{QString(), QString()}));
    }

    void groupDelete_data()
    {
        // An empty item means nothing is picked before deleting, which clears every group.
        QTest::addColumn<QString>("item"); // empty: nothing picked
        QTest::addColumn<bool>("yes");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QStringList>("groups");
        const QStringList unchanged{u"01"_s, u"02"_s, QString(), u"01"_s, u"07"_s};
        QTest::newRow("every group") << QString() << true << u"全てのグループを削除しても宜しいですか？"_s
                                     << QStringList{QString(), QString(), QString(), QString(), QString()};
        QTest::newRow("one group") << u"01 本社"_s << true << u"01 本社のグループを削除しても宜しいですか？"_s
                                   << QStringList{QString(), u"02"_s, QString(), QString(), u"07"_s};
        // Picking the no-group item or the all-data item still asks the question, yet the rows
        // expect no group to change.
        QTest::newRow("no group selected")
            << u"00 設定なし"_s << true << u"00 設定なしのグループを削除しても宜しいですか？"_s << unchanged;
        QTest::newRow("all selected") << u"99 全てのデータ"_s << true
                                      << u"99 全てのデータのグループを削除しても宜しいですか？"_s << unchanged;
        QTest::newRow("answered no") << QString() << false << u"全てのグループを削除しても宜しいですか？"_s
                                     << unchanged;
    }
    void groupDelete()
    {
        QFETCH(QString, item);
        QFETCH(bool, yes);
        QFETCH(QString, question);
        QFETCH(QStringList, groups);
        Fixture &f = fixture();
        f.addStandardContacts();
        if (!item.isEmpty())
            f.pick(item);
        QSignalSpy contentsCleared(&f.page(), &GroupsPage::contentsEntryClearRequested);
        // The scripted dialog answers the yes/no question with this queued value.
        f.dialogs.answers.enqueue(yes);
        // The button the page uses for deleting.
        f.click(u"AdvGlassButton8"_s);
        QCOMPARE(f.dialogs.texts(u"yesno"_s), QStringList{question});
        QCOMPARE(f.dialogs.shown.first().defaultButton, Dialogs::Default::Safe); // Enter answers いいえ
        QCOMPARE(f.storedGroups(5), groups);
        // The page asks once for the contents entry to be cleared after any confirmed delete, even
        // one that changes no contact.
        QCOMPARE(contentsCleared.count(), yes ? 1 : 0);
        if (!yes) {
            QCOMPARE(f.dialogs.texts(u"notice"_s), QStringList());
            return;
        }
        QCOMPARE(f.dialogs.texts(u"notice"_s), QStringList{u"削除しました！！"_s});
        // A confirmed delete always leaves the member list empty.
        QVERIFY(f.page().members().isEmpty());
        // The grid shows what is stored now.
        for (const auto &row : f.grid()->rows()) {
            if (!row.code.isEmpty())
                QCOMPARE(row.number, AddressBookStore(f.data).contactByCode(row.code)->group);
        }
        // Whoever lost a group is listed under "00".
        f.pick(u"00 設定なし"_s);
        // Group 00 now holds every contact whose expected group is empty: 5 after deleting all, 3
        // (contacts 1, 3 and 4) after deleting 01, 1 when nothing changed.
        QCOMPARE(f.page().members().size(), static_cast<qsizetype>(groups.count(QString())));
    }

    void teamModeListsAllTwentyTeams()
    {
        Fixture &f = fixture();
        f.addStandardContacts();
        // The second radio button switches the page to team mode.
        f.child<QRadioButton>(u"RadioButton7"_s)->click();
        QCOMPARE(f.page().mode(), GroupsPage::Mode::Team);
        QCOMPARE(f.selector()->count(), 20);
        // Team 01 has no name, yet its item is still "01 " with the trailing blank; all 20 teams
        // are listed whether named or not.
        QCOMPARE(f.selector()->itemText(0), u"01 "_s);
        QCOMPARE(f.selector()->itemText(2), u"03 営業"_s);
        QCOMPARE(f.selector()->currentText(), QString());
        // In team mode column 2 is a check-box column, not the number column.
        QCOMPARE(f.grid()->headerData(2, Qt::Horizontal).toString(), u"☑"_s);
        QCOMPARE(f.grid()->gridRowCount(), 30);
        // Unlike group mode, the team grid trims the trailing ordinary blank of the company but
        // keeps the leading full-width one.
        QCOMPARE(f.grid()->rowAt(0).company, u"\u3000山田商事 山田"_s); // only ordinary blanks trimmed
        for (const auto &row : f.grid()->rows())
            QVERIFY(!row.checked);

        f.pick(u"03 営業"_s);
        // Team 3 holds contacts 1 and 3; the member line keeps the full-width blank and the
        // doubled blank.
        QCOMPARE(f.page().members(), (QStringList{u"000001 \u3000山田商事  山田"_s, u"000003 会社3 担当3"_s}));
        QVERIFY(f.grid()->rowAt(f.rowOf(1)).checked);
        QVERIFY(!f.grid()->rowAt(f.rowOf(2)).checked);
        QVERIFY(f.grid()->rowAt(f.rowOf(3)).checked);
    }

    // A book larger than a page: the grid reads as it is scrolled, and save and delete treat the rows not
    // read yet as the store holds them.
    void largeBookGroupSaveAndDelete()
    {
        Fixture &f = fixture();
        // (The model tester itself may read a page as it checks.)
        const int count = 2 * GroupGridModel::DefaultPageSize + 44;
        for (int n = 1; n <= count; ++n)
            QVERIFY(f.add(n, n % 2 ? u"01"_s : u"02"_s));
        GroupGridModel *grid = f.grid();
        QAbstractItemModelTester tester(grid, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The button the page uses to read the grid again from the first page.
        f.click(u"AdvGlassButton12"_s); // read again from the first page
        QVERIFY(grid->rowCount() < count);
        QVERIFY(grid->canFetchMore());
        // Row 0 is contact 1, which moves from group 01 to 05.
        QVERIFY(grid->setData(grid->index(0, GroupGridModel::MarkColumn), u"05"_s));
        f.click(u"AdvGlassButton9"_s); // only the changed row, although most rows were never read
        QStringList expected = f.storedGroups(count);
        QCOMPARE(expected.at(0), u"05"_s);
        // Group 01 lost only contact 1: count / 2 - 1 remain, so the unread rows were not
        // rewritten.
        QCOMPARE(expected.count(u"01"_s), count / 2 - 1);

        while (grid->canFetchMore())
            grid->fetchMore();
        QCOMPARE(grid->rowCount(), count);
        // The last row is contact count, whose even code put it in group 02.
        QCOMPARE(grid->rowAt(count - 1).code, code(count));
        QVERIFY(grid->setData(grid->index(count - 1, GroupGridModel::MarkColumn), u"06"_s));
        f.click(u"AdvGlassButton9"_s);
        // Only the last contact changes to 06; all other stored groups must stay as after the
        // first save.
        expected[count - 1] = u"06"_s;
        QCOMPARE(f.storedGroups(count), expected);

        // Read again: "02" deleted in the rows read and in those not read yet alike.
        f.click(u"AdvGlassButton12"_s);
        QVERIFY(grid->canFetchMore());
        // Typing "02" into the selector names the group to delete without picking an item.
        f.selector()->setEditText(u"02"_s);
        f.dialogs.answers.enqueue(true);
        f.click(u"AdvGlassButton8"_s);
        // Every "02" in the store goes, whether its row was read or not.
        expected.replaceInStrings(u"02"_s, QString());
        QCOMPARE(f.storedGroups(count), expected);
        while (grid->canFetchMore())
            grid->fetchMore();
        for (const auto &row : grid->rows())
            QVERIFY(row.number != u"02"_s);
    }

    void largeBookTeamSave()
    {
        Fixture &f = fixture();
        f.settings.writeString(u"Tm03"_s, u"営業"_s);
        const int count = 2 * GroupGridModel::DefaultPageSize + 44;
        QStringList members;
        for (int n = 1; n <= count; ++n) {
            // Every contact is in team 5; those with a code divisible by 3 are in team 3 as well.
            QVERIFY(f.add(n, QString(), n % 3 ? std::initializer_list<int>{5} : std::initializer_list<int>{3, 5}));
            // Contact 3 is left out because its box is unticked and saved below.
            if (n % 3 == 0 && n != 3)
                members << code(n);
        }
        GroupGridModel *grid = f.grid();
        QAbstractItemModelTester tester(grid, QAbstractItemModelTester::FailureReportingMode::QtTest);
        f.child<QRadioButton>(u"RadioButton7"_s)->click();
        QVERIFY(grid->rowCount() < count);
        f.pick(u"03 営業"_s);
        // Contact 3 is still a member before the save, hence the + 1; the list covers rows not
        // read into the grid yet.
        QCOMPARE(f.page().members().size(), members.size() + 1); // every member, read or not
        // Row 2 is contact 3, the first member of team 3.
        QVERIFY(grid->rowAt(2).checked);
        QVERIFY(grid->setData(grid->index(2, 2), Qt::Unchecked, Qt::CheckStateRole));
        f.click(u"AdvGlassButton9"_s);
        // After the save team 3 loses only contact 3; members of rows never read stay in it.
        QCOMPARE(f.teamMembers(3), members);
        // Rows read later come ticked as the team stands.
        while (grid->canFetchMore())
            grid->fetchMore();
        QCOMPARE(grid->rowCount(), count);
        // Rows fetched after the save come ticked as the store holds team 3: the last row is
        // contact count, ticked only when count is divisible by 3.
        QVERIFY(grid->rowAt(count - 1).checked == (count % 3 == 0));
        QVERIFY(grid->rowAt(count - 2).checked == ((count - 1) % 3 == 0));

        // Without a team shown every box is empty: saving them as team 05 empties it, read or not.
        f.click(u"AdvGlassButton12"_s);
        QVERIFY(grid->canFetchMore());
        f.selector()->setEditText(u"05"_s);
        // Saving the empty boxes as team 05 removes every contact from team 5, read or unread, and
        // leaves team 3 as it was.
        f.click(u"AdvGlassButton9"_s);
        QCOMPARE(f.teamMembers(5), QStringList());
        QCOMPARE(f.teamMembers(3), members);
    }

    void teamSaveChangesOnlyTheSelectedTeam()
    {
        Fixture &f = fixture();
        f.addStandardContacts();
        f.child<QRadioButton>(u"RadioButton7"_s)->click();
        f.pick(u"03 営業"_s);
        GroupGridModel *grid = f.grid();
        // Contact 1 leaves team 3 and contact 2 joins it; column 2 holds the check box in team
        // mode.
        QVERIFY(grid->setData(grid->index(f.rowOf(1), 2), Qt::Unchecked, Qt::CheckStateRole));
        QVERIFY(grid->setData(grid->index(f.rowOf(2), 2), Qt::Checked, Qt::CheckStateRole));
        f.click(u"AdvGlassButton9"_s);
        QCOMPARE(f.dialogs.texts(u"notice"_s), QStringList{u"保存しました！！"_s});
        QCOMPARE(f.teamMembers(3), (QStringList{code(2), code(3)}));
        // Team 5 shares contact 1 with team 3 but is not touched by the save.
        QCOMPARE(f.teamMembers(5), (QStringList{code(1), code(5)}));
        QCOMPARE(f.page().members(), (QStringList{u"000002 会社2 担当2"_s, u"000003 会社3 担当3"_s}));
        // A team save leaves the contacts' groups unchanged.
        QCOMPARE(f.storedGroups(5), (QStringList{u"01"_s, u"02"_s, QString(), u"01"_s, u"07"_s}));
    }

    void teamSaveNeedsATeam()
    {
        Fixture &f = fixture();
        f.addStandardContacts();
        f.child<QRadioButton>(u"RadioButton7"_s)->click();
        // Ticks contact 2 while no team is picked in the selector.
        QVERIFY(f.grid()->setData(f.grid()->index(f.rowOf(2), 2), Qt::Checked, Qt::CheckStateRole));
        f.click(u"AdvGlassButton9"_s);
        QCOMPARE(f.dialogs.texts(),
                 QStringList{u"チームが設定されていません！！\n"
                             "「選択」で保存するチームを選んでから「保存」を押してください（チームの名前は"
                             "「設定」ページの表で付けます）。"_s});
        QCOMPARE(f.dialogs.shown.first().kind, u"notice"_s);
        // None of the 20 teams gained contact 2.
        for (int team = 1; team <= 20; ++team)
            QVERIFY(!f.teamMembers(team).contains(code(2)));
    }

    void typedSelectorThatIsNoTeam_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("button");
        QTest::newRow("letters, save") << u"ab"_s << u"AdvGlassButton9"_s;
        // "21 x" names a team past the last of the 20.
        QTest::newRow("past the last team, save") << u"21 x"_s << u"AdvGlassButton9"_s;
        QTest::newRow("one digit, delete") << u"3"_s << u"AdvGlassButton8"_s;
        // "00" is the no-group item of group mode and names no team.
        QTest::newRow("no group, delete") << u"00"_s << u"AdvGlassButton8"_s;
    }
    void typedSelectorThatIsNoTeam()
    {
        QFETCH(QString, typed);
        QFETCH(QString, button);
        Fixture &f = fixture();
        f.addStandardContacts();
        f.child<QRadioButton>(u"RadioButton7"_s)->click();
        // All five rows are ticked, so a save that went through would change team membership.
        for (int row = 0; row < 5; ++row)
            QVERIFY(f.grid()->setData(f.grid()->index(row, 2), Qt::Checked, Qt::CheckStateRole));
        f.selector()->setEditText(typed);
        f.click(button);
        // One error dialog is shown, quoting what was typed, and no yes/no question is asked
        // before it.
        QCOMPARE(f.dialogs.texts(u"error"_s).size(), 1);
        QVERIFY(f.dialogs.texts(u"error"_s).first().contains(typed));
        QCOMPARE(f.dialogs.texts(u"yesno"_s), QStringList());
        QCOMPARE(f.teamMembers(3), (QStringList{code(1), code(3)}));
        QCOMPARE(f.teamMembers(5), (QStringList{code(1), code(5)}));
        // Team memberships stay as addStandardContacts set them.
        QCOMPARE(f.teamMembers(1), QStringList());
    }

    void teamDelete_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QStringList>("team3");
        QTest::addColumn<QStringList>("team5");
        const QStringList team3{code(1), code(3)};
        const QStringList team5{code(1), code(5)};
        // An empty item means nothing is picked, so the delete clears every team.
        QTest::newRow("every team") << QString() << true << u"全てのチーム設定を削除しても宜しいですか？"_s
                                    << QStringList() << QStringList();
        QTest::newRow("one team") << u"03 営業"_s << true << u"03 営業チーム設定を削除しても宜しいですか？"_s
                                  << QStringList() << team5;
        QTest::newRow("answered no") << u"03 営業"_s << false << u"03 営業チーム設定を削除しても宜しいですか？"_s
                                     << team3 << team5;
    }
    void teamDelete()
    {
        QFETCH(QString, item);
        QFETCH(bool, yes);
        QFETCH(QString, question);
        QFETCH(QStringList, team3);
        QFETCH(QStringList, team5);
        Fixture &f = fixture();
        f.addStandardContacts();
        // Contact 6 in team 20 shows whether a delete reached teams other than 3.
        QVERIFY(f.add(6, QString(), {20}));
        f.child<QRadioButton>(u"RadioButton7"_s)->click();
        if (!item.isEmpty())
            f.pick(item);
        QSignalSpy contentsCleared(&f.page(), &GroupsPage::contentsEntryClearRequested);
        f.dialogs.answers.enqueue(yes);
        f.click(u"AdvGlassButton8"_s);
        QCOMPARE(f.dialogs.texts(u"yesno"_s), QStringList{question});
        QCOMPARE(f.dialogs.shown.first().defaultButton, Dialogs::Default::Safe); // Enter answers いいえ
        QCOMPARE(f.teamMembers(3), team3);
        QCOMPARE(f.teamMembers(5), team5);
        // Team 20 is emptied only by a confirmed delete of every team.
        QCOMPARE(f.teamMembers(20), item.isEmpty() && yes ? QStringList() : QStringList{code(6)});
        // Unlike the group delete, a team delete never asks for the contents entry to be cleared.
        QCOMPARE(contentsCleared.count(), 0);
        if (!yes)
            return;
        QCOMPARE(f.dialogs.texts(u"notice"_s), QStringList{u"削除しました！！"_s});
        // After a confirmed delete the selector text is cleared, the member list emptied and every
        // box unticked.
        QCOMPARE(f.selector()->currentText(), QString());
        QVERIFY(f.page().members().isEmpty());
        for (const auto &row : f.grid()->rows())
            QVERIFY(!row.checked);
    }

    void backDropsUnsavedChanges()
    {
        Fixture &f = fixture();
        f.addStandardContacts();
        // Sets contact 2's number to 05 in the grid only, without saving.
        QVERIFY(f.grid()->setData(f.grid()->index(f.rowOf(2), 2), u"05"_s));
        // Reading again drops the edit without asking: the grid shows the stored group again and
        // no dialog appears.
        f.click(u"AdvGlassButton12"_s);
        QCOMPARE(f.grid()->rowAt(f.rowOf(2)).number, u"02"_s);
        QCOMPARE(AddressBookStore(f.data).contactByCode(code(2))->group, u"02"_s);
        QVERIFY(f.dialogs.shown.isEmpty());
    }

    void enteringSelectsGroupModeAndEmptiesTheMembers()
    {
        Fixture &f = fixture();
        f.addStandardContacts();
        // Group 01 holds contacts 1 and 4.
        f.pick(u"01 本社"_s);
        QCOMPARE(f.page().members().size(), 2);
        f.page().enter();
        // enter() empties the member list but keeps the group-mode selection, so row 1 is still
        // contact 4.
        QVERIFY(f.page().members().isEmpty());
        QCOMPARE(f.grid()->gridRowCount(), 30); // the selection stays: group mode was already set up
        QCOMPARE(f.grid()->rowAt(1).code, code(4));

        f.child<QRadioButton>(u"RadioButton7"_s)->click();
        // enter() from team mode switches back to group mode and lists every contact again, so row
        // 1 becomes contact 2, and refills the selector with group items.
        f.page().enter();
        QCOMPARE(f.page().mode(), GroupsPage::Mode::Group);
        QVERIFY(f.child<QRadioButton>(u"RadioButton6"_s)->isChecked());
        QCOMPARE(f.grid()->rowAt(1).code, code(2));
        QCOMPARE(f.selector()->itemText(0), u"00 設定なし"_s);
    }

    void enterMovesDownTheNumberColumn_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<bool>("editing");
        QTest::addColumn<int>("nextRow");
        QTest::addColumn<int>("nextColumn");
        // Return moves down the current column; from the last row (28 here) it wraps to row 0 of
        // the number column, while editing or not.
        QTest::newRow("number column") << 3 << 2 << false << 4 << 2;
        QTest::newRow("company column") << 3 << 1 << false << 4 << 1;
        QTest::newRow("last row") << 28 << 0 << false << 0 << 2;
        QTest::newRow("while typing a number") << 0 << 2 << true << 1 << 2;
        QTest::newRow("typing in the last row") << 28 << 2 << true << 0 << 2;
    }
    void enterMovesDownTheNumberColumn()
    {
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(bool, editing);
        QFETCH(int, nextRow);
        QFETCH(int, nextColumn);
        Fixture &f = fixture();
        f.addStandardContacts();
        GroupsPage &page = f.page();
        // Key clicks need a shown, exposed window for focus to work.
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        auto *view = f.child<QTableView>(u"Grid1"_s);
        view->setFocus();
        view->setCurrentIndex(f.grid()->index(row, column));
        QWidget *target = view;
        if (editing) {
            view->edit(view->currentIndex());
            // The number editor turns off the input method, so digits are typed directly.
            auto *editor = view->viewport()->findChild<QLineEdit *>();
            QVERIFY(editor);
            QVERIFY(!editor->testAttribute(Qt::WA_InputMethodEnabled));
            editor->setText(u"3"_s);
            target = editor;
        }
        // The key goes to the editor while editing, so the typed "3" is committed before the move.
        QTest::keyClick(target, Qt::Key_Return);
        QCOMPARE(view->currentIndex().row(), nextRow);
        QCOMPARE(view->currentIndex().column(), nextColumn);
        if (editing)
            QCOMPARE(f.grid()->rowAt(row).number, u"3"_s);
    }
};

QTEST_MAIN(TestGroupsPage)
#include "tst_groupspage.moc"
