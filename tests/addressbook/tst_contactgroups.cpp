/*
 * Tests groups and teams on the contacts page: how an import file's group and team columns are
 * read, how a re-import in "New" mode carries old memberships over to the new contacts, and how a
 * selection of the contact list joins or leaves a group or team. Imports go through importFromCsv
 * with a column chooser that accepts what it is offered and records each offer in columnSteps.
 * Answers to questions and choices are queued on the scripted dialogs before the action, and the
 * shown notices, warnings and confirmations are then checked by their text. Every test gets a
 * fresh fixture with two group names and two team names written to the settings.
 */
#include "AddressBookStore.h"
#include "ContactsFixture.h"
#include "GroupChange.h"
#include "KeyboardMenus.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

// Groups and teams of many contacts: read from an import file's columns, kept over a re-import that
// replaces the book, and changed for a selection of the contact list.
class TestContactGroups : public QObject
{
    Q_OBJECT

    std::unique_ptr<ContactsFixture> fixture;
    // One entry per call of the column chooser, holding the columns as the page proposed them.
    QList<ImportColumns> columnSteps;

    ContactsFixture &f() { return *fixture; }
    AddressBookStore book() { return AddressBookStore(f().data); }

    // Written as UTF-8 without a byte-order mark into the fixture's temporary folder; a short
    // write stops the run.
    QString writeFile(const QString &name, const QString &text)
    {
        const QString file = f().dir.path() + u'/' + name;
        QFile out(file);
        const QByteArray bytes = text.toUtf8();
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(file));
        return file;
    }
    void acceptColumns()
    {
        // Accepting without changes tests the page's own guess of each column's field.
        f().page().setColumnChooser([this](const QString &, ImportColumns &columns, const QList<QStringList> &) {
            columnSteps << columns;
            return true;
        });
    }
    // Unticking CheckBox7 selects the "New" import, which replaces the book and asks first.
    void setNew() { f().child<QCheckBox>(u"CheckBox7"_s)->setChecked(false); }
    QStringList shownMessages(Dialogs::Type type)
    {
        QStringList texts;
        for (const auto &shown : f().dialogs.shown) {
            if (shown.kind == u"message"_s && shown.type == type)
                texts << shown.text;
        }
        return texts;
    }
    // A missing contact gives an empty group through a default record, the same as a contact in no
    // group.
    QString groupOf(const QString &code) { return book().contactByCode(code).value_or(ContactRecord{}).group; }
    QList<int> teamsOf(const QString &code)
    {
        QList<int> teams;
        const std::optional<ContactRecord> c = book().contactByCode(code);
        // Twenty team flags, flag i being team i + 1; the `c &&` makes a missing contact give no
        // teams.
        for (int i = 0; c && i < 20; ++i) {
            if (c->teams[i])
                teams << i + 1;
        }
        return teams;
    }
    // Codes are six digits with leading zeros: 7 gives "000007".
    static QString code(int n) { return QString::number(n).rightJustified(6, u'0'); }

    QListView *list() { return f().child<QListView>(u"ListBox4"_s); }
    // A click on a row of the contact list, with Ctrl or Shift as a user would hold them.
    void clickRow(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QListView *view = list();
        const QRect rect = view->visualRect(f().page().contactList()->index(row));
        // An invalid rectangle means the row is not laid out, and clicking it would hit nothing.
        QVERIFY(rect.isValid());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, rect.center());
    }

