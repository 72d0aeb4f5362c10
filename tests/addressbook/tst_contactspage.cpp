/*
 * Drives the contacts page through its widgets and checks what it shows, which dialogs it raises
 * and what it writes to the store. Each test function gets a new ContactsFixture in init and loses
 * it in cleanup. A test seeds contacts with addContact or addCodes, builds the page with page() or
 * showActive(), sets widgets by object name and clicks buttons. It then compares widget texts, the
 * recorded dialog texts and the records read back through AddressBookStore over the same data.
 * Answers to yes/no and three-way questions are queued before the click that raises them, and each
 * _data function's columns are fetched in the same order by its test body.
 */
#include "AddressBookStore.h"
#include "ContactsFixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QRadioButton>
#include <QSpinBox>

// QtTest runs every private slot below as a test function: initTestCase once, then init before and
// cleanup after each test, with each _data slot feeding the rows of the test that shares its name.
class TestContactsPage : public QObject
{
    Q_OBJECT

    std::unique_ptr<ContactsFixture> f;

    // Text of the QLineEdit with this object name; the tests compare SaEdit1 with six-digit codes
    // and Edit12 with the stored com1.
    QString text(const QString &name) { return f->child<QLineEdit>(name)->text(); }
    void setText(const QString &name, const QString &value) { f->child<QLineEdit>(name)->setText(value); }
    // The page counts as being in entry mode exactly when RButton2 is checked; RButton1 is the
    // other choice, which settingsAndCaptions finds checked on a fresh page.
    bool entryMode() { return f->child<QRadioButton>(u"RButton2"_s)->isChecked(); }

    // A contact with every field of the form filled.
    static ContactRecord fullContact(const QString &code)
    {
        ContactRecord c;
        c.tcode = code;
        c.com1 = u"山田商事"_s;
        c.com2 = u"東京支店"_s;
        c.yomi = u"ﾔﾏﾀﾞｼｮｳｼﾞ"_s;
        c.ubi = u"1000001"_s;
        c.adr = u"東京都千代田区千代田"_s;
        c.tel = u"03-1111-2222"_s;
        c.fax = u"03-1111-2223"_s;
        c.ktel = u"090-1111-2222"_s;
        c.tan1 = u"山田太郎"_s;
        c.tan2 = u"山田花子"_s;
        c.mail = u"yamada@example.jp"_s;
        // Group "03" is the one init names in the settings, so loading this contact shows that
        // name in Ed22.
        c.group = u"03"_s;
        // A team flag is set because teams are not on the form;
        // saveInBrowseModeUpdatesTheShownCodeOnly checks that a save keeps it and
        // copyKeepsCompanyAddressGroupAndPhones checks that a copy drops it.
        c.teams[4] = true;
        return c;
    }

    // Spin1 is the start value for numbering: the numbering rows show that a new code is the
    // lowest unused code above it, up to 999999.
    void setStart(int value) { f->child<QSpinBox>(u"Spin1"_s)->setValue(value); }

    // Enters several contacts; codes are numbers.
    void addCodes(const QList<int> &codes)
    {
        // Each number is padded to six digits with its company derived from it, e.g. 7 gives code
        // "000007" and company "会社7"; moves and deleteAsksThenDeletes rebuild these names from the
        // code.
        for (int code : codes)
            f->addContact(QString::number(code).rightJustified(6, u'0'), u"会社"_s + QString::number(code));
    }

    // Sends the focus-out event straight to the widget, so the page reacts as if the user had left
    // the field without real focus having to move.
    void focusOut(const QString &name)
    {
        // The event is built on the stack and delivered synchronously by sendEvent, so it only has
        // to live until that call returns.
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(f->child<QWidget>(name), &out);
    }

private slots:
    // QTEST_MAIN builds a QApplication when the widgets module is linked, which is what lets this
    // cast find the running instance.
    void initTestCase() { prepareApplication(*qobject_cast<QApplication *>(QCoreApplication::instance())); }
    void init()
    {
        // A new fixture for every test function, so stored contacts, settings and queued answers
        // do not carry over into the next test.
        f = std::make_unique<ContactsFixture>();
        // Names group 03 in the settings before any page is built; tests that show group "03"
        // expect this name in the Ed22 combo box.
        f->settings.writeString(u"GR03"_s, u"大阪"_s);
    }
    // Destroys the fixture after each test, including one that failed part-way through.
    void cleanup() { f.reset(); }

    void numbering_data()
    {
        // The start value put into Spin1 before the mode switch.
        QTest::addColumn<int>("start");
        // Codes stored before the page is built, each padded to six digits by addCodes.
        QTest::addColumn<QList<int>>("stored");
        QTest::addColumn<QString>("expected"); // null: the code field keeps its text
        // Start 0 in an empty book: the lowest code above 0 is 1, shown as 000001.
        QTest::newRow("empty book from 0") << 0 << QList<int>{} << u"000001"_s;
        QTest::newRow("above two taken codes") << 5 << QList<int>{6, 7} << u"000008"_s;
        // Start 5 with 7 and 8 taken: 6 is free and above the start, so it is proposed ahead of 9.
        QTest::newRow("a freed code is taken again") << 5 << QList<int>{7, 8} << u"000006"_s;
        // Start 10 with 1, 2 and 11 stored: codes up to 10 are skipped and 11 is taken, which
        // leaves 12.
        QTest::newRow("codes at or below the start are never given") << 10 << QList<int>{1, 2, 11} << u"000012"_s;
        QTest::newRow("the last code") << 999997 << QList<int>{999998} << u"999999"_s;
        // Nothing lies above 999999, so no code is proposed; the field keeps the code that was
        // loaded by "last", here 000003.
        QTest::newRow("start at the top") << 999999 << QList<int>{3} << QString();
        // Both codes above 999997 are taken, so again the field keeps the shown code.
        QTest::newRow("every code above the start taken") << 999997 << QList<int>{999998, 999999} << QString();
    }
    void numbering()
    {
        QFETCH(int, start);
        QFETCH(QList<int>, stored);
        QFETCH(QString, expected);
        addCodes(stored);
        f->page();
        setStart(start);
        // With an empty book "last" has nothing to load, so the click happens only when there is a
        // stored code to show.
        if (!stored.isEmpty())
            f->click(u"ShineSpeedButton8"_s); // last: the field shows a stored code
        // The text is taken before the switch so that the rows without a free code can check that
        // the field was left untouched.
        const QString before = text(u"SaEdit1"_s);
        f->click(u"RButton2"_s);
        QVERIFY(entryMode());
        QCOMPARE(text(u"SaEdit1"_s), expected.isNull() ? before : expected);
        QCOMPARE(text(u"Edit12"_s), QString()); // emptied either way
        // Neither a proposed code nor a missing one raises a dialog, as long as the form holds no
        // typed input.
        QVERIFY(f->dialogs.shown.isEmpty());
    }

