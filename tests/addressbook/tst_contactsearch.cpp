/*
 * Drives the contacts page inside a real MainWindow built over a ContactsFixture. init fills the
 * fixture with five group names in the settings and five contacts; start then builds the page,
 * puts its contact list under a model tester, opens the data and settings and shows the window, so
 * start must run before any control is looked up. The tests act through child controls found by
 * object name, key clicks and synthetic focus events, and they read results from the codes in the
 * list, the dialogs the fixture records, and the store. cleanup destroys the window before the
 * fixture it was built on.
 */
#include "AddressBookStore.h"
#include "ContactsFixture.h"
#include "MainWindow.h"
#include "NameSearchWorker.h"
#include "PostalCsvImporter.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QRadioButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTabWidget>

// The contacts page inside the real main window: the frame's search box and list-all button,
// the group editor and the postal-code lookups.
class TestContactSearch : public QObject
{
    Q_OBJECT

    std::unique_ptr<ContactsFixture> f;
    std::unique_ptr<MainWindow> form;
    // Set by start and used by the helpers; it is only valid after start within the same test.
    ContactsPage *page = nullptr;

    void start()
    {
        // Written before the page is built and before loadSettingsAtStart runs.
        f->settings.writeString(u"FromN"_s, u"sender@example.jp"_s);
        page = new ContactsPage(f->context);
        // The tester is kept in the fixture, so it lives as long as the model it checks.
        f->tester = std::make_unique<QAbstractItemModelTester>(page->contactList(),
                                                               QAbstractItemModelTester::FailureReportingMode::QtTest);
        PageSet pages;
        pages.contacts = page;
        // The last argument is a callback that returns an empty string for any text it is given.
        form = std::make_unique<MainWindow>(f->context, pages, [](const QString &) { return QString(); });
        // Both start steps must succeed before the window is shown.
        QVERIFY(form->openDataAtStart());
        QVERIFY(form->loadSettingsAtStart());
        form->show();
    }

    template <typename T> T *child(const QString &name)
    {
        // findChild searches all descendants by object name; qFatal stops the whole run on a wrong
        // name instead of letting a null pointer be used.
        T *found = form->findChild<T *>(name);
        if (!found)
            qFatal("no control %s", qPrintable(name));
        return found;
    }
    QComboBox *searchBox() { return form->groupSearchBox(); }
    QStringList listCodes()
    {
        QStringList codes;
        for (int row = 0; row < page->contactList()->rowCount(); ++row)
            codes << page->contactList()->codeAt(row);
        return codes;
    }
    // typeText enters the text; the Return then confirms it.
    void typeAndConfirm(QWidget *box, const QString &text)
    {
        typeText(box, text);
        QTest::keyClick(box, Qt::Key_Return);
    }
    void focusOut(QWidget *widget)
    {
        // The focus-out event is sent straight to the widget, so the code that reacts to leaving
        // runs without focus actually moving.
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(widget, &out);
    }
    void enterEntryMode()
    {
        // The click must leave RButton2 checked; RButton1 is checked again after leaving the
        // sub-page.
        QTest::mouseClick(child<QRadioButton>(u"RButton2"_s), Qt::LeftButton);
        QVERIFY(child<QRadioButton>(u"RButton2"_s)->isChecked());
    }
    void activate()
    {
        // Activating the window and waiting for it makes focus and the keys that follow reach its
        // widgets.
        form->activateWindow();
        QApplication::setActiveWindow(form.get());
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
    }
    void installPostal()
    {
        // The CSV is installed into the fixture's database; its path comes from the
        // EMAIL_TEST_DATA_DIR macro.
        const DataResult installed =
            PostalCsvImporter::install(f->data, QStringLiteral(EMAIL_TEST_DATA_DIR "/addressbook/postal_fixture.csv"));
        QVERIFY2(installed.ok, qPrintable(installed.message));
    }

private slots:
    // Runs once for the whole run, on the QApplication made by QTEST_MAIN.
    void initTestCase() { prepareApplication(*qobject_cast<QApplication *>(QCoreApplication::instance())); }
    void init()
    {
        f = std::make_unique<ContactsFixture>();
        // Groups 01 and 03 share the name 本社, 02 is a full-width blank, and 05 has no contacts, so
        // the boxes list 本社, 本社, 支店, 空き.
        f->settings.writeString(u"GR01"_s, u"本社"_s);
        f->settings.writeString(u"GR02"_s, u"　"_s); // blank: left out of the lists
        f->settings.writeString(u"GR03"_s, u"本社"_s);
        f->settings.writeString(u"GR04"_s, u"支店"_s);
        f->settings.writeString(u"GR05"_s, u"空き"_s);
        // The arguments are code, company, person, group and a half-width reading; 000002 and
        // 000003 are in group 03, 000004 is in 04, and 000005 has no group.
        f->addContact(u"000001"_s, u"株式会社山田"_s, u"山田"_s, u"01"_s, u"ｶﾌﾞｼｷｶﾞｲｼｬﾔﾏﾀﾞ"_s);
        f->addContact(u"000002"_s, u"100%商事"_s, u"鈴木"_s, u"03"_s, u"ﾋｬｸﾊﾟｰｾﾝﾄ"_s);
        f->addContact(u"000003"_s, u"1000商事"_s, u"佐藤"_s, u"03"_s, u"ｾﾝｼｮｳｼﾞ"_s);
        f->addContact(u"000004"_s, u"O'Neil_Trading"_s, u"オニール"_s, u"04"_s, u"ｵﾆｰﾙ"_s);
        f->addContact(u"000005"_s, u"グループなし"_s, u"田中"_s, QString(), u"ｸﾞﾙｰﾌﾟﾅｼ"_s);
    }
    void cleanup()
    {
        form.reset();
        f.reset();
    }

