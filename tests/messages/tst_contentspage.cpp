/*
 * Drives the contents sub-page through its named child widgets and checks what it shows, asks and
 * stores. Each test builds a Fixture, which writes group and team names into the settings. It can
 * also store contents directly through MessageStore before start() refreshes the group list and
 * enters the page. Results are read back three ways: from the widgets, from the dialogs the
 * fixture records, and from MessageStore on the same database. Refused saves and declined deletes
 * are checked to leave both the typed text and the stored rows as they were.
 */
#include "ContentsPage.h"
#include "MessageStore.h"
#include "MessagesFixture.h"

#include <QCheckBox>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextCursor>

// The contents sub-page with the usual group and team names, as after the first showing.
struct Fixture : MessagesFixture<ContentsPage>
{
    // Writes group names for 01 and 07 and a team name for 03 before the page exists. The tests
    // then expect "01 本社" and "07 営業" in ComboBox8, and "03 チームC" as the third of the team slots.
    Fixture()
    {
        settings.writeString(u"GR01"_s, u"本社"_s);
        settings.writeString(u"GR07"_s, u"営業"_s);
        settings.writeString(u"Tm03"_s, u"チームC"_s);
    }
    // Refreshes the group list first and then enters, the sequence every test here uses to reach a
    // shown page.
    void start()
    {
        page().refreshGroupList();
        page().enter();
    }
    // Inserts a content row straight into the store, bypassing the page. Group defaults to the
    // bare number 01, team to empty and text to two lines, so a plain call makes a group content.
    // Returns the store's ok flag so callers can QVERIFY it.
    bool store(const QString &code, const QString &title, const QString &group = u"01"_s,
               const QString &team = QString(), const QString &text = u"各位\n本文"_s)
    {
        return MessageStore(data).insertContent({code, title, group, team, text}).ok;
    }
    QLineEdit *number() { return child<QLineEdit>(u"Edit13"_s); }
    QPlainTextEdit *text() { return child<QPlainTextEdit>(u"Memo2"_s); }
    void click(const QString &name) { QTest::mouseClick(child<QWidget>(name), Qt::LeftButton); }
    void save() { click(u"AdvGlassButton7"_s); }
    void remove() { click(u"AdvGlassButton6"_s); }
    // Clicks the radio button rather than calling setChecked, so the page's own click handling
    // runs and offers a number.
    void newEntry() { child<QRadioButton>(u"RButton4"_s)->click(); }
    // Sets only the combo's edit text and leaves its current index alone, so the page sees typed
    // text rather than a picked item.
    void type(const QString &comboName, const QString &text) { combo(comboName)->setEditText(text); }
    // Collects the code of every stored content in the order contentTitles gives them. Tests use
    // it to prove that nothing was added or removed.
    QStringList storedCodes()
    {
        QStringList codes;
        for (const ContentTitle &content : MessageStore(data).contentTitles())
            codes << content.ncode;
        return codes;
    }
};

class TestContentsPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { prepareApplication(*qobject_cast<QApplication *>(QCoreApplication::instance())); }

    // Contents are stored out of code order. A number and RButton4 are set before entering, to
    // show that entering lists by code and clears stale state.
    void enteringListsContentsTeamsAndTemplates()
    {
        Fixture f;
        QVERIFY(f.store(u"002"_s, u"御礼"_s));
        QVERIFY(f.store(u"001"_s, u"ご案内"_s));
        QVERIFY(
            MessageStore(f.data).insertTemplate({u"0001"_s, u"0"_s, u"01"_s, u"社内通知"_s, u"件名"_s, u"本文"_s}).ok);
        QVERIFY(
            MessageStore(f.data).insertTemplate({u"0002"_s, u"1"_s, u"02"_s, u"社外案内"_s, QString(), u"本文"_s}).ok);
        QVERIFY(
            MessageStore(f.data).insertTemplate({u"1001"_s, u"2"_s, QString(), u"署名"_s, QString(), u"山田"_s}).ok);
        // Builds the page first so the stale number and radio state are on its widgets when
        // start() runs.
        f.page();
        f.number()->setText(u"009"_s);
        f.child<QRadioButton>(u"RButton4"_s)->setChecked(true);
        f.start();

        QCOMPARE(f.child<QLabel>(u"TemplateCaption"_s)->text(), u"テンプ\n\rレート"_s);
        QCOMPARE(f.child<QLabel>(u"ContentsCaption"_s)->text(), u"登  録\n\rリスト"_s);
        // Code 002 was stored before 001, yet ListBox9 lists 001 first.
        QCOMPARE(f.lines(u"ListBox9"_s), (QStringList{u"001 ご案内"_s, u"002 御礼"_s}));
        QCOMPARE(f.items(f.combo(u"ComboBox3"_s)), (QStringList{u"ご案内"_s, u"御礼"_s}));
        // Template 1001, whose second field is "2", is left out of ListBox7; only 0001 and 0002
        // are listed.
        QCOMPARE(f.lines(u"ListBox7"_s), (QStringList{u"0001 社内通知"_s, u"0002 社外案内"_s}));
        QCOMPARE(f.items(f.combo(u"ComboBox8"_s)), (QStringList{u"01 本社"_s, u"07 営業"_s}));
        const QStringList teams = f.items(f.combo(u"ComboBox9"_s));
        // Twenty team slots numbered 01 to 20. Only 03 has a name; the others end in a bare space
        // after the number.
        QCOMPARE(teams.size(), 20);
        QCOMPARE(teams.at(0), u"01 "_s);
        QCOMPARE(teams.at(2), u"03 チームC"_s);
        QCOMPARE(teams.at(19), u"20 "_s);
        for (const QString &name : {u"ComboBox3"_s, u"ComboBox8"_s, u"ComboBox9"_s})
            QVERIFY2(f.combo(name)->currentText().isEmpty(), qPrintable(name));
        QVERIFY(f.number()->text().isEmpty());
        QVERIFY(f.child<QRadioButton>(u"RButton3"_s)->isChecked());
        QVERIFY(!f.page().editFlag());
        QVERIFY(f.dialogs.shown.isEmpty());
    }

    // The offered number is the lowest free code from 001 upward, not the one after the highest.
    // With 001 and 003 stored it is 002, and with only 999 stored it is 001.
    void newEntryOffersTheFirstFreeNumber_data()
    {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QString>("offered");
        QTest::newRow("none") << QStringList{} << u"001"_s;
        QTest::newRow("001 and 003") << QStringList{u"001"_s, u"003"_s} << u"002"_s;
        QTest::newRow("001 and 002") << QStringList{u"001"_s, u"002"_s} << u"003"_s;
        QTest::newRow("only 999") << QStringList{u"999"_s} << u"001"_s;
    }
    void newEntryOffersTheFirstFreeNumber()
    {
        QFETCH(QStringList, stored);
        QFETCH(QString, offered);
        Fixture f;
        for (const QString &code : stored)
            QVERIFY(f.store(code, u"題"_s + code));
        f.start();
        // A typed title and text are put in before switching to a new entry, to show that the
        // switch clears them.
        f.type(u"ComboBox3"_s, u"前の題"_s);
        f.text()->setPlainText(u"前の本文"_s);
        f.newEntry();
        QCOMPARE(f.number()->text(), offered);
        QVERIFY(f.combo(u"ComboBox3"_s)->currentText().isEmpty());
        QVERIFY(f.text()->toPlainText().isEmpty());
        QVERIFY(f.page().editFlag());
    }

    // Stores all 999 three-digit codes, so no free number exists. The number stays empty and no
    // dialog is shown.
    void newEntryWithAllNumbersTakenLeavesTheNumberEmpty()
    {
        Fixture f;
        for (int n = 1; n <= 999; ++n)
            QVERIFY(f.store(QString::number(n).rightJustified(3, u'0'), u"題"_s));
        f.start();
        f.newEntry();
        QVERIFY(f.number()->text().isEmpty());
        QVERIFY(f.dialogs.shown.isEmpty());
    }

    // Both a group and a team is refused with the notice kind and its own wording, even when the
    // team is only typed text like "x". Every other refusal uses the message kind, starts with
    // 保存出来ません, and names each missing part. The blank-text row uses a space, a line break and a
    // full-width space. The "nothing" row joins title and text into one sentence and puts the
    // choose line last.
    void refusedSaves_data()
    {
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("team");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        // Each refusal keeps its text and goes on to say what to fill in or choose.
        const QString refused = u"保存出来ません。\n"_s;
        const QString both =
            u"チームとグループ両方を保存する事は出来ません！！\n"
            "「▼関連付[ｸﾞﾙｰﾌﾟ]」か「▼関連付[ﾁｰﾑ]」のどちらかを空にしてから「保存」を押してください。"_s;
        const QString choose = u"「▼関連付[ｸﾞﾙｰﾌﾟ]」か「▼関連付[ﾁｰﾑ]」で、このメッセージを送る相手を選んでください。"_s;
        QTest::newRow("group and team") << u"07 営業"_s << u"03 チームC"_s << u"題"_s << u"本文"_s << u"notice"_s
                                        << both;
        QTest::newRow("group and typed team") << u"07 営業"_s << u"x"_s << u"題"_s << u"本文"_s << u"notice"_s << both;
        QTest::newRow("neither") << QString() << QString() << u"題"_s << u"本文"_s << u"message"_s << refused + choose;
        QTest::newRow("no title") << u"07 営業"_s << QString() << QString() << u"本文"_s << u"message"_s
                                  << refused + u"「タイトル」を入力してください。"_s;
        QTest::newRow("blank text") << QString() << u"03 チームC"_s << u"題"_s << u" \n　"_s << u"message"_s
                                    << refused + u"本文を入力してください。"_s;
        QTest::newRow("nothing") << QString() << QString() << QString() << QString() << u"message"_s
                                 << refused + u"「タイトル」と本文を入力してください。\n"_s + choose;
    }
    // A new entry is started first so the page is editable, and only the filled fields decide the
    // refusal.
    void refusedSaves()
    {
        QFETCH(QString, group);
        QFETCH(QString, team);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(QString, kind);
        QFETCH(QString, message);
        Fixture f;
        f.start();
        f.newEntry();
        f.type(u"ComboBox8"_s, group);
        f.type(u"ComboBox9"_s, team);
        f.type(u"ComboBox3"_s, title);
        f.text()->setPlainText(text);
        f.save();
        QCOMPARE(f.dialogs.texts(), QStringList{message});
        QCOMPARE(f.dialogs.shown.first().kind, kind);
        // A refused save stores no row at all.
        QVERIFY(f.storedCodes().isEmpty());
        QCOMPARE(f.text()->toPlainText(), text); // what was typed stays
    }

    // Saves a group content through the page, then loads it again from the list.
    void aGroupContentIsStoredByNumberAndShownAgain()
    {
        Fixture f;
        f.start();
        f.newEntry();
        f.choose(u"ComboBox8"_s, u"07"_s);
        // The title carries a space at each end; the store and the list keep them, the title combo
        // does not.
        f.type(u"ComboBox3"_s, u" 新製品のご案内 "_s);
        f.text()->setPlainText(u"各位\n新製品のご案内です。"_s);
        f.save();
        QCOMPARE(f.dialogs.texts(u"message"_s), QStringList{u"保存しました！！"_s});
        QCOMPARE(f.dialogs.shown.first().type, Dialogs::Type::Information);
        const std::optional<ContentRecord> stored = MessageStore(f.data).contentByCode(u"001"_s);
        QVERIFY(stored);
        QCOMPARE(stored->kanren1, u"07"_s);
        QCOMPARE(stored->kanren2, QString());
        QCOMPARE(stored->taitol, u" 新製品のご案内 "_s);
        QCOMPARE(stored->memo1, u"各位\n新製品のご案内です。"_s);
        // ListBox9 joins code and title with one space, so the title's leading space makes two.
        QCOMPARE(f.lines(u"ListBox9"_s), QStringList{u"001  新製品のご案内 "_s});
        QCOMPARE(f.combo(u"ComboBox3"_s)->currentText(), u"新製品のご案内"_s);
        // After a successful save the page is back on RButton3.
        QVERIFY(f.child<QRadioButton>(u"RButton3"_s)->isChecked());

        f.start();
        QVERIFY(f.clickLine(u"ListBox9"_s, u"001"_s));
        QCOMPARE(f.number()->text(), u"001"_s);
        QCOMPARE(f.combo(u"ComboBox8"_s)->currentText(), u"07 営業"_s);
        QCOMPARE(f.combo(u"ComboBox9"_s)->currentText(), QString());
        QCOMPARE(f.text()->toPlainText(), u"各位\n新製品のご案内です。"_s);
        QCOMPARE(f.text()->textCursor().position(), 0);
    }

    // The merge fields go where the caret is, in the text or the title, and are stored as written; the
    // note under the text says what the bulk runs do with its first line.
    void mergeFieldsAreInsertedAndStored()
    {
        Fixture f;
        f.start();
        // Makes the page the active window so setFocus on the title takes effect before a field is
        // picked.
        f.page().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f.page()));
        auto *note = f.child<QLabel>(u"lblFirstLine"_s);
        f.newEntry();
        f.choose(u"ComboBox8"_s, u"07"_s);
        f.type(u"ComboBox3"_s, u"ご案内"_s);
        f.text()->setPlainText(u"いつもお世話になっております。\n"_s);
        // With ordinary text, the note quotes the current first line and says it is not sent.
        QVERIFY2(note->text().contains(u"今の1行目「いつもお世話になっております。」は送られません。"_s),
                 qPrintable(note->text()));
        // btnAddressLine puts the line {会社名} {担当者}{敬称} in front of the text. After that the note
        // says the text is sent as written.
        f.click(u"btnAddressLine"_s);
        QCOMPARE(f.text()->toPlainText(), u"{会社名} {担当者}{敬称}\nいつもお世話になっております。\n"_s);
        QVERIFY2(note->text().contains(u"書いたとおりに送ります"_s), qPrintable(note->text()));
        QTextCursor cursor = f.text()->textCursor();
        cursor.movePosition(QTextCursor::End);
        f.text()->setTextCursor(cursor);
        // With the caret moved to the end of the text, {部署} goes there. The field combo is then
        // back at index 0.
        f.choose(u"cmbMergeField"_s, u"{部署}"_s);
        QCOMPARE(f.combo(u"cmbMergeField"_s)->currentIndex(), 0);
        QLineEdit *title = f.combo(u"ComboBox3"_s)->lineEdit();
        // Focusing the title's line edit with its caret at the end sends the next field into the
        // title, giving ご案内{会社名}.
        title->setFocus();
        title->end(false);
        f.choose(u"cmbMergeField"_s, u"{会社名}"_s);
        f.save();
        const std::optional<ContentRecord> stored = MessageStore(f.data).contentByCode(u"001"_s);
        QVERIFY(stored);
        QCOMPARE(stored->memo1, u"{会社名} {担当者}{敬称}\nいつもお世話になっております。\n{部署}"_s);
        QCOMPARE(stored->taitol, u"ご案内{会社名}"_s);
    }

    // A disabled text takes no field.
    void aDisabledTextTakesNoField()
    {
        Fixture f;
        f.start();
        QVERIFY(!f.text()->isEnabled());
        f.choose(u"cmbMergeField"_s, u"{会社名}"_s);
        f.click(u"btnAddressLine"_s);
        QCOMPARE(f.text()->toPlainText(), QString());
    }

    // The team combo shows the bare stored number 03, not "03 チームC". Saving keeps 03 in kanren2
    // with an empty kanren1, and overwrites code 001 instead of adding a row.
    void aTeamContentStoresTheBareNumber()
    {
        Fixture f;
        QVERIFY(f.store(u"001"_s, u"題"_s, QString(), u"03"_s));
        f.start();
        QVERIFY(f.clickLine(u"ListBox9"_s, u"001"_s));
        QCOMPARE(f.combo(u"ComboBox9"_s)->currentText(), u"03"_s);
        f.text()->setPlainText(u"書き換え"_s);
        f.save();
        QCOMPARE(f.dialogs.texts(), QStringList{u"保存しました！！"_s});
        const std::optional<ContentRecord> stored = MessageStore(f.data).contentByCode(u"001"_s);
        QCOMPARE(stored->kanren2, u"03"_s);
        QCOMPARE(stored->kanren1, QString());
        QCOMPARE(stored->memo1, u"書き換え"_s);
        QCOMPARE(f.storedCodes(), QStringList{u"001"_s});
    }

    void aTitleLoadedContentIsSavedOnlyOnceTheTextIsEnabled_data()
    {
        QTest::addColumn<QString>("enable");
        QTest::newRow("stored-contents list") << u"list"_s;
        QTest::newRow("new entry") << u"new"_s;
    }
    // Picking title 御礼 in ComboBox3 loads content 004 for viewing only, with editFlag off, and
    // saving then is refused with its own message. Clicking the list line, or filling in a new
    // entry, turns editFlag on so the save goes through.
    void aTitleLoadedContentIsSavedOnlyOnceTheTextIsEnabled()
    {
        QFETCH(QString, enable);
        Fixture f;
        QVERIFY(f.store(u"001"_s, u"ご案内"_s, u"07"_s));
        QVERIFY(f.store(u"004"_s, u"御礼"_s, u"01"_s, QString(), u"いつも\nありがとう"_s));
        f.start();
        f.choose(u"ComboBox3"_s, u"御礼"_s);
        QCOMPARE(f.number()->text(), u"004"_s);
        QCOMPARE(f.combo(u"ComboBox8"_s)->currentText(), u"01 本社"_s);
        QCOMPARE(f.text()->toPlainText(), u"いつも\nありがとう"_s);
        QVERIFY(!f.page().editFlag());
        f.save();
        QCOMPARE(f.dialogs.texts(),
                 QStringList{u"保存出来ません。\n表示しているだけの本文は保存できません。「登録リスト」でメッセージを"
                             "クリックするか、「新規登録」を選んでから保存してください。"_s});

        if (enable == u"list"_s) {
            QVERIFY(f.clickLine(u"ListBox9"_s, u"004"_s));
        } else {
            f.newEntry();
            // Codes 001 and 004 are taken, so the new entry is offered 002.
            QCOMPARE(f.number()->text(), u"002"_s);
            f.choose(u"ComboBox8"_s, u"01"_s);
            f.type(u"ComboBox3"_s, u"御礼"_s);
            f.text()->setPlainText(u"いつも\nありがとう"_s);
        }
        QVERIFY(f.page().editFlag());
        f.save();
        QCOMPARE(f.dialogs.texts().last(), u"保存しました！！"_s);
    }

    // Clicking a template line turns editFlag off in either mode. In new-entry mode the offered
    // number 001 stays; with RButton3 checked, the template's number, title and text fill the
    // entry.
    void aTemplateClickShowsItAndTurnsTheEditFlagOff()
    {
        Fixture f;
        QVERIFY(MessageStore(f.data)
                    .insertTemplate({u"0002"_s, u"1"_s, u"01"_s, u"社外案内"_s, u"ご案内"_s, u"拝啓\n敬具"_s})
                    .ok);
        f.start();
        f.newEntry();
        QVERIFY(f.page().editFlag());
        QVERIFY(f.clickLine(u"ListBox7"_s, u"0002"_s));
        QVERIFY(!f.page().editFlag());
        // Only "検索" shows the template.
        QCOMPARE(f.number()->text(), u"001"_s);

        f.child<QRadioButton>(u"RButton3"_s)->click();
        QVERIFY(f.clickLine(u"ListBox7"_s, u"0002"_s));
        QCOMPARE(f.number()->text(), u"0002"_s);
        QCOMPARE(f.combo(u"ComboBox3"_s)->currentText(), u"ご案内"_s);
        QCOMPARE(f.text()->toPlainText(), u"拝啓\n敬具"_s);
    }

    // A focus-out event sent straight to the number field, without moving real focus, is enough to
    // load content 003 into title, group and text.
    void leavingTheNumberLoadsItsContent()
    {
        Fixture f;
        QVERIFY(f.store(u"003"_s, u"題三"_s, u"07"_s));
        f.start();
        f.number()->setText(u"003"_s);
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QCoreApplication::sendEvent(f.number(), &out);
        QCOMPARE(f.combo(u"ComboBox3"_s)->currentText(), u"題三"_s);
        QCOMPARE(f.combo(u"ComboBox8"_s)->currentText(), u"07 営業"_s);
        QCOMPARE(f.text()->toPlainText(), u"各位\n本文"_s);
    }

    void deleteRemovesExactlyTheShownNumber_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::addColumn<QStringList>("left");
        QTest::newRow("yes") << true << QStringList{u"001"_s, u"003"_s};
        QTest::newRow("no") << false << QStringList{u"001"_s, u"002"_s, u"003"_s};
    }
    // Two contents share a title, and 002 is loaded from the list. After a yes only code 002 goes;
    // after a no all three stay and only the question was shown.
    void deleteRemovesExactlyTheShownNumber()
    {
        QFETCH(bool, yes);
        QFETCH(QStringList, left);
        Fixture f;
        QVERIFY(f.store(u"001"_s, u"同じ題"_s));
        QVERIFY(f.store(u"002"_s, u"同じ題"_s));
        QVERIFY(f.store(u"003"_s, u"三"_s));
        f.start();
        QVERIFY(f.clickLine(u"ListBox9"_s, u"002"_s));
        // The queued answer is consumed by the yes/no box that remove() raises.
        f.dialogs.answers.enqueue(yes);
        f.remove();
        QCOMPARE(f.dialogs.shown.first().kind, u"yesno"_s);
        QCOMPARE(f.dialogs.shown.first().text, u"削除しても宜しいですか？"_s);
        QCOMPARE(f.dialogs.shown.first().defaultButton, Dialogs::Default::Safe);
        QCOMPARE(f.storedCodes(), left);
        if (yes) {
            QCOMPARE(f.dialogs.texts(u"message"_s), QStringList{u"削除しました！！"_s});
            // After a yes, the list and the title combo are rebuilt without 002, and the entry
            // fields are emptied.
            QCOMPARE(f.lines(u"ListBox9"_s), (QStringList{u"001 同じ題"_s, u"003 三"_s}));
            QCOMPARE(f.items(f.combo(u"ComboBox3"_s)), (QStringList{u"同じ題"_s, u"三"_s}));
            QVERIFY(f.number()->text().isEmpty());
            QVERIFY(f.text()->toPlainText().isEmpty());
            QVERIFY(f.combo(u"ComboBox8"_s)->currentText().isEmpty());
        } else {
            QCOMPARE(f.dialogs.shown.size(), 1);
            QCOMPARE(f.number()->text(), u"002"_s);
        }
    }

    // With no number shown, delete shows no question and removes nothing.
    void deleteWithoutAShownContentAsksNothing()
    {
        Fixture f;
        QVERIFY(f.store(u"001"_s, u"題"_s));
        f.start();
        f.remove();
        QVERIFY(f.dialogs.shown.isEmpty());
        QCOMPARE(f.storedCodes(), QStringList{u"001"_s});
    }

    // The clear button empties only text and title. The number and the group "01 本社" from the
    // store default stay.
    void theClearButtonEmptiesTextAndTitle()
    {
        Fixture f;
        QVERIFY(f.store(u"001"_s, u"題"_s));
        f.start();
        QVERIFY(f.clickLine(u"ListBox9"_s, u"001"_s));
        f.click(u"ShineSpeedButton3"_s);
        QVERIFY(f.text()->toPlainText().isEmpty());
        QVERIFY(f.combo(u"ComboBox3"_s)->currentText().isEmpty());
        QCOMPARE(f.number()->text(), u"001"_s);
        QCOMPARE(f.combo(u"ComboBox8"_s)->currentText(), u"01 本社"_s);
    }

    void aFailedWriteShowsTheErrorBoxOnly()
    {
        Fixture f;
        // A trigger on the database file aborts every insert into NAIYO with the given message.
        f.runOnFile(u"CREATE TRIGGER refuse BEFORE INSERT ON NAIYO BEGIN SELECT RAISE(ABORT, 'disk is full'); END"_s);
        f.start();
        f.newEntry();
        f.choose(u"ComboBox8"_s, u"01"_s);
        f.type(u"ComboBox3"_s, u"題"_s);
        f.text()->setPlainText(u"本文"_s);
        f.save();
        // A failed write shows one error box carrying the database's message, no success message,
        // and the list stays empty.
        QCOMPARE(f.dialogs.shown.size(), 1);
        QCOMPARE(f.dialogs.shown.first().kind, u"error"_s);
        QVERIFY2(f.dialogs.shown.first().text.contains(u"disk is full"_s), qPrintable(f.dialogs.shown.first().text));
        QVERIFY(f.lines(u"ListBox9"_s).isEmpty());
    }

    // The table is dropped after the page is built but before entering, so the read on enter
    // fails. The guarded call's result is false, and exactly one error box names the table.
    void aFailedReadOnEnteringShowsTheErrorBox()
    {
        Fixture f;
        f.page();
        f.runOnFile(u"DROP TABLE NAIYO"_s);
        QVERIFY(!f.dialogs.guard([&] { f.page().enter(); }));
        QCOMPARE(f.dialogs.texts(u"error"_s).size(), 1);
        QVERIFY2(f.dialogs.texts(u"error"_s).first().contains(u"NAIYO"_s, Qt::CaseInsensitive),
                 qPrintable(f.dialogs.texts().first()));
    }

    // clearEntry empties number, title, group, team and text but leaves the stored-contents list
    // as it was.
    void clearEntryEmptiesTheFields()
    {
        Fixture f;
        QVERIFY(f.store(u"001"_s, u"題"_s, QString(), u"03"_s));
        f.start();
        QVERIFY(f.clickLine(u"ListBox9"_s, u"001"_s));
        f.page().clearEntry();
        QVERIFY(f.number()->text().isEmpty());
        QVERIFY(f.text()->toPlainText().isEmpty());
        for (const QString &name : {u"ComboBox3"_s, u"ComboBox8"_s, u"ComboBox9"_s})
            QVERIFY2(f.combo(name)->currentText().isEmpty(), qPrintable(name));
        QCOMPARE(f.lines(u"ListBox9"_s), QStringList{u"001 題"_s});
    }

    // 広告・宣伝 is stored with the content, shown again when it is loaded, and cleared for a new one.
    void theAdvertisingMarkIsStoredAndShownAgain()
    {
        Fixture f;
        QVERIFY(f.store(u"002"_s, u"御礼"_s));
        f.start();
        auto *mark = f.child<QCheckBox>(u"AdvertisingBox"_s);
        QVERIFY(!mark->isChecked());
        f.newEntry();
        f.choose(u"ComboBox8"_s, u"01"_s);
        f.type(u"ComboBox3"_s, u"春のセール"_s);
        f.text()->setPlainText(u"各位\nセールのご案内です。"_s);
        // Clicks 6 pixels from the left at half height, on the check box's indicator.
        QTest::mouseClick(mark, Qt::LeftButton, {}, QPoint(6, mark->height() / 2));
        QVERIFY(mark->isChecked());
        f.save();
        QVERIFY(MessageStore(f.data).contentByCode(u"001"_s)->advertising);
        QVERIFY(!MessageStore(f.data).contentByCode(u"002"_s)->advertising);

        // Entering again clears the mark. Loading 001 sets it and loading 002 clears it, and a new
        // entry clears it even right after 001 set it.
        f.start();
        QVERIFY(!mark->isChecked());
        QVERIFY(f.clickLine(u"ListBox9"_s, u"001"_s));
        QVERIFY(mark->isChecked());
        QVERIFY(f.clickLine(u"ListBox9"_s, u"002"_s));
        QVERIFY(!mark->isChecked());
        QVERIFY(f.clickLine(u"ListBox9"_s, u"001"_s));
        f.newEntry();
        QVERIFY(!mark->isChecked());
    }
};

QTEST_MAIN(TestContentsPage)
#include "tst_contentspage.moc"