    // The second switch asks about the typed input; after the discard, 000002 is still the lowest
    // free code above 0, so the same code is proposed and the rest of the form is emptied again.
    void newEntryTwiceGivesTheSameCodeAndEmptiesTheForm()
    {
        f->addContact(fullContact(u"000001"_s));
        f->page();
        setStart(0);
        f->click(u"RButton2"_s);
        // 000001 is stored and the start is 0, so 2 is the lowest free code.
        QCOMPARE(text(u"SaEdit1"_s), u"000002"_s);
        setText(u"Edit12"_s, u"入力途中"_s);
        setText(u"Edit22"_s, u"x@example.jp"_s);
        f->dialogs.threeWayAnswers.enqueue(Dialogs::Answer::No); // typed input: asked, discarded
        f->click(u"RButton2"_s);
        QCOMPARE(f->dialogs.texts(u"yesnocancel"_s), QStringList{u"変更を保存しますか？"_s});
        QCOMPARE(text(u"SaEdit1"_s), u"000002"_s);
        QCOMPARE(text(u"Edit12"_s), QString());
        QCOMPARE(text(u"Edit22"_s), QString());
        QCOMPARE(AddressBookStore(f->data).countContacts(), 1); // nothing stored before "保存"
    }

    void copyKeepsCompanyAddressGroupAndPhones()
    {
        f->addContact(fullContact(u"000001"_s));
        f->page();
        setStart(0);
        // Loads the first stored contact, 000001, which the copy then starts from.
        f->click(u"ShineSpeedButton7"_s);
        QCOMPARE(f->child<QComboBox>(u"Ed22"_s)->currentText(), u"大阪"_s);
        f->click(u"AdvGlassButton2"_s);
        QVERIFY(entryMode());
        // False because a free code was found; copyWithoutFreeCodeKeepsItPending shows the state
        // that remains when no free code exists.
        QVERIFY(!f->page().copyPending());
        ContactForm shown = f->page().form();
        QCOMPARE(shown.code, u"000002"_s);
        // fromRecord is given a group-name lookup; this one returns the init setting's name for
        // any group, so expected Ed22 text matches the page.
        ContactForm expected =
            ContactForm::fromRecord(fullContact(u"000002"_s), [](const QString &) { return u"大阪"_s; });
        // The copy's expected form is the source contact under the new code with the parts
        // clearForCopy removes; the stored record below shows those are both persons and the
        // address.
        expected.clearForCopy();
        QCOMPARE(shown, expected);

        // AdvGlassButton4 saves: a successful save shows the notice and leaves entry mode, as
        // checked next.
        f->click(u"AdvGlassButton4"_s);
        QCOMPARE(f->dialogs.texts(u"notice"_s), QStringList{u"保存しました！！"_s});
        QVERIFY(!entryMode());
        const auto stored = AddressBookStore(f->data).contactByCode(u"000002"_s);
        QVERIFY(stored);
        ContactRecord wanted = fullContact(u"000002"_s);
        wanted.tan1.clear();
        wanted.tan2.clear();
        wanted.mail.clear();
        wanted.teams = {}; // teams are not on the page: a new contact has none
        QCOMPARE(*stored, wanted);
    }

    // With the start at 999999 no code can be proposed, so the copy stays pending: the source code
    // and company remain on the form, while Edit18 is already empty.
    void copyWithoutFreeCodeKeepsItPending()
    {
        f->addContact(fullContact(u"000001"_s));
        f->page();
        setStart(999999);
        f->click(u"ShineSpeedButton7"_s);
        f->click(u"AdvGlassButton2"_s);
        // Still pending after the click, unlike the copy in copyKeepsCompanyAddressGroupAndPhones.
        QVERIFY(f->page().copyPending());
        QCOMPARE(text(u"SaEdit1"_s), u"000001"_s);
        QCOMPARE(text(u"Edit12"_s), u"山田商事"_s);
        QCOMPARE(text(u"Edit18"_s), QString());
    }

    // Another connection stores 000002 between the proposal and the save; saving then moves on to
    // the next free code, 000003, and leaves the other record as it was.
    void aCodeAnotherPcTookMeanwhileMovesOn()
    {
        addCodes({1});
        f->page();
        setStart(0);
        f->click(u"RButton2"_s);
        QCOMPARE(text(u"SaEdit1"_s), u"000002"_s);
        {
            // Another PC saves its new contact under the same proposed code first.
            Database other;
            // Opens a second Database on the same data so the insert goes through a connection
            // other than the page's; on failure its message is printed.
            const DataResult opened = openSameData(other, f->data);
            QVERIFY2(opened.ok, qPrintable(opened.message));
            ContactRecord theirs;
            theirs.tcode = u"000002"_s;
            theirs.com1 = u"他のパソコンの会社"_s;
            // The braces keep `other` and its store to this one step, before the page saves.
            QVERIFY(AddressBookStore(other).insertContact(theirs).ok);
        }
        setText(u"Edit12"_s, u"こちらの会社"_s);
        f->click(u"AdvGlassButton4"_s);
        QCOMPARE(f->dialogs.texts(u"notice"_s), QStringList{u"保存しました！！"_s});
        // The code field is updated to the code the record was actually stored under.
        QCOMPARE(text(u"SaEdit1"_s), u"000003"_s);
        QCOMPARE(AddressBookStore(f->data).contactByCode(u"000002"_s)->com1, u"他のパソコンの会社"_s);
        QCOMPARE(AddressBookStore(f->data).contactByCode(u"000003"_s)->com1, u"こちらの会社"_s);
    }