    void enteringListsEveryoneAndTheGroupNames()
    {
        start();
        QCOMPARE(listCodes(), (QStringList{u"000001"_s, u"000002"_s, u"000003"_s, u"000004"_s, u"000005"_s}));
        QStringList items;
        for (int i = 0; i < searchBox()->count(); ++i)
            items << searchBox()->itemText(i);
        // The blank name of group 02 is dropped, while the repeated 本社 stays.
        QCOMPARE(items, (QStringList{u"本社"_s, u"本社"_s, u"支店"_s, u"空き"_s}));
        auto *editor = child<QComboBox>(u"Ed22"_s);
        QStringList editorItems;
        for (int i = 0; i < editor->count(); ++i)
            editorItems << editor->itemText(i);
        QCOMPARE(editorItems, items);

        // Leaving the sub-page in entry mode returns to browse mode; coming back rebuilds the list.
        enterEntryMode();
        // The contact added while in entry mode only appears after the sub-page is left and
        // entered again.
        f->addContact(u"000006"_s, u"後から"_s);
        form->subPager()->setCurrentIndex(2);
        QVERIFY(child<QRadioButton>(u"RButton1"_s)->isChecked());
        form->subPager()->setCurrentIndex(0);
        QCOMPARE(listCodes().size(), 6);
    }