private slots:
    // Installed once before any test, as the keyboard-menu tests need.
    void initTestCase() { installKeyboardMenus(); }
    void init()
    {
        fixture = std::make_unique<ContactsFixture>();
        columnSteps.clear();
        // Groups 01 and 02 and teams 1 and 3 get names; group 03 and team 2 stay nameless, which
        // later checks rely on.
        f().settings.writeString(u"GR01"_s, u"得意先"_s);
        f().settings.writeString(u"GR02"_s, u"仕入先"_s);
        f().settings.writeString(u"Tm01"_s, u"営業"_s);
        f().settings.writeString(u"Tm03"_s, u"東京"_s);
    }
    void cleanup() { fixture.reset(); }

    // --- the import's group and team columns

    void groupAndTeamValues_data()
    {
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("cell");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QList<int>>("teams");
        // Row warnings name the file's line, so the first data row is "2行目".
        QTest::addColumn<QString>("note"); // the warning of the row, empty for none
        const QString none;
        QTest::newRow("group code") << u"グループ"_s << u"01"_s << u"01"_s << QList<int>{} << none;
        QTest::newRow("group code of one digit") << u"分類"_s << u"2"_s << u"02"_s << QList<int>{} << none;
        QTest::newRow("group name") << u"Group"_s << u"仕入先"_s << u"02"_s << QList<int>{} << none;
        // Full-width digits and surrounding blanks of either width still give code 01.
        QTest::newRow("full-width code with blanks") << u"Category"_s << u"　０１ "_s << u"01"_s << QList<int>{} << none;
        QTest::newRow("pick-list item") << u"グループ"_s << u"02 仕入先"_s << u"02"_s << QList<int>{} << none;
        QTest::newRow("two groups keep the first")
            << u"グループ"_s << u"得意先、仕入先"_s << u"01"_s << QList<int>{}
            << u"2行目：グループは 1 つだけです：「仕入先」は入れませんでした"_s;
        QTest::newRow("unknown group") << u"グループ"_s << u"協力会社"_s << QString() << QList<int>{}
                                       << u"2行目：グループ「協力会社」はありません"_s;
        // 16 is past the groups there are, so it is reported as unknown, not taken as a code.
        QTest::newRow("group 16 is none") << u"グループ"_s << u"16"_s << QString() << QList<int>{}
                                          << u"2行目：グループ「16」はありません"_s;
        // Teams may be named or given by code, and team 20 is accepted though it has no name.
        QTest::newRow("teams by name and code") << u"チーム"_s << u"営業;03;20"_s << QString() << QList<int>{1, 3, 20}
                                                << none;
        QTest::newRow("unknown team") << u"チーム"_s << u"営業、本社"_s << QString() << QList<int>{1}
                                      << u"2行目：チーム「本社」はありません"_s;
    }
    void groupAndTeamValues()
    {
        QFETCH(QString, heading);
        QFETCH(QString, cell);
        QFETCH(QString, group);
        QFETCH(QList<int>, teams);
        QFETCH(QString, note);
        // The cell is quoted so that separators in it stay within the one cell; the heading sits
        // in column 2.
        const QString file = writeFile(u"a.csv"_s, u"コード,会社名,%1\n1,甲,\"%2\"\n"_s.arg(heading, cell));
        acceptColumns();
        f().page().importFromCsv(file);
        QCOMPARE(columnSteps.size(), 1);
        // The chooser must be offered column 2 as Teams for the team heading and as Group for
        // every other heading.
        QCOMPARE(columnSteps.first().field(2),
                 heading == u"チーム"_s ? ImportField::Teams : ImportField::Group);
        QCOMPARE(groupOf(code(1)), group);
        QCOMPARE(teamsOf(code(1)), teams);
        const QStringList notices = f().dialogs.texts(u"notice"_s);
        QCOMPARE(notices.size(), 1);
        // One notice always follows an import; only a row with a problem adds the list of rows to
        // check.
        if (note.isEmpty())
            QVERIFY2(!notices.first().contains(u"確かめてほしい行"_s), qPrintable(notices.first()));
        else
            QVERIFY2(notices.first().contains(u"確かめてほしい行：1 件"_s) && notices.first().contains(note),
                     qPrintable(notices.first()));
    }

    // Thirty customers with a グループ column of codes and names, several to a cell, fill the groups; a
    // file without it read again in "New" leaves them in place.
    void aGroupColumnFillsTheGroupsAndAReimportKeepsThem()
    {
        QString text = u"コード,会社名,担当者,メールアドレス,グループ,チーム\r\n"_s;
        for (int n = 1; n <= 30; ++n) {
            // Every third customer gets 得意先 by name, the next "01" by code, the next "02;得意先", two
            // groups of which only 02 is kept with a warning: 20 in 01, 10 in 02 and 10 warnings.
            const QString group = n % 3 == 0 ? u"得意先"_s : n % 3 == 1 ? u"01"_s : u"02;得意先"_s;
            // Customers 1 to 10 join 営業 and 東京, teams 1 and 3.
            text += u"%1,会社%1,担当%1,c%1@example.jp,%2,%3\r\n"_s.arg(n).arg(group, n <= 10 ? u"営業、東京"_s : QString());
        }
        acceptColumns();
        f().page().importFromCsv(writeFile(u"顧客.csv"_s, text));
        QCOMPARE(book().countContacts(), 30);
        QCOMPARE(int(book().contactsInGroup(u"01"_s).size()), 20);
        QCOMPARE(int(book().contactsInGroup(u"02"_s).size()), 10);
        QCOMPARE(int(book().contactsInTeam(3).size()), 10);
        QCOMPARE(teamsOf(code(10)), (QList<int>{1, 3}));
        QVERIFY(teamsOf(code(11)).isEmpty());
        QVERIFY2(f().dialogs.texts(u"notice"_s).constLast().contains(u"確かめてほしい行：10 件"_s),
                 qPrintable(f().dialogs.texts(u"notice"_s).constLast()));

        // The monthly file: the same customers without the group columns, one new, one gone.
        QString again = u"コード,会社名,メールアドレス\r\n"_s;
        // Codes 2 to 31: 000001 goes, 000031 is new, and 29 codes were in the book before.
        for (int n = 2; n <= 31; ++n)
            again += u"%1,新会社%1,c%1@example.jp\r\n"_s.arg(n);
        setNew();
        // The queued true answers the replace question with yes.
        f().dialogs.answers.enqueue(true);
        f().page().importFromCsv(writeFile(u"顧客2.csv"_s, again));
        const QStringList questions = shownMessages(Dialogs::Type::Confirmation);
        QCOMPARE(questions.size(), 1);
        QVERIFY2(questions.first().startsWith(u"今の 30 件を削除して、ファイルの 30 件を読み込みます。宜しいですか？\n"
                                              "グループとチームは、コードが同じ連絡先（なければメールアドレスが同じ連絡先）"
                                              "に引き継ぎます。"_s),
                 qPrintable(questions.first()));
        // Still 30 contacts: 000001 is removed and 000031 added.
        QCOMPARE(book().countContacts(), 30);
        QCOMPARE(book().contactByCode(code(2))->com1, u"新会社2"_s);
        QCOMPARE(groupOf(code(2)), u"02"_s);
        QCOMPARE(groupOf(code(3)), u"01"_s);
        QCOMPARE(teamsOf(code(10)), (QList<int>{1, 3}));
        QCOMPARE(groupOf(code(31)), QString());
        // Group 01 had 20; losing 000001 leaves 19.
        QCOMPARE(int(book().contactsInGroup(u"01"_s).size()), 19);
        const QString result = f().dialogs.texts(u"notice"_s).constLast();
        QVERIFY2(result.contains(u"グループとチームを引き継いだ連絡先：29 件"_s), qPrintable(result));
    }

    // A file without codes numbers its rows from 000001: the old memberships follow the address.
    void withoutCodesTheMembershipsFollowTheAddress()
    {
        ContactRecord a;
        a.tcode = code(101);
        a.com1 = u"甲"_s;
        a.mail = u"Kou@Example.jp"_s;
        a.group = u"02"_s;
        // teams[2] is team 3.
        a.teams[2] = true;
        f().addContact(a);
        ContactRecord b;
        b.tcode = code(102);
        b.com1 = u"乙"_s;
        b.mail = u"otsu@example.jp"_s;
        b.group = u"01"_s;
        f().addContact(b);
        acceptColumns();
        setNew();
        f().dialogs.answers.enqueue(true);
        // Rows are numbered from 000001, so no old code matches; the addresses match old ones
        // despite case and a trailing blank.
        f().page().importFromCsv(writeFile(u"b.csv"_s, u"会社名,メール\n乙,otsu@example.jp\n丙,hei@example.jp\n甲,kou@example.jp \n"_s));
        QVERIFY2(shownMessages(Dialogs::Type::Confirmation)
                     .first()
                     .contains(u"グループとチームは、メールアドレスが同じ連絡先に引き継ぎます。"_s),
                 qPrintable(shownMessages(Dialogs::Type::Confirmation).first()));
        QCOMPARE(book().contactByCode(code(1))->com1, u"乙"_s);
        QCOMPARE(groupOf(code(1)), u"01"_s);
        QCOMPARE(groupOf(code(2)), QString());
        QCOMPARE(book().contactByCode(code(3))->mail, u"kou@example.jp"_s); // the blank went
        QCOMPARE(groupOf(code(3)), u"02"_s);
        QCOMPARE(teamsOf(code(3)), QList<int>{3});
        QVERIFY(f().dialogs.texts(u"notice"_s).constLast().contains(u"グループとチームを引き継いだ連絡先：2 件"_s));
    }

    // A row whose code was in the book takes that contact's memberships, none included, never another's
    // by address; an address two old contacts shared gives nothing.
    void theSameCodeWinsAndASharedAddressGivesNothing()
    {
        const auto add = [this](int n, const QString &mail, const QString &group) {
            ContactRecord c;
            c.tcode = code(n);
            c.com1 = u"旧"_s + QString::number(n);
            c.mail = mail;
            c.group = group;
            f().addContact(c);
        };
        add(1, u"moved@example.jp"_s, QString());
        // Contact 2 has the address of 1; no file row uses it, so its group 01 goes nowhere.
        add(2, u"moved@example.jp"_s, u"01"_s);
        add(3, u"shared@example.jp"_s, u"02"_s);
        add(4, u"shared@example.jp"_s, QString());
        add(5, u"other@example.jp"_s, u"02"_s);
        acceptColumns();
        setNew();
        f().dialogs.answers.enqueue(true);
        f().page().importFromCsv(writeFile(u"f.csv"_s, u"コード,会社名,メール\n"
                                                       "1,甲,other@example.jp\n"
                                                       "6,乙,shared@example.jp\n"
                                                       "7,丙,other@example.jp\n"_s));
        // Row 1 keeps its own code's empty membership, though its address is 000005's, which is in
        // group 02.
        QCOMPARE(groupOf(code(1)), QString()); // its own code, in no group, though 000005's address
        QCOMPARE(groupOf(code(6)), QString()); // the address of two old contacts
        QCOMPARE(groupOf(code(7)), u"02"_s);   // a new code: the contact of that address
        QVERIFY(f().dialogs.texts(u"notice"_s).constLast().contains(u"グループとチームを引き継いだ連絡先：1 件"_s));
    }

    // A group column read in "New" replaces the groups; the teams, not in the file, are kept.
    void aFileWithGroupsOnlyKeepsTheTeams()
    {
        ContactRecord a;
        a.tcode = code(1);
        a.com1 = u"甲"_s;
        a.group = u"02"_s;
        a.teams[0] = true;
        f().addContact(a);
        acceptColumns();
        setNew();
        f().dialogs.answers.enqueue(true);
        f().page().importFromCsv(writeFile(u"c.csv"_s, u"コード,会社名,グループ\n1,甲,得意先\n"_s));
        // Only teams are said to be carried, since the file brings the groups.
        QVERIFY(shownMessages(Dialogs::Type::Confirmation).first().contains(u"\nチームは、コードが同じ連絡先"_s));
        // The file's group replaces the old 02; the team 1 the file lacks stays.
        QCOMPARE(groupOf(code(1)), u"01"_s);
        QCOMPARE(teamsOf(code(1)), QList<int>{1});
    }

    // --- values cleaned, problems told, nothing asked for nothing

    void blanksGoAndDoubtfulAddressesAreListed()
    {
        const QString file = writeFile(u"d.csv"_s,
                                       u"コード,会社名,〒,電話,メールアドレス\n"
                                       "\u3000１,井上,\u00a0104-0061 ,03-1111-2222\u3000,inoue@suzuran.example.jp \n"
                                       "2,乙,,,otsu@\n"
                                       "3,丙,,,INOUE@suzuran.example.jp\n"_s);
        acceptColumns();
        f().page().importFromCsv(file);
        const std::optional<ContactRecord> inoue = book().contactByCode(code(1));
        QVERIFY(inoue);
        QCOMPARE(inoue->mail, u"inoue@suzuran.example.jp"_s);
        // The postal code is kept as digits alone, its hyphen dropped.
        QCOMPARE(inoue->ubi, u"1040061"_s);
        QCOMPARE(inoue->tel, u"03-1111-2222"_s);
        const QString result = f().dialogs.texts(u"notice"_s).constLast();
        QVERIFY2(result.contains(u"確かめてほしい行：2 件"_s), qPrintable(result));
        QVERIFY2(result.contains(u"3行目：メールアドレス「otsu@」が正しくありません"_s), qPrintable(result));
        // Addresses are compared without regard to case, so row 4 is a repeat of row 2.
        QVERIFY2(result.contains(u"4行目：メールアドレス「INOUE@suzuran.example.jp」は 2行目と同じです"_s),
                 qPrintable(result));
    }

    void aFileOfHeadingsOnlyAsksNothingAndChangesNothing()
    {
        f().addContact(code(9), u"旧"_s, QString(), u"01"_s);
        acceptColumns();
        setNew();
        // Headings with no rows below them.
        f().page().importFromCsv(writeFile(u"e.csv"_s, u"コード,会社名,メール\r\n"_s));
        // Nothing is asked, no columns are offered, and the book keeps its one contact and its
        // group.
        QVERIFY(shownMessages(Dialogs::Type::Confirmation).isEmpty());
        QVERIFY(columnSteps.isEmpty());
        const QStringList warnings = shownMessages(Dialogs::Type::Warning);
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings.first().startsWith(u"「e.csv」に読み込む行が見つかりませんでした"_s), qPrintable(warnings.first()));
        QCOMPARE(book().countContacts(), 1);
        QCOMPARE(groupOf(code(9)), u"01"_s);
    }

    // --- the contact list's group and team actions

    void manyContactsJoinAndLeaveAGroupFromTheList()
    {
        for (int n = 1; n <= 5; ++n)
            f().addContact(code(n), u"会社"_s + QString::number(n));
        f().addContact(code(6), u"会社6"_s, QString(), u"02"_s);
        f().showActive();
        clickRow(0);
        // Ctrl adds row 2; Shift then selects from that anchor to row 3; Ctrl adds row 5: codes 1,
        // 3, 4 and 6.
        clickRow(2, Qt::ControlModifier);
        clickRow(3, Qt::ShiftModifier);
        clickRow(5, Qt::ControlModifier);
        QCOMPARE(f().page().selectedCodes(), (QStringList{code(1), code(3), code(4), code(6)}));

        // The answer the group chooser will return, queued before the click.
        f().dialogs.textAnswers.enqueue(u"01 得意先"_s);
        f().click(u"ContactsAddToGroup"_s);
        QVERIFY2(!f().dialogs.texts(u"choose"_s).isEmpty(), qPrintable(f().dialogs.texts().join(u'|')));
        const auto chosen = *std::find_if(f().dialogs.shown.cbegin(), f().dialogs.shown.cend(),
                                          [](const ScriptedDialogs::Shown &shown) { return shown.kind == u"choose"_s; });
        QVERIFY2(chosen.text.startsWith(u"グループに追加|選んだ 4 件の連絡先を入れるグループ"_s), qPrintable(chosen.text));
        // Fifteen groups are offered: named ones show code and name, nameless ones their code
        // alone, as 03.
        QCOMPARE(chosen.initial.split(u'\n').size(), 15);
        QCOMPARE(chosen.initial.split(u'\n').at(1), u"02 仕入先"_s);
        QCOMPARE(chosen.initial.split(u'\n').at(2), u"03"_s);
        QCOMPARE(f().dialogs.texts(u"notice"_s).constLast(), u"4 件をグループ「01 得意先」に入れました。"_s);
        // 000006 moves from group 02 to 01: a contact has one group.
        for (const QString &c : {code(1), code(3), code(4), code(6)})
            QCOMPARE(groupOf(c), u"01"_s);
        QCOMPARE(groupOf(code(2)), QString());

        // "全て選択", then out of group 01: the two not in it stay as they were.
        f().dialogs.textAnswers.enqueue(u"01 得意先"_s);
        f().click(u"ContactsSelectAll"_s);
        QCOMPARE(f().page().selectedCodes().size(), 6);
        f().click(u"ContactsRemoveFromGroup"_s);
        QCOMPARE(f().dialogs.texts(u"notice"_s).constLast(),
                 u"4 件をグループ「01 得意先」から外しました。\n2 件は入っていなかったため、そのままです。"_s);
        QVERIFY(book().contactsInGroup(u"01"_s).empty());

        // Cancelled: nothing changes, nothing is said.
        const int notices = int(f().dialogs.texts(u"notice"_s).size());
        f().click(u"ContactsAddToGroup"_s);
        QVERIFY(book().contactsInGroup(u"01"_s).empty());
        QCOMPARE(int(f().dialogs.texts(u"notice"_s).size()), notices);
    }

    void nothingSelectedSaysHow()
    {
        f().addContact(code(1), u"甲"_s);
        f().showActive();
        list()->clearSelection();
        f().click(u"ContactsAddToTeam"_s);
        // The notice is the only dialog: no chooser opens for an empty selection.
        QCOMPARE(f().dialogs.texts(u"notice"_s), QStringList{GroupChange::nothingSelectedText()});
        QVERIFY(f().dialogs.texts(u"choose"_s).isEmpty());
    }

    // The list's context menu, opened from the keyboard, holds the same actions.
    void teamsFromTheKeyboardMenu_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Menu key") << int(Qt::Key_Menu) << int(Qt::NoModifier);
        QTest::newRow("Shift+F10") << int(Qt::Key_F10) << int(Qt::ShiftModifier);
    }
    void teamsFromTheKeyboardMenu()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        for (int n = 1; n <= 3; ++n)
            f().addContact(code(n), u"会社"_s + QString::number(n));
        ContactRecord member;
        member.tcode = code(4);
        member.com1 = u"会社4"_s;
        member.teams[2] = true;
        f().addContact(member);
        f().showActive();
        QListView *view = list();
        view->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), view);
        // Ctrl+A in the list selects all four contacts.
        QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(f().page().selectedCodes().size(), 4);

        QStringList menuTexts;
        bool chose = false;
        // The popup runs its own event loop, blocking the key click below; a zero-delay timer
        // fires inside that loop, reads the items, makes "チームに追加…" active and presses Return.
        QTimer::singleShot(0, this, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return;
            for (QAction *action : menu->actions()) {
                menuTexts << action->text();
                if (action->text() == u"チームに追加…"_s) {
                    menu->setActiveAction(action);
                    chose = true;
                }
            }
            QTest::keyClick(menu, Qt::Key_Return);
        });
        f().dialogs.textAnswers.enqueue(u"03 東京"_s);
        // The key must open the context menu; without a popup the timer does nothing and the wait
        // for chose fails.
        QTest::keyClick(view, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QTRY_VERIFY(chose);
        QCOMPARE(menuTexts, (QStringList{u"全て選択"_s, u"グループに追加…"_s, u"グループから外す…"_s,
                                         u"チームに追加…"_s, u"チームから外す…"_s}));
        // Polled, since the choice and the notice follow the menu's closing.
        QTRY_COMPARE(f().dialogs.texts(u"notice"_s).size(), 1);
        QCOMPARE(f().dialogs.texts(u"notice"_s).first(),
                 u"3 件をチーム「03 東京」に入れました。\n1 件は入っていたため、そのままです。"_s);
        QCOMPARE(int(book().contactsInTeam(3).size()), 4);
        QVERIFY(book().contactsInTeam(1).empty());
    }

    void everyActionHasANameAReaderSays()
    {
        const QStringList names{u"ContactsSelectAll"_s, u"ContactsAddToGroup"_s, u"ContactsRemoveFromGroup"_s,
                                u"ContactsAddToTeam"_s, u"ContactsRemoveFromTeam"_s};
        QStringList spoken;
        for (const QString &name : names)
            spoken << f().child<QPushButton>(name)->accessibleName();
        QCOMPARE(spoken, (QStringList{u"連絡先一覧を全て選択"_s, u"選んだ連絡先をグループに追加"_s,
                                      u"選んだ連絡先をグループから外す"_s, u"選んだ連絡先をチームに追加"_s,
                                      u"選んだ連絡先をチームから外す"_s}));
        // Extended selection is the mode in which the Ctrl and Shift clicks above build a
        // selection.
        QCOMPARE(list()->selectionMode(), QAbstractItemView::ExtendedSelection);
    }
};

QTEST_MAIN(TestContactGroups)
#include "tst_contactgroups.moc"