    // Saving with no code on the page stores nothing, shows one notice that explains how a new
    // contact gets its code, and leaves the typed company in its field.
    void saveWithEmptyCodeIsRefused()
    {
        // A freshly built page in browse mode with an empty code field; no mode switch gives it a
        // code.
        f->page();
        setText(u"Edit12"_s, u"名前だけ"_s);
        f->click(u"AdvGlassButton4"_s);
        QCOMPARE(f->dialogs.texts(u"notice"_s),
                 QStringList{u"保存出来ません！！\n「コード」が空です。"
                             "新しい連絡先は、先に「登録」を選んでコードを付けてから入力し、"
                             "「保存」を押してください（「登録」を選ぶと入力欄は空になります）。"_s});
        QCOMPARE(AddressBookStore(f->data).countContacts(), 0);
        QCOMPARE(text(u"Edit12"_s), u"名前だけ"_s);
    }

    // A mistyped address is caught where it is typed: the question's default is いいえ, and いいえ keeps
    // the form as typed without storing it.
    void saveAsksAboutAnInvalidAddress_data()
    {
        QTest::addColumn<QString>("mail");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("answer");
        // A well-formed address saves without any question.
        QTest::newRow("valid: no question") << u"tanaka@example.jp"_s << false << false;
        // An empty address is not checked at all.
        QTest::newRow("none: no question") << QString() << false << false;
        // Older carrier accounts (two dots in a row, a dot before "@") are real mailboxes: stored as typed.
        QTest::newRow("旧形式: no question") << u"taro..yamada@docomo.ne.jp"_s << false << false;
        QTest::newRow("旧形式, dot before @: no question") << u"hanako.@ezweb.ne.jp"_s << false << false;
        // The same malformed address is run with both answers to cover the stored and the
        // kept-only outcomes.
        QTest::newRow("invalid, いいえ") << u"tanaka@@example,,jp"_s << true << false;
        QTest::newRow("invalid, はい") << u"tanaka@@example,,jp"_s << true << true;
        // An address without "@" and domain also counts as invalid.
        QTest::newRow("no domain, いいえ") << u"tanaka"_s << true << false;
    }

    void saveAsksAboutAnInvalidAddress()
    {
        QFETCH(QString, mail);
        QFETCH(bool, asked);
        QFETCH(bool, answer);
        f->page();
        setStart(0);
        f->click(u"RButton2"_s);
        setText(u"Edit12"_s, u"田中商店"_s);
        setText(u"Edit22"_s, mail);
        // One answer is queued for every row; rows that raise no question leave it unused.
        f->dialogs.answers.enqueue(answer);
        f->click(u"AdvGlassButton4"_s);
        const QStringList questions = f->dialogs.texts(u"yesno"_s);
        if (asked) {
            QCOMPARE(questions, QStringList{u"メールアドレスが正しくありません。このまま保存しますか？"_s});
            // The question raised is the first and only dialog shown before the answer, so the
            // first entry of shown is this one.
            QCOMPARE(f->dialogs.shown.first().defaultButton, Dialogs::Default::Safe);
        } else {
            QVERIFY(questions.isEmpty());
        }
        // The contact is stored unless the question was asked and answered "no"; e.g. "invalid,
        // いいえ" gives asked true and answer false, so saved is false and the count stays 0.
        const bool saved = !asked || answer;
        QCOMPARE(AddressBookStore(f->data).countContacts(), saved ? 1 : 0);
        QCOMPARE(f->dialogs.texts(u"notice"_s), saved ? QStringList{u"保存しました！！"_s} : QStringList());
        // The address field shows what was typed in every case, whether or not it was stored.
        QCOMPARE(text(u"Edit22"_s), mail);
        if (saved)
            QCOMPARE(AddressBookStore(f->data).contactByCode(u"000001"_s)->mail, mail);
    }

    // A blank pasted with a value (half-width, full-width, no-break) goes on saving: the address is
    // not taken for a wrong one, and what is stored and shown is the value alone.
    void saveRemovesBlanksAroundKeyFields_data()
    {
        QTest::addColumn<QString>("typed");
        // A half-width blank after the address.
        QTest::newRow("trailing half-width") << u"inoue@suzuran.example.jp "_s;
        // An ideographic space before the address and a no-break space after it.
        QTest::newRow("full-width and no-break") << u"\u3000inoue@suzuran.example.jp\u00a0"_s;
        // A tab counts as a blank as well.
        QTest::newRow("tab") << u"inoue@suzuran.example.jp\t"_s;
    }
    void saveRemovesBlanksAroundKeyFields()
    {
        QFETCH(QString, typed);
        f->page();
        setStart(0);
        f->click(u"RButton2"_s);
        setText(u"Edit12"_s, u"すずらん商事"_s);
        setText(u"Edit22"_s, typed);
        // Phone, fax and postal code get blanks of each kind too, to show the trimming also covers
        // these fields.
        setText(u"SaEdit2"_s, u" 03-1111-2222\u3000"_s);
        setText(u"SaEdit3"_s, u"\u00a003-1111-2223"_s);
        setText(u"Edit16"_s, u"104-0061 "_s);
        f->click(u"AdvGlassButton4"_s);
        // No question is asked because the trimmed address is valid.
        QVERIFY(f->dialogs.texts(u"yesno"_s).isEmpty());
        QCOMPARE(f->dialogs.texts(u"notice"_s), QStringList{u"保存しました！！"_s});
        const std::optional<ContactRecord> stored = AddressBookStore(f->data).contactByCode(u"000001"_s);
        QVERIFY(stored);
        QCOMPARE(stored->mail, u"inoue@suzuran.example.jp"_s);
        QCOMPARE(stored->tel, u"03-1111-2222"_s);
        QCOMPARE(stored->fax, u"03-1111-2223"_s);
        QCOMPARE(stored->ubi, u"104-0061"_s);
        // The company is typed without blanks and stored unchanged;
        // newContactLineGoesToTheEndChangedLineStaysInPlace shows blanks around a company are
        // stored as typed.
        QCOMPARE(stored->com1, u"すずらん商事"_s);
        // The field is rewritten with the trimmed value, so the form and the store agree after the
        // save.
        QCOMPARE(text(u"Edit22"_s), u"inoue@suzuran.example.jp"_s);
    }