    void nameSearch_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        // "山田ｶﾌﾞ" runs from the end of the person 山田 into the start of the reading ｶﾌﾞｼｷｶﾞｲｼｬﾔﾏﾀﾞ.
        QTest::newRow("start of a reading") << u"ｶﾌﾞ"_s << QStringList{u"000001"_s};
        QTest::newRow("piece of a company name") << u"商事"_s << QStringList{u"000002"_s, u"000003"_s};
        QTest::newRow("name running into its reading") << u"山田ｶﾌﾞ"_s << QStringList{u"000001"_s};
        QTest::newRow("blanks around are trimmed") << u"  ｵﾆｰﾙ "_s << QStringList{u"000004"_s};
        // "%", "_" and "'" must match only themselves, so "100%" must not also find 1000商事.
        QTest::newRow("percent finds itself") << u"100%"_s << QStringList{u"000002"_s};
        QTest::newRow("underscore finds itself") << u"l_T"_s << QStringList{u"000004"_s};
        QTest::newRow("quote finds itself") << u"O'N"_s << QStringList{u"000004"_s};
    }
    void nameSearch()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        start();
        // A first search runs before each case, so the case checks that its result replaces an
        // earlier list.
        typeAndConfirm(searchBox(), u"商事"_s);
        QTRY_COMPARE(listCodes(), (QStringList{u"000002"_s, u"000003"_s}));
        searchBox()->setEditText(QString());
        typeAndConfirm(searchBox(), text);
        QTRY_COMPARE(listCodes(), expected);
        // A search that finds someone shows no dialog.
        QVERIFY(f->dialogs.shown.isEmpty());
    }

    // A search that finds nobody says so and empties the list: the earlier result would read as its own.
    void noMatchSaysSoAndEmptiesTheList_data()
    {
        QTest::addColumn<QString>("text");
        // A six-character piece and a two-character one take the two search paths named in the row
        // titles; both must end the same way.
        QTest::newRow("a long piece (by the index)") << u"ﾔﾏﾀﾞ商店"_s;
        QTest::newRow("a short piece (on the search thread)") << u"存在"_s;
    }
    void noMatchSaysSoAndEmptiesTheList()
    {
        QFETCH(QString, text);
        start();
        typeAndConfirm(searchBox(), u"商事"_s);
        QTRY_COMPARE(listCodes(), (QStringList{u"000002"_s, u"000003"_s}));
        searchBox()->setEditText(QString());
        typeAndConfirm(searchBox(), text);
        QTRY_COMPARE(listCodes(), QStringList());
        // Exactly one notice is shown, and it starts with the searched text in brackets.
        QTRY_COMPARE(f->dialogs.texts(u"notice"_s).size(), 1);
        QVERIFY2(f->dialogs.texts(u"notice"_s).first().startsWith(u"「%1」に当てはまる連絡先はありません。"_s.arg(text)),
                 qPrintable(f->dialogs.texts(u"notice"_s).first()));
    }

    void aRepeatedConfirmationSearchesAgain()
    {
        start();
        typeAndConfirm(searchBox(), u"商事"_s);
        QTRY_COMPARE(listCodes(), (QStringList{u"000002"_s, u"000003"_s}));
        page->rebuildContactList(); // as after a delete or an import
        QCOMPARE(listCodes().size(), 5);
        // The text has not changed, yet Return searches again instead of being skipped as already
        // done.
        QTest::keyClick(searchBox(), Qt::Key_Return);
        QTRY_COMPARE(listCodes(), (QStringList{u"000002"_s, u"000003"_s}));
        page->rebuildContactList();
        focusOut(searchBox()); // leaving confirms as well
        QTRY_COMPARE(listCodes(), (QStringList{u"000002"_s, u"000003"_s}));
    }

    // Qt activates the item equal to the text when editing ends; a typed name is no choice.
    void typedNamesAreNoChoiceFromTheList_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Tab") << int(Qt::Key_Tab);
        QTest::newRow("Return") << int(Qt::Key_Return);
    }
    void typedNamesAreNoChoiceFromTheList()
    {
        QFETCH(int, key);
        start();
        activate();
        // Together these clicks open contact 000004, whose group is 04.
        QTest::mouseClick(child<QWidget>(u"ShineSpeedButton8"_s), Qt::LeftButton);
        QTest::mouseClick(child<QWidget>(u"ShineSpeedButton1"_s), Qt::LeftButton); // 000004, group 04
        auto *editor = child<QComboBox>(u"Ed22"_s);
        editor->setFocus(Qt::TabFocusReason);
        editor->setEditText(QString());
        // 本社 is the text of an item in the editor, so Qt activates that item when editing ends.
        typeText(editor, u"本社"_s);
        QTest::keyClick(editor, Qt::Key(key));
        // The unit stays 04: the name that Qt activated is not taken as a pick.
        QCOMPARE(child<QLabel>(u"Ed22Unit"_s)->text(), u"04"_s);
        QCOMPARE(editor->currentText(), u"本社"_s);
        QTest::mouseClick(child<QWidget>(u"AdvGlassButton4"_s), Qt::LeftButton);
        // After the save button, the stored group is still 04.
        QCOMPARE(AddressBookStore(f->data).contactByCode(u"000004"_s)->group, u"04"_s);

        // In the search box the typed name runs the name search only (nobody's name holds it).
        searchBox()->setFocus(Qt::TabFocusReason);
        // Checking the focus makes sure the keys below reach the search box.
        QCOMPARE(QApplication::focusWidget(), searchBox());
        typeText(searchBox(), u"本社"_s);
        QTest::keyClick(searchBox(), Qt::Key(key));
        // No group search ran: picking 本社 would have listed group 03's 000002 and 000003, but all
        // five contacts stay listed.
        QCOMPARE(listCodes().size(), 5);
        QCOMPARE(searchBox()->currentText(), u"本社"_s);
        // Qt sets item 0 on Tab and -1 on Return; the page does not use it.
        QCOMPARE(searchBox()->currentIndex(), key == Qt::Key_Tab ? 0 : -1); // Qt's own choice, unused
    }

    void leavingTheSearchBoxSearchesTypedTextOnly()
    {
        start();
        typeText(searchBox(), u"ｾﾝｼ"_s);
        focusOut(searchBox());
        // Leaving runs the name search for the typed text: ｾﾝｼ starts the reading of 000003 only.
        QCOMPARE(listCodes(), QStringList{u"000003"_s});
        // Clicking into the box empties it; the list-all button lists everyone again.
        QTest::mouseClick(searchBox()->lineEdit(), Qt::LeftButton);
        QCOMPARE(searchBox()->currentText(), QString());
        typeText(searchBox(), u"ｵﾆ"_s);
        QTest::mouseClick(form->groupSearchButton(), Qt::LeftButton);
        // The list-all button empties the box and lists everyone, without searching the typed ｵﾆ.
        QCOMPARE(searchBox()->currentText(), QString());
        QCOMPARE(listCodes().size(), 5);
    }

    void groupSearchTakesTheHighestNumberOfAName_data()
    {
        QTest::addColumn<int>("item");
        QTest::addColumn<QStringList>("expected");
        // Items 0 and 1 both read 本社 and list group 03, the higher of 01 and 03; item 3, 空き, is
        // group 05, which has no members.
        QTest::newRow("name of groups 01 and 03") << 0 << QStringList{u"000002"_s, u"000003"_s};
        QTest::newRow("second of the same name") << 1 << QStringList{u"000002"_s, u"000003"_s};
        QTest::newRow("single group") << 2 << QStringList{u"000004"_s};
        QTest::newRow("group without members") << 3 << QStringList{};
    }
    void groupSearchTakesTheHighestNumberOfAName()
    {
        QFETCH(int, item);
        QFETCH(QStringList, expected);
        start();
        pickFromDropDown(searchBox(), item);
        QCOMPARE(searchBox()->currentText(), searchBox()->itemText(item));
        QCOMPARE(listCodes(), expected);
    }

    // The list shows what the box's text gave; leaving for a line of it must not refill it.
    void leavingAfterAPickKeepsTheGroupListed()
    {
        // 000006 has 支店 in its company name but no group, so a name search and a group pick for 支店
        // give different lists.
        f->addContact(u"000006"_s, u"大阪支店"_s, u"西"_s);
        start();
        pickFromDropDown(searchBox(), 2); // 支店: group 04
        QCOMPARE(listCodes(), QStringList{u"000004"_s});
        focusOut(searchBox());
        QCOMPARE(listCodes(), QStringList{u"000004"_s});
        QTest::keyClick(searchBox(), Qt::Key_Return); // Enter searches the name as asked
        // The name search for 支店 finds only 000006, replacing the group's 000004.
        QTRY_COMPARE(listCodes(), QStringList{u"000006"_s});
    }

    // A piece of one or two characters scans the book off the window's thread: the window goes on at once,
    // and a later search stops an earlier one, whose result never shows.
    void shortPiecesSearchOffTheWindowThread()
    {
        start();
        NameSearchWorker *worker = page->backgroundSearch();
        QVERIFY(worker);
        // The semaphore starts with no permits, so the first search blocks in the hook on the
        // worker's thread until the release below.
        QSemaphore hold;
        std::atomic<int> searches{0};
        // The hook counts every search; only the first one waits.
        worker->setBeforeSearch([&] {
            if (searches.fetch_add(1) == 0)
                hold.acquire(); // the first search waits until the second has been started
        });
        typeAndConfirm(searchBox(), u"商事"_s);
        // The list still shows all five, so the window returned while the search was held.
        QCOMPARE(listCodes().size(), 5); // the window did not wait for it
        QVERIFY(worker->busy());
        searchBox()->setEditText(QString());
        typeAndConfirm(searchBox(), u"ｵﾆ"_s);
        // The release comes only after the second search has been started, so the first one
        // resumes after it was told to stop.
        hold.release();
        QTRY_COMPARE(listCodes(), QStringList{u"000004"_s});
        QTRY_VERIFY(!worker->busy());
        // Exactly one search was stopped, and the hook ran twice.
        QCOMPARE(worker->stoppedCount(), 1);
        QCOMPARE(searches.load(), 2);
        QCOMPARE(listCodes(), QStringList{u"000004"_s}); // the first one's result never came
        // Listing everyone stops a search under way as well.
        searchBox()->setEditText(QString());
        typeAndConfirm(searchBox(), u"支"_s);
        // The list-all click stops the one-character search for 支.
        QTest::mouseClick(form->groupSearchButton(), Qt::LeftButton);
        QTRY_VERIFY(!worker->busy());
        QCOMPARE(listCodes().size(), 5);
        // Removes the hook before the window and worker are torn down.
        worker->setBeforeSearch({});
        QVERIFY(f->dialogs.shown.isEmpty());
    }

    void groupSearchOnAnotherSubPageDoesNothing()
    {
        start();
        form->subPager()->setCurrentIndex(1);
        // On sub-page 1 the activated signal is sent by hand, and the list must keep all five
        // contacts.
        emit searchBox()->activated(0); // the box is hidden there; only a program could pick
        QCOMPARE(listCodes().size(), 5);
    }

    void groupEditor_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("unit"); // unit after confirming; the contact starts in group 04
        // Two digits name a group: "03" shows GR03's name 本社 and sets unit 03; "16" has no name in
        // the settings but still sets unit 16; "3", "+3" and a typed name stay as plain text and
        // leave unit 04.
        QTest::newRow("two digits") << u"03"_s << u"本社"_s << u"03"_s;
        QTest::newRow("one digit changes nothing") << u"3"_s << u"3"_s << u"04"_s;
        QTest::newRow("a typed name changes nothing") << u"本社"_s << u"本社"_s << u"04"_s;
        QTest::newRow("number without a name") << u"16"_s << QString() << u"16"_s;
        QTest::newRow("signs are not digits") << u"+3"_s << u"+3"_s << u"04"_s;
    }
    void groupEditor()
    {
        QFETCH(QString, typed);
        QFETCH(QString, name);
        QFETCH(QString, unit);
        start();
        QTest::mouseClick(child<QWidget>(u"ShineSpeedButton8"_s), Qt::LeftButton);
        QTest::mouseClick(child<QWidget>(u"ShineSpeedButton1"_s), Qt::LeftButton); // 000004, group 04
        auto *editor = child<QComboBox>(u"Ed22"_s);
        QCOMPARE(editor->currentText(), u"支店"_s);
        editor->setEditText(QString()); // a typed text replaces the name
        typeAndConfirm(editor, typed);
        QCOMPARE(editor->currentText(), name);
        QCOMPARE(child<QLabel>(u"Ed22Unit"_s)->text(), unit);
        QTest::mouseClick(child<QWidget>(u"AdvGlassButton4"_s), Qt::LeftButton);
        // The save stores whatever unit the label shows.
        QCOMPARE(AddressBookStore(f->data).contactByCode(u"000004"_s)->group, unit);
    }

    void groupEditorPickTakesTheLowestNumberAndClickEmpties()
    {
        start();
        // The contact opened here is 000001, checked in the store at the end.
        QTest::mouseClick(child<QWidget>(u"ShineSpeedButton7"_s), Qt::LeftButton);
        auto *editor = child<QComboBox>(u"Ed22"_s);
        pickFromDropDown(editor, 1); // the second "本社" is group 03, but the editor takes 01
        QCOMPARE(editor->currentText(), u"本社"_s);
        QCOMPARE(child<QLabel>(u"Ed22Unit"_s)->text(), u"01"_s);
        // Clicking into the editor empties both its text and the unit label.
        QTest::mouseClick(editor->lineEdit(), Qt::LeftButton);
        QCOMPARE(editor->currentText(), QString());
        QCOMPARE(child<QLabel>(u"Ed22Unit"_s)->text(), QString());
        QTest::mouseClick(child<QWidget>(u"AdvGlassButton4"_s), Qt::LeftButton);
        QCOMPARE(AddressBookStore(f->data).contactByCode(u"000001"_s)->group, QString()); // saved without a group
    }

    void postalCodeToAddress_data()
    {
        // answers queues the replies to yes/no questions; choices is the number of address
        // candidates in the combo, and questions is the number of questions asked.
        QTest::addColumn<bool>("entry");
        QTest::addColumn<QString>("zip");
        QTest::addColumn<QString>("address"); // typed before leaving the postal code
        QTest::addColumn<QList<bool>>("answers");
        QTest::addColumn<QString>("expected"); // address afterwards
        QTest::addColumn<int>("choices");
        QTest::addColumn<int>("questions");
        // Hyphens, full-width digits, the 〒 sign and full-width blanks are all cleared away to
        // give 4520001.
        QTest::newRow("three rows") << true << u"4520001"_s << QString() << QList<bool>{} << u"愛知県清須市春日"_s << 3
                                    << 0;
        QTest::newRow("with a hyphen") << true << u"452-0001"_s << QString() << QList<bool>{} << u"愛知県清須市春日"_s
                                       << 3 << 0;
        QTest::newRow("full-width digits")
            << true << u"４５２０００１"_s << QString() << QList<bool>{} << u"愛知県清須市春日"_s << 3 << 0;
        QTest::newRow("full-width hyphen and blanks")
            << true << u"〒 ４５２－０００１　"_s << QString() << QList<bool>{} << u"愛知県清須市春日"_s << 3 << 0;
        // Only the first seven characters are used: 10000019 is looked up as 1000001.
        QTest::newRow("first seven characters")
            << true << u"10000019"_s << QString() << QList<bool>{} << u"東京都千代田区千代田"_s << 1 << 0;
        // An unknown code gives no candidates and keeps the typed address.
        QTest::newRow("unknown code") << true << u"9999999"_s << u"手入力"_s << QList<bool>{} << u"手入力"_s << 0 << 0;
        QTest::newRow("browse mode never looks up")
            << false << u"1000001"_s << u"手入力"_s << QList<bool>{} << u"手入力"_s << 0 << 0;
        // An address already typed leads to a question first; refusing keeps it, while accepting
        // replaces it with the looked-up line.
        QTest::newRow("overwrite refused")
            << true << u"1000001"_s << u"手入力"_s << QList<bool>{false} << u"手入力"_s << 0 << 1;
        QTest::newRow("overwrite accepted")
            << true << u"1000001"_s << u"手入力"_s << QList<bool>{true} << u"東京都千代田区千代田"_s << 1 << 1;
    }
    void postalCodeToAddress()
    {
        QFETCH(bool, entry);
        QFETCH(QString, zip);
        QFETCH(QString, address);
        QFETCH(QList<bool>, answers);
        QFETCH(QString, expected);
        QFETCH(int, choices);
        QFETCH(int, questions);
        installPostal();
        start();
        if (entry)
            enterEntryMode();
        auto *combo = child<QComboBox>(u"combo5"_s);
        combo->setEditText(address);
        // The replies must be queued before the focus-out that asks.
        f->dialogs.answers.append(answers);
        auto *postal = child<QLineEdit>(u"Edit16"_s);
        postal->setText(zip);
        focusOut(postal);
        // The postal field keeps its raw text; only the lookup uses the cleared-up code.
        QCOMPARE(postal->text(), zip); // the field keeps what was typed
        QCOMPARE(combo->currentText(), expected);
        QCOMPARE(combo->count(), choices);
        // One zip is kept for each candidate line in the combo.
        QCOMPARE(page->addressChoiceZips().size(), choices);
        QCOMPARE(f->dialogs.texts(u"message"_s).size(), questions);
        if (questions) {
            QCOMPARE(f->dialogs.texts(u"message"_s).first(), u"住所が入力されています。上書きして宜しいですか？"_s);
            QCOMPARE(f->dialogs.shown.first().defaultButton, Dialogs::Default::Safe);
        }
        if (choices == 3) {
            // Picking another of the three lines changes the address only; the postal field stays
            // as typed.
            pickFromDropDown(combo, 1);
            QCOMPARE(combo->currentText(), u"愛知県清須市朝日"_s);
            QCOMPARE(postal->text(), zip);
        }
    }

    void leavingTheSubPageAsksAboutTypedInput_data()
    {
        QTest::addColumn<Dialogs::Answer>("answer");
        QTest::addColumn<int>("subPage"); // afterwards
        QTest::addColumn<bool>("stored");
        // Yes saves and moves to sub-page 2, No discards and moves, and Cancel stays on sub-page 0
        // in entry mode with the text kept.
        QTest::newRow("saved") << Dialogs::Answer::Yes << 2 << true;
        QTest::newRow("discarded") << Dialogs::Answer::No << 2 << false;
        QTest::newRow("cancelled: stays") << Dialogs::Answer::Cancel << 0 << false;
    }
    void leavingTheSubPageAsksAboutTypedInput()
    {
        QFETCH(Dialogs::Answer, answer);
        QFETCH(int, subPage);
        QFETCH(bool, stored);
        start();
        // Moving away and back with nothing typed must not ask.
        form->subPager()->setCurrentIndex(2);
        form->subPager()->setCurrentIndex(0);
        QVERIFY(f->dialogs.shown.isEmpty()); // nothing typed: nothing asked
        enterEntryMode();
        // Entry mode has already given the form a code, which the store check uses later.
        const QString code = page->form().code;
        QVERIFY(!code.isEmpty());
        child<QLineEdit>(u"Edit12"_s)->setText(u"入力中"_s);
        // The queued answer is the reply to the save question that the next switch asks.
        f->dialogs.threeWayAnswers.enqueue(answer);
        form->subPager()->setCurrentIndex(2);
        QCOMPARE(f->dialogs.texts(u"yesnocancel"_s), QStringList{u"変更を保存しますか？"_s});
        QCOMPARE(form->subPager()->currentIndex(), subPage);
        QCOMPARE(AddressBookStore(f->data).contactExists(code), stored);
        QCOMPARE(child<QRadioButton>(u"RButton2"_s)->isChecked(), subPage == 0);
        // Only No clears the typed text.
        QCOMPARE(child<QLineEdit>(u"Edit12"_s)->text(), answer == Dialogs::Answer::No ? QString() : u"入力中"_s);
    }

    void addressToPostalCodes_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("zips");
        QTest::newRow("town name") << u"旭"_s << QStringList{u"北海道札幌市中央区旭ケ丘"_s, u"愛知県清須市旭町"_s}
                                   << QStringList{u"0640941"_s, u"4520001"_s};
        // The reading, with its blanks trimmed, also finds 朝日, which the town name 旭 does not;
        // 4520001 appears twice because two towns share it.
        QTest::newRow("reading") << u" ｱｻﾋ "_s
                                 << QStringList{u"北海道札幌市中央区旭ケ丘"_s, u"愛知県清須市朝日"_s,
                                                u"愛知県清須市旭町"_s}
                                 << QStringList{u"0640941"_s, u"4520001"_s, u"4520001"_s};
        QTest::newRow("city and area together")
            << u"千代田区丸"_s << QStringList{u"東京都千代田区丸の内"_s} << QStringList{u"1000005"_s};
    }
    void addressToPostalCodes()
    {
        QFETCH(QString, address);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, zips);
        installPostal();
        start();
        enterEntryMode();
        auto *combo = child<QComboBox>(u"combo5"_s);
        combo->setEditText(address);
        // Tens of thousands of lines arrive in one reset, not one insert each (screen readers hear each).
        QSignalSpy inserted(combo->model(), &QAbstractItemModel::rowsInserted);
        QSignalSpy reset(combo->model(), &QAbstractItemModel::modelReset);
        // This button looks up the postal codes for the address text; the next test uses it as
        // well.
        QTest::mouseClick(child<QWidget>(u"ShineSpeedButton6"_s), Qt::LeftButton);
        QCOMPARE(inserted.count(), 0);
        QCOMPARE(reset.count(), 1);
        QVERIFY(qobject_cast<QListView *>(combo->view())->uniformItemSizes());
        // The main pager is enabled again once the lookup is done.
        QVERIFY(form->mainPager()->isEnabled());
        QStringList shown;
        for (int i = 0; i < combo->count(); ++i)
            shown << combo->itemText(i);
        QCOMPARE(shown, lines);
        QCOMPARE(page->addressChoiceZips(), zips);
        // Filling the candidates leaves the box empty until a line is picked.
        QCOMPARE(combo->currentText(), QString());
        pickFromDropDown(combo, int(lines.size()) - 1);
        QCOMPARE(combo->currentText(), lines.last());
        // Picking a line writes that line's zip into the postal field.
        QCOMPARE(child<QLineEdit>(u"Edit16"_s)->text(), zips.last());
    }

    void addressWithoutMatchSaysSo_data()
    {
        QTest::addColumn<bool>("entry");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QStringList>("messages");
        // A prefecture alone finds nothing and says so; in browse mode nothing is looked up and
        // nothing is said.
        QTest::newRow("prefecture is not searched") << true << u"北海道"_s << QStringList{u"データはありません。"_s};
        QTest::newRow("browse mode") << false << u"旭"_s << QStringList{};
    }
    void addressWithoutMatchSaysSo()
    {
        QFETCH(bool, entry);
        QFETCH(QString, address);
        QFETCH(QStringList, messages);
        installPostal();
        start();
        if (entry)
            enterEntryMode();
        auto *combo = child<QComboBox>(u"combo5"_s);
        // An earlier candidate is added so the checks below show that a search with no match
        // leaves it in place together with the typed text.
        combo->addItem(u"前の候補"_s);
        combo->setEditText(address);
        QTest::mouseClick(child<QWidget>(u"ShineSpeedButton6"_s), Qt::LeftButton);
        QCOMPARE(f->dialogs.texts(u"message"_s), messages);
        QCOMPARE(combo->currentText(), address);
        QCOMPARE(combo->count(), 1);
        QVERIFY(form->mainPager()->isEnabled());
    }
};

// The window needs a full QApplication, which QTEST_MAIN creates.
QTEST_MAIN(TestContactSearch)
#include "tst_contactsearch.moc"