    // 配信停止 with its day and 同意日 are saved from the form; the 不達 mark is shown with its reply and is
    // cleared by a new address; the list shows the address and the marks.
    void optOutAndUndeliverableOnTheForm()
    {
        ContactRecord c = fullContact(u"000001"_s);
        // A consent date set before the page reads the contact, to check how the form shows it.
        c.consentDate = QDate(2024, 4, 1);
        f->addContact(c);
        f->addContact(u"000002"_s, u"アドレスなし商店"_s);
        const QString reply = u"550 5.1.1 <yamada@example.jp>: User unknown"_s;
        // Marks 000001 as undeliverable with a server reply and a day; the page is expected to
        // show both.
        QVERIFY(AddressBookStore(f->data).markUndeliverable(u"000001"_s, reply, QDate(2026, 5, 2)));
        f->showActive();
        auto *list = f->child<QListView>(u"ListBox4"_s);
        QAbstractItemModel *model = f->page().contactList();
        // The list model gives the address under MailRole and the marks under MarksRole.
        QCOMPARE(model->index(0, 0).data(ContactListModel::MailRole).toString(), u"yamada@example.jp"_s);
        QCOMPARE(model->index(0, 0).data(ContactListModel::MarksRole).toString(), u"不達"_s);
        // A contact without an address is marked as such, even though it carries no other mark.
        QCOMPARE(model->index(1, 0).data(ContactListModel::MarksRole).toString(), u"アドレスなし"_s);
        // The accessible text joins code, company and person with blanks, then the address and the
        // marks, separated by the ideographic comma.
        QCOMPARE(model->index(0, 0).data(Qt::AccessibleTextRole).toString(),
                 u"000001 山田商事 山田太郎、yamada@example.jp、不達"_s);
        // A real mouse click at the centre of row 0 loads that contact into the form.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(model->index(0, 0)).center());
        QCOMPARE(text(u"SaEdit1"_s), u"000001"_s);
        auto *undeliverable = f->child<QLabel>(u"lblUndeliverable"_s);
        QVERIFY(undeliverable->isVisible());
        // The undeliverable label carries the mark's day, formatted yyyy/MM/dd, together with the
        // full reply.
        QVERIFY2(undeliverable->text().contains(u"2026/05/02"_s) && undeliverable->text().contains(reply),
                 qPrintable(undeliverable->text()));
        QCOMPARE(text(u"edtConsentDate"_s), u"2024/04/01"_s);

        auto *optOut = f->child<QCheckBox>(u"chkOptOut"_s);
        QVERIFY(!optOut->isChecked());
        // Checking the opt-out box fills lblOptOutDate with today's date straight away, before
        // anything is saved.
        optOut->click();
        QVERIFY2(f->child<QLabel>(u"lblOptOutDate"_s)->text().contains(QDate::currentDate().toString(u"yyyy/MM/dd"_s)),
                 qPrintable(f->child<QLabel>(u"lblOptOutDate"_s)->text()));
        // A consent date that cannot be read as a date refuses the whole save: the notice
        // explains, and the stored opt-out stays off.
        setText(u"edtConsentDate"_s, u"去年の春"_s);
        f->click(u"AdvGlassButton4"_s);
        QVERIFY2(f->dialogs.texts(u"notice"_s).value(0).startsWith(u"同意日が日付として読めません。"_s),
                 qPrintable(f->dialogs.texts(u"notice"_s).join(u'|')));
        QVERIFY(!AddressBookStore(f->data).contactByCode(u"000001"_s)->optOut);

        // Full-width digits and a full-width slash are read as a date, and the save goes ahead.
        setText(u"edtConsentDate"_s, u"２０２５／１／１５"_s);
        f->click(u"AdvGlassButton4"_s);
        std::optional<ContactRecord> stored = AddressBookStore(f->data).contactByCode(u"000001"_s);
        QVERIFY(stored->optOut);
        QCOMPARE(stored->optOutDate, QDate::currentDate());
        QCOMPARE(stored->consentDate, QDate(2025, 1, 15));
        QVERIFY(stored->undeliverable); // the same address: still refused
        // The team flags, which the form does not show, are the same as the ones seeded at the
        // start.
        QCOMPARE(stored->teams, c.teams);
        // With both marks set, the list joins them with "・", opt-out first.
        QCOMPARE(model->index(0, 0).data(ContactListModel::MarksRole).toString(), u"配信停止・不達"_s);

        // Saving a different address clears the undeliverable mark and hides the label, while the
        // opt-out is kept.
        setText(u"Edit22"_s, u"taro.yamada@example.jp"_s);
        f->click(u"AdvGlassButton4"_s);
        stored = AddressBookStore(f->data).contactByCode(u"000001"_s);
        QVERIFY(!stored->undeliverable);
        QVERIFY(stored->optOut);
        QVERIFY(!undeliverable->isVisible());
        QCOMPARE(model->index(0, 0).data(ContactListModel::MarksRole).toString(), u"配信停止"_s);

        // Taking the opt-out off forgets its day; the contact and its code stay.
        optOut->click();
        // The opt-out day label is emptied as soon as the box is unchecked.
        QCOMPARE(f->child<QLabel>(u"lblOptOutDate"_s)->text(), QString());
        f->click(u"AdvGlassButton4"_s);
        stored = AddressBookStore(f->data).contactByCode(u"000001"_s);
        QVERIFY(!stored->optOut);
        QVERIFY(!stored->optOutDate.isValid());
        // Both seeded contacts are still there; the opt-out changes never removed a record.
        QCOMPARE(AddressBookStore(f->data).countContacts(), 2);
    }

    void newContactLineGoesToTheEndChangedLineStaysInPlace()
    {
        // Codes 2 and 5 are stored, so with start 0 the lowest free code is 1.
        addCodes({2, 5});
        f->page();
        setStart(0);
        f->click(u"RButton2"_s);
        QCOMPARE(text(u"SaEdit1"_s), u"000001"_s);
        setText(u"Edit12"_s, u"\u3000新規会社\u3000"_s);
        setText(u"Edit18"_s, u"担当"_s);
        f->click(u"AdvGlassButton4"_s);
        // A newly stored contact is appended at the end of the list, not sorted in among the
        // existing codes.
        QCOMPARE(f->listCodes(), (QStringList{u"000002"_s, u"000005"_s, u"000001"_s}));
        // The list line shows the company without the surrounding ideographic spaces.
        QCOMPARE(f->page().contactList()->index(2).data().toString(), u"000001 新規会社 担当"_s);
        QCOMPARE(AddressBookStore(f->data).contactByCode(u"000001"_s)->com1,
                 u"\u3000新規会社\u3000"_s); // stored as typed

        // Browse mode now: a change replaces the line where it stands.
        setText(u"Edit12"_s, u"改名"_s);
        f->click(u"AdvGlassButton4"_s);
        // An update keeps the row where it was, and no new row is added.
        QCOMPARE(f->listCodes(), (QStringList{u"000002"_s, u"000005"_s, u"000001"_s}));
        QCOMPARE(f->page().contactList()->index(2).data().toString(), u"000001 改名 担当"_s);
        // Three records: the two seeded ones plus the new one, changed in place.
        QCOMPARE(AddressBookStore(f->data).countContacts(), 3);
    }

    void saveInBrowseModeUpdatesTheShownCodeOnly()
    {
        ContactRecord withTeam = fullContact(u"000002"_s);
        f->addContact(u"000001"_s, u"一番"_s);
        f->addContact(withTeam);
        f->addContact(u"000003"_s, u"三番"_s);
        f->page();
        // "last", then "previous", puts 000002 on the form.
        f->click(u"ShineSpeedButton8"_s);
        f->click(u"ShineSpeedButton1"_s);
        QCOMPARE(text(u"SaEdit1"_s), u"000002"_s);
        // The cursor moves elsewhere; the shown code decides what is saved.
        f->click(u"ShineSpeedButton7"_s);
        // Shows 000002 directly while the cursor sits on 000001 after "first"; the save has to go
        // by the code in the field.
        f->page().showContact(withTeam);
        setText(u"Edit19"_s, u"新担当"_s);
        f->click(u"AdvGlassButton4"_s);
        // The contact at the cursor is left as it was.
        QCOMPARE(AddressBookStore(f->data).contactByCode(u"000001"_s)->com1, u"一番"_s);
        const auto saved = AddressBookStore(f->data).contactByCode(u"000002"_s);
        QCOMPARE(saved->tan2, u"新担当"_s);
        QVERIFY(saved->teams[4]); // team flags survive a save from the page
        // The group survives the save as well.
        QCOMPARE(saved->group, u"03"_s);
    }

    void saveRefusals_data()
    {
        QTest::addColumn<bool>("entry");
        QTest::addColumn<QString>("message");
        // In entry mode the code in the field is already stored: the save is refused and names the
        // code.
        QTest::newRow("entry mode on a code in use")
            << true << u"コード 000001 は既に使われています。保存出来ません！！"_s;
        // In browse mode the typed code has no record to update: the save is refused and names the
        // code.
        QTest::newRow("browse mode on a code not stored")
            << false << u"コード 000009 の連絡先は登録されていません！！"_s;
    }
    void saveRefusals()
    {
        QFETCH(bool, entry);
        QFETCH(QString, message);
        f->addContact(u"000001"_s, u"元の会社"_s);
        f->page();
        if (entry) {
            // With no free code, switching to entry mode keeps 000001 in the field, so the entry
            // save hits a code in use.
            setStart(999999); // no free code: the field keeps 000001
            f->click(u"ShineSpeedButton7"_s);
            f->click(u"RButton2"_s);
        } else {
            f->click(u"ShineSpeedButton7"_s);
            // The code field is overwritten by hand, so it names a contact that was never stored.
            setText(u"SaEdit1"_s, u"000009"_s);
        }
        setText(u"Edit12"_s, u"上書きしない"_s);
        f->click(u"AdvGlassButton4"_s);
        QCOMPARE(f->dialogs.texts(u"notice"_s), QStringList{message});
        QCOMPARE(AddressBookStore(f->data).countContacts(), 1);
        // Neither refusal changes the stored record or adds a new one.
        QCOMPARE(AddressBookStore(f->data).contactByCode(u"000001"_s)->com1, u"元の会社"_s);
        // A refused save leaves the page in the mode it was in.
        QCOMPARE(entryMode(), entry);
    }

    void deleteAsksThenDeletes_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("no") << false;
        QTest::newRow("yes") << true;
    }
    void deleteAsksThenDeletes()
    {
        QFETCH(bool, yes);
        addCodes({1, 2, 3});
        f->page();
        f->click(u"ShineSpeedButton7"_s);
        // "first", then "next", puts 000002 on the form as the contact to delete.
        f->click(u"ShineSpeedButton2"_s);
        f->dialogs.answers.enqueue(yes);
        f->click(u"AdvGlassButton5"_s);
        QCOMPARE(f->dialogs.texts(u"yesno"_s), QStringList{u"削除しても宜しいですか？"_s});
        // The delete question defaults to the safe choice, like the invalid-address question.
        QCOMPARE(f->dialogs.shown.first().defaultButton, Dialogs::Default::Safe);
        // The code field keeps 000002 after either answer.
        QCOMPARE(text(u"SaEdit1"_s), u"000002"_s);
        QCOMPARE(AddressBookStore(f->data).contactExists(u"000002"_s), !yes);
        if (yes) {
            QCOMPARE(f->dialogs.texts(u"message"_s), QStringList{u"削除しました！！"_s});
            // A deleted contact's row leaves the list, and the rest keep their order.
            QCOMPARE(f->listCodes(), (QStringList{u"000001"_s, u"000003"_s}));
            // On deletion the form is emptied except for the code field.
            QCOMPARE(text(u"Edit12"_s), QString());
        } else {
            QVERIFY(f->dialogs.texts(u"message"_s).isEmpty());
            QCOMPARE(text(u"Edit12"_s), u"会社2"_s);
        }
        QVERIFY(!entryMode());
    }

    void deleteWithoutStoredCode_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QStringList>("messages");
        // An empty code does nothing: no question and no message.
        QTest::newRow("empty code: nothing") << QString() << QStringList{};
        // A code with no stored contact shows a message and never asks for confirmation.
        QTest::newRow("code not stored") << u"000007"_s
                                         << QStringList{u"コード 000007 の連絡先は登録されていません！！"_s};
    }
    void deleteWithoutStoredCode()
    {
        QFETCH(QString, code);
        QFETCH(QStringList, messages);
        addCodes({1});
        f->page();
        setText(u"SaEdit1"_s, code);
        f->click(u"AdvGlassButton5"_s);
        QCOMPARE(f->dialogs.texts(u"message"_s), messages);
        QVERIFY(f->dialogs.texts(u"yesno"_s).isEmpty());
        QCOMPARE(AddressBookStore(f->data).countContacts(), 1);
    }

    void moves_data()
    {
        QTest::addColumn<int>("contacts");
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<QString>("expected");
        // The four navigation buttons, named after what the rows expect them to do.
        const QString first = u"ShineSpeedButton7"_s, previous = u"ShineSpeedButton1"_s, next = u"ShineSpeedButton2"_s,
                      last = u"ShineSpeedButton8"_s;
        QTest::newRow("first") << 3 << QStringList{last, first} << u"000001"_s;
        QTest::newRow("last") << 3 << QStringList{last} << u"000003"_s;
        QTest::newRow("next from first") << 3 << QStringList{first, next} << u"000002"_s;
        QTest::newRow("previous from last") << 3 << QStringList{last, previous} << u"000002"_s;
        // "previous" on the first contact does not wrap around, and a second press is a no-op too.
        QTest::newRow("previous at the start stays") << 3 << QStringList{first, previous, previous} << u"000001"_s;
        QTest::newRow("next at the end stays") << 3 << QStringList{last, next, next} << u"000003"_s;
        // In an empty book each move leaves the code field empty.
        QTest::newRow("empty book: first") << 0 << QStringList{first} << QString();
        QTest::newRow("empty book: next") << 0 << QStringList{next} << QString();
        QTest::newRow("empty book: last") << 0 << QStringList{last} << QString();
    }
    void moves()
    {
        QFETCH(int, contacts);
        QFETCH(QStringList, buttons);
        QFETCH(QString, expected);
        // One contact per call, with codes 1 to contacts.
        for (int n = 1; n <= contacts; ++n)
            addCodes({n});
        f->page();
        setStart(0);
        f->click(u"RButton2"_s); // entry mode with a new code and a half-typed form
        setText(u"Edit18"_s, u"入力途中"_s);
        // One "No" answer is queued: only the first button asks, because after the discard the
        // form holds no typed input and later moves ask nothing.
        f->dialogs.threeWayAnswers.enqueue(Dialogs::Answer::No);
        for (const QString &button : buttons)
            f->click(button);
        // Asked once, for the typed person; discarded, so nothing was stored.
        QCOMPARE(f->dialogs.texts(u"yesnocancel"_s), QStringList{u"変更を保存しますか？"_s});
        QCOMPARE(AddressBookStore(f->data).countContacts(), contacts);
        QVERIFY(!entryMode());
        QCOMPARE(text(u"SaEdit1"_s), expected);
        // The company is rebuilt from the code, e.g. "000002" gives toInt() 2 and so "会社2"; with
        // no contact shown it is empty.
        QCOMPARE(text(u"Edit12"_s), expected.isEmpty() ? QString() : u"会社"_s + QString::number(expected.toInt()));
        // The typed text in Edit18 is gone in every row, including the empty-book ones.
        QCOMPARE(text(u"Edit18"_s), QString());
    }

    void listClickShowsTheContactInBrowseMode()
    {
        addCodes({1, 2, 3});
        QComboBox searchBox;
        // A search combo box is attached with no second control, to check that choosing a row
        // clears its text.
        f->page().attachSearchControls(&searchBox, nullptr);
        searchBox.setEditText(u"検索語"_s);
        f->showActive();
        // Enters entry mode on an untouched form, so the later click raises no question.
        f->click(u"RButton2"_s);
        auto *list = f->child<QListView>(u"ListBox4"_s);
        // Row 1 is the second stored contact, code 000002.
        const QRect line = list->visualRect(f->page().contactList()->index(1));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, line.center());
        // Choosing a row from the list leaves entry mode.
        QVERIFY(!entryMode());
        QCOMPARE(text(u"SaEdit1"_s), u"000002"_s);
        QCOMPARE(text(u"Edit12"_s), u"会社2"_s);
        // The search text typed earlier is cleared by the selection.
        QCOMPARE(searchBox.currentText(), QString());
    }

    void reloadByCodeWhenLeavingTheCodeField_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("company");
        // A stored code loads its contact when the code field loses focus.
        QTest::newRow("stored code") << u"000003"_s << u"会社3"_s;
        // An unknown code leaves the typed company in place and shows no message.
        QTest::newRow("unknown code") << u"000009"_s << u"そのまま"_s;
        // An empty code does the same.
        QTest::newRow("empty") << QString() << u"そのまま"_s;
    }
    void reloadByCodeWhenLeavingTheCodeField()
    {
        QFETCH(QString, code);
        QFETCH(QString, company);
        addCodes({1, 3});
        f->page();
        setText(u"Edit12"_s, u"そのまま"_s);
        setText(u"SaEdit1"_s, code);
        focusOut(u"SaEdit1"_s);
        QCOMPARE(text(u"Edit12"_s), company);
        // Leaving the code field never raises a dialog, whether or not the code was found.
        QVERIFY(f->dialogs.shown.isEmpty());
    }

    void showContactReadsTheGroupName_data()
    {
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("unit");
        // Group 03 has its name set in init, so the combo box shows it.
        QTest::newRow("named group") << u"03"_s << u"大阪"_s << u"03"_s;
        // A group with no name setting shows an empty name, but the form still keeps the group in
        // groupUnit.
        QTest::newRow("group without a name") << u"07"_s << QString() << u"07"_s;
        // 16 is kept as the unit as well, with no name and no error.
        QTest::newRow("number beyond the names") << u"16"_s << QString() << u"16"_s;
        // No group gives an empty name and an empty unit.
        QTest::newRow("no group") << QString() << QString() << QString();
    }
    void showContactReadsTheGroupName()
    {
        QFETCH(QString, group);
        QFETCH(QString, name);
        QFETCH(QString, unit);
        f->addContact(u"000001"_s, u"会社"_s, {}, group);
        f->page();
        f->click(u"ShineSpeedButton7"_s);
        QCOMPARE(f->child<QComboBox>(u"Ed22"_s)->currentText(), name);
        QCOMPARE(f->page().form().groupUnit, unit);
        QVERIFY(f->dialogs.shown.isEmpty()); // no settings error for GR16
    }

    void settingsAndCaptions()
    {
        // The Spinmax and group1 settings are written before the page is built, so the page starts
        // from them.
        f->settings.writeInteger(u"Spinmax"_s, 120);
        f->settings.writeBoolean(u"group1"_s, true);
        f->page();
        QCOMPARE(f->child<QSpinBox>(u"Spin1"_s)->value(), 120);
        auto *byCode = f->child<QCheckBox>(u"CheckBox1"_s);
        QCOMPARE(byCode->text(), u"コード別"_s);
        QVERIFY(f->child<QRadioButton>(u"RButton1"_s)->isChecked());
        // Each click changes the caption to match the checkbox's new state.
        f->click(u"CheckBox1"_s);
        QCOMPARE(byCode->text(), u"ｸﾞﾙｰﾌﾟ別"_s);
        f->click(u"CheckBox7"_s);
        QCOMPARE(f->child<QCheckBox>(u"CheckBox7"_s)->text(), u"ADD"_s);
        f->click(u"CheckBox8"_s);
        QCOMPARE(f->child<QCheckBox>(u"CheckBox8"_s)->text(), u"Mail"_s);
        // A second click on CheckBox8 moves its caption on again, to a third text.
        f->click(u"CheckBox8"_s);
        QCOMPARE(f->child<QCheckBox>(u"CheckBox8"_s)->text(), u"全て"_s);
        f->child<QSpinBox>(u"Spin1"_s)->setValue(77);
        // saveSettings writes back the current spin value and the group1 state after one click,
        // which reads back as false.
        f->page().saveSettings(f->settings);
        QCOMPARE(f->settings.readInteger(u"Spinmax"_s), 77);
        QCOMPARE(f->settings.readBoolean(u"group1"_s), false);
    }

    void keyboardSelectionLoadsTheContact()
    {
        addCodes({1, 2, 3});
        QComboBox searchBox;
        f->page().attachSearchControls(&searchBox, nullptr);
        f->showActive();
        auto *list = f->child<QListView>(u"ListBox4"_s);
        // The key events go to the list, which needs focus to move its current row.
        list->setFocus();
        searchBox.setEditText(u"検索語"_s);
        // End moves to the last row and loads it, in the same way a mouse click does.
        QTest::keyClick(list, Qt::Key_End);
        QCOMPARE(text(u"SaEdit1"_s), u"000003"_s);
        QCOMPARE(text(u"Edit12"_s), u"会社3"_s);
        // Moving the selection by keyboard clears the search text as well.
        QCOMPARE(searchBox.currentText(), QString());
        // Up moves to row 1 and loads 000002.
        QTest::keyClick(list, Qt::Key_Up);
        QCOMPARE(text(u"SaEdit1"_s), u"000002"_s);
        // Enter on the row shown reloads nothing and asks nothing.
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(text(u"SaEdit1"_s), u"000002"_s);
        // No dialog has appeared at any point, since the form was never edited.
        QVERIFY(f->dialogs.shown.isEmpty());
    }

    void unsavedInputIsAskedAbout_data()
    {
        QTest::addColumn<bool>("entry"); // typed into a new entry, else changed a shown contact
        QTest::addColumn<QString>("action");
        // The answer queued for the three-way question about the unsaved input.
        QTest::addColumn<Dialogs::Answer>("answer");
        QTest::addColumn<QString>("code"); // code field afterwards
        using A = Dialogs::Answer;
        const QString last = u"ShineSpeedButton8"_s, next = u"ShineSpeedButton2"_s, entryMode = u"RButton2"_s,
                      browseMode = u"RButton1"_s, copy = u"AdvGlassButton2"_s, list = u"list"_s, keys = u"keys"_s;
        // Each row in this loop runs once for a "Yes" answer and once for a "No" answer; the
        // resulting code is the same for both.
        for (const auto &[answer, name] : {std::pair{A::Yes, "saved"}, std::pair{A::No, "discarded"}}) {
            // From 000001 in browse mode, "next" goes to 000002.
            QTest::addRow("browse, next: %s", name) << false << next << answer << u"000002"_s;
            QTest::addRow("browse, last: %s", name) << false << last << answer << u"000003"_s;
            QTest::addRow("browse, list click: %s", name) << false << list << answer << u"000003"_s;
            QTest::addRow("browse, list keys: %s", name) << false << keys << answer << u"000003"_s;
            // Entry mode proposes 000004, the lowest free code above start 0 with 1 to 3 taken.
            QTest::addRow("browse, new entry: %s", name) << false << entryMode << answer << u"000004"_s;
            QTest::addRow("browse, copy: %s", name) << false << copy << answer << u"000004"_s;
            // Leaving entry mode with an answer keeps 000004 in the code field.
            QTest::addRow("entry, browse mode: %s", name) << true << browseMode << answer << u"000004"_s;
        }
        QTest::newRow("entry, next again: saved") << true << next << A::Yes << u"000004"_s;
        // After the discard "last" reaches 000003, the last stored contact.
        QTest::newRow("entry, last: discarded") << true << last << A::No << u"000003"_s;
        // The save stores 000004, so the new entry that follows gets the next free code, 000005.
        QTest::newRow("entry, new entry: saved") << true << entryMode << A::Yes << u"000005"_s;
        // A cancel in browse mode leaves 000001 in the code field for every action.
        for (const QString &action : {next, last, list, keys, entryMode, copy})
            QTest::addRow("browse, %s: cancelled", qPrintable(action)) << false << action << A::Cancel << u"000001"_s;
        // A cancel in entry mode leaves the proposed 000004 in the field.
        for (const QString &action : {browseMode, last, list, entryMode})
            QTest::addRow("entry, %s: cancelled", qPrintable(action)) << true << action << A::Cancel << u"000004"_s;
    }
    void unsavedInputIsAskedAbout()
    {
        QFETCH(bool, entry);
        QFETCH(QString, action);
        QFETCH(Dialogs::Answer, answer);
        QFETCH(QString, code);
        addCodes({1, 2, 3});
        f->showActive();
        setStart(0);
        auto *list = f->child<QListView>(u"ListBox4"_s);
        if (entry) {
            f->click(u"RButton2"_s);
            QCOMPARE(text(u"SaEdit1"_s), u"000004"_s);
            setText(u"Edit12"_s, u"新規会社"_s);
        } else {
            // Setting the current row loads 000001 without a question, since the form has not been
            // edited yet.
            list->setCurrentIndex(f->page().contactList()->index(0));
            QCOMPARE(text(u"SaEdit1"_s), u"000001"_s);
            setText(u"Edit12"_s, u"変更後"_s);
        }
        // No dialog has been shown before the action under test.
        QVERIFY(f->dialogs.shown.isEmpty());
        // Exactly one question is expected, so one answer is queued.
        f->dialogs.threeWayAnswers.enqueue(answer);
        // "list" and "keys" are not object names: they select row 2 with a mouse click or with End
        // on the focused list.
        if (action == u"list") {
            const QRect line = list->visualRect(f->page().contactList()->index(2));
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, line.center());
        } else if (action == u"keys") {
            list->setFocus();
            QTest::keyClick(list, Qt::Key_End);
        } else {
            f->click(action);
        }
        // Every row asks the same single question, whatever the action and answer.
        QCOMPARE(f->dialogs.texts(u"yesnocancel"_s), QStringList{u"変更を保存しますか？"_s});
        QCOMPARE(text(u"SaEdit1"_s), code);
        const QString typed = entry ? u"新規会社"_s : u"変更後"_s;
        // The record the typed input would go to: the new code in entry mode, the shown contact in
        // browse mode.
        const auto stored = AddressBookStore(f->data).contactByCode(entry ? u"000004"_s : u"000001"_s);
        switch (answer) {
        case Dialogs::Answer::Yes:
            QVERIFY(stored);
            QCOMPARE(stored->com1, typed);
            QCOMPARE(f->dialogs.texts(u"notice"_s), QStringList{u"保存しました！！"_s});
            break;
        case Dialogs::Answer::No:
            // On "No" a new entry leaves no record, while a changed contact keeps its stored
            // company.
            QCOMPARE(stored ? stored->com1 : QString(), entry ? QString() : u"会社1"_s);
            QVERIFY(f->dialogs.texts(u"notice"_s).isEmpty());
            break;
        default: // stays: mode, form and list row as they were
            QCOMPARE(entryMode(), entry);
            QCOMPARE(text(u"Edit12"_s), typed);
            QCOMPARE(AddressBookStore(f->data).countContacts(), 3);
            if (!entry)
                QCOMPARE(list->currentIndex().row(), 0);
            break;
        }
    }

    void entryOrderAndLabels()
    {
        f->showActive();
        // The expected Tab order, from the company field through to the save button.
        const QStringList order{u"Edit12"_s, u"Edit21"_s,  u"Edit17"_s,    u"Ed22"_s,           u"Edit16"_s,
                                u"combo5"_s, u"SaEdit2"_s, u"SaEdit3"_s,   u"SaEdit4"_s,        u"Edit18"_s,
                                u"Edit19"_s, u"Edit22"_s,  u"chkOptOut"_s, u"edtConsentDate"_s, u"AdvGlassButton4"_s};
        // Tabbing starts from the first widget, and each Tab press records where focus lands.
        f->child<QWidget>(order.first())->setFocus();
        QStringList tabbed{QApplication::focusWidget()->objectName()};
        for (qsizetype i = 1; i < order.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            tabbed << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(tabbed, order);

        // Enter moves on like Tab; in the address it goes to the telephone.
        f->child<QWidget>(u"Edit12"_s)->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget()->objectName(), u"Edit21"_s);
        // Enter in combo5 moves to SaEdit2, the next widget in the Tab order.
        f->child<QWidget>(u"combo5"_s)->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget()->objectName(), u"SaEdit2"_s);

        // A label that has a buddy widget must give that buddy its own text as the accessible
        // name.
        for (QLabel *label : f->page().findChildren<QLabel *>()) {
            if (label->buddy())
                QCOMPARE(label->buddy()->accessibleName(), label->text());
        }
    }
};

// Generates main(), which creates the application and runs every test function of this class; the
// moc include after it is there because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestContactsPage)
#include "tst_contactspage.moc"
