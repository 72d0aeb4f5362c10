/*
 * Drives TemplatesPage through real widget events on a MessagesFixture database, then checks both
 * the widgets and what MessageStore reads back. Fixture wraps the page's controls by object name.
 * Its store() seeds template rows straight through MessageStore, so a test can set up state before
 * start() enters the page. Most tests follow one order: seed rows, start(), pick a kind and
 * Radio4, fill the fields, then save() or remove(). They finish by comparing the dialogs the
 * fixture recorded with the rows now stored.
 */
#include "MessageStore.h"
#include "MessagesFixture.h"
#include "TemplatesPage.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

// Every helper finds its control only by object name through the base fixture's child(), so
// renaming a control in the page breaks these lookups.
struct Fixture : MessagesFixture<TemplatesPage>
{
    // start() may be called more than once; enteringListsTheContentTemplates relies on a second
    // enter() keeping the list the user chose.
    void start() { page().enter(); }
    QLineEdit *code() { return child<QLineEdit>(u"Edit8"_s); }
    QCheckBox *internal() { return child<QCheckBox>(u"CheckBox3"_s); }
    QPlainTextEdit *memo(const QString &name) { return child<QPlainTextEdit>(name); }
    // click() sends a real left mouse click to the widget's centre, whereas radio() calls
    // QRadioButton::click(), which checks the button and emits its signals without any mouse
    // event.
    void click(const QString &name) { QTest::mouseClick(child<QWidget>(name), Qt::LeftButton); }
    void radio(const QString &name) { child<QRadioButton>(name)->click(); }
    void save() { click(u"AdvGlassButton18"_s); }
    void remove() { click(u"AdvGlassButton17"_s); }
    // A new content template filled in and saved.
    void saveContent(const QString &category, const QString &name, const QString &text, bool internalChecked)
    {
        // Radio4 clears the form and offers a code (see newEntryNumbersByKind), so the fields must
        // be filled after it, not before.
        radio(u"Radio1"_s);
        radio(u"Radio4"_s);
        // The category is typed with trailing text, as in "05回答"; the tests expect only "05" to be
        // stored and listed.
        combo(u"ComboBox6"_s)->setEditText(category);
        combo(u"ComboBox4"_s)->setEditText(name);
        child<QLineEdit>(u"Edit9"_s)->setText(u"件名 "_s + name);
        memo(u"Memo4"_s)->setPlainText(text);
        internal()->setChecked(internalChecked);
        save();
    }
    // Seeds a row without the page: the record gets name "名"+code and text "文"+code, so its list
    // line reads e.g. "0001 名0001". Returns the store's ok flag.
    bool store(const QString &code, const QString &key, const QString &ku = u"01"_s)
    {
        return MessageStore(data).insertTemplate({code, key, ku, u"名"_s + code, u"件"_s, u"文"_s + code}).ok;
    }
    // Counts content templates plus kind "2" rows (those saved under Radio2), so one save of
    // either kind raises the total by exactly one.
    int rowCount()
    {
        return int(MessageStore(data).contentTemplates().size() + MessageStore(data).templatesOfKind(u"2"_s).size());
    }
};

class TestTemplatesPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { prepareApplication(*qobject_cast<QApplication *>(QCoreApplication::instance())); }

    void atStartNoKindIsChosenAndTheBoxSaysExternal()
    {
        Fixture f;
        f.start();
        // Until a kind radio is chosen the page reports TemplateKind::None;
        // anIncompleteSaveDoesNothing shows that a save is then refused.
        QCOMPARE(f.page().kind(), TemplateKind::None);
        QVERIFY(!f.internal()->isChecked());
        QCOMPARE(f.internal()->text(), u"社外"_s);
        // The check box caption follows its state: 社外 when unchecked, 社内 when checked.
        f.internal()->click();
        QCOMPARE(f.internal()->text(), u"社内"_s);
    }

    // Entering shows the content templates at once; a later entry keeps the list the user chose and
    // shows what was stored meanwhile.
    void enteringListsTheContentTemplates()
    {
        Fixture f;
        // Keys "0" and "1" both appear in the RadioButton4 list; the key "2" row appears only
        // under RadioButton5.
        QVERIFY(f.store(u"0001"_s, u"0"_s));
        QVERIFY(f.store(u"0002"_s, u"1"_s));
        QVERIFY(f.store(u"1001"_s, u"2"_s));
        f.start();
        QVERIFY(f.child<QRadioButton>(u"RadioButton4"_s)->isChecked());
        QCOMPARE(f.page().lines(), (QStringList{u"0001 名0001"_s, u"0002 名0002"_s}));
        // Switching to RadioButton5 before storing 1002 checks two things: a later enter() keeps
        // that choice, and it re-reads the store.
        f.radio(u"RadioButton5"_s);
        QVERIFY(f.store(u"1002"_s, u"2"_s));
        f.start();
        QVERIFY(f.child<QRadioButton>(u"RadioButton5"_s)->isChecked());
        QCOMPARE(f.page().lines(), (QStringList{u"1001 名1001"_s, u"1002 名1002"_s}));
    }

    void newEntryNumbersByKind_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("offered");
        // With 0001 and 0002 stored, a content entry is offered the next content code, 0003. With
        // no signature stored, a signature entry starts at 1001, and with no kind chosen the test
        // also expects 1001.
        QTest::newRow("内容") << u"Radio1"_s << u"0003"_s;
        QTest::newRow("署名") << u"Radio2"_s << u"1001"_s;
        QTest::newRow("neither") << QString() << u"1001"_s;
    }
    void newEntryNumbersByKind()
    {
        QFETCH(QString, kind);
        QFETCH(QString, offered);
        Fixture f;
        QVERIFY(f.store(u"0001"_s, u"0"_s));
        QVERIFY(f.store(u"0002"_s, u"1"_s));
        f.start();
        if (!kind.isEmpty())
            f.radio(kind);
        // The fields are filled before Radio4 so the test can see Radio4 clear the name and both
        // memos.
        f.combo(u"ComboBox4"_s)->setEditText(u"前の名前"_s);
        f.memo(u"Memo4"_s)->setPlainText(u"前"_s);
        f.memo(u"Memo5"_s)->setPlainText(u"前"_s);
        f.radio(u"Radio4"_s);
        QCOMPARE(f.code()->text(), offered);
        QVERIFY(f.combo(u"ComboBox4"_s)->currentText().isEmpty());
        QVERIFY(f.memo(u"Memo4"_s)->toPlainText().isEmpty());
        QVERIFY(f.memo(u"Memo5"_s)->toPlainText().isEmpty());
    }

    void aNewContentTemplateStoresItsKindAndShowsItAgain_data()
    {
        QTest::addColumn<bool>("checked");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("caption");
        // Checked saves key "0" and unchecked saves key "1"; reloading the row must restore both
        // the box and its caption.
        QTest::newRow("社内") << true << u"0"_s << u"社内"_s;
        QTest::newRow("社外") << false << u"1"_s << u"社外"_s;
    }
    void aNewContentTemplateStoresItsKindAndShowsItAgain()
    {
        QFETCH(bool, checked);
        QFETCH(QString, key);
        QFETCH(QString, caption);
        Fixture f;
        f.start();
        f.saveContent(u"05回答"_s, u"回答の文例"_s, u"拝啓\n敬具"_s, checked);
        QCOMPARE(f.dialogs.texts(u"notice"_s), QStringList{u"保存しました！！"_s});
        QCOMPARE(f.dialogs.shown.size(), 1);
        // After a successful save the page is expected to have switched to Radio3.
        QVERIFY(f.child<QRadioButton>(u"Radio3"_s)->isChecked());
        const std::optional<TemplateRecord> stored = MessageStore(f.data).templateByCode(u"0001"_s);
        QVERIFY(stored);
        QCOMPARE(stored->key, key);
        QCOMPARE(stored->ku, u"05"_s);
        QCOMPARE(stored->naiyo, u"回答の文例"_s);
        QCOMPARE(stored->submemo, u"件名 回答の文例"_s);
        QCOMPARE(stored->memo, u"拝啓\n敬具"_s);

        // The box and Memo4 are changed first, so the later checks prove that clickLine reloaded
        // them from the store rather than leaving the old widget state.
        f.internal()->setChecked(!checked);
        f.memo(u"Memo4"_s)->clear();
        f.radio(u"RadioButton4"_s);
        QCOMPARE(f.page().lines(), QStringList{u"0001 回答の文例"_s});
        QVERIFY(f.clickLine(u"ListBox5"_s, u"0001"_s));
        QCOMPARE(f.code()->text(), u"0001"_s);
        QCOMPARE(f.internal()->isChecked(), checked);
        QCOMPARE(f.internal()->text(), caption);
        QCOMPARE(f.combo(u"ComboBox4"_s)->currentText(), u"回答の文例"_s);
        QCOMPARE(f.combo(u"ComboBox6"_s)->currentText(), u"05"_s);
        QCOMPARE(f.memo(u"Memo4"_s)->toPlainText(), u"拝啓\n敬具"_s);
    }

    void aSecondSaveKeepsTheKind()
    {
        Fixture f;
        f.start();
        f.saveContent(u"01"_s, u"通知"_s, u"一回目"_s, true);
        // With Radio3 now on, this second save must update row 0001 instead of adding a row:
        // rowCount stays 1 and the key stays "0" although the box was unchecked. The kind is
        // therefore fixed when the row is first saved.
        f.internal()->setChecked(false);
        f.combo(u"ComboBox4"_s)->setEditText(u"通知（改）"_s);
        f.memo(u"Memo4"_s)->setPlainText(u"二回目"_s);
        f.save();
        QCOMPARE(f.dialogs.texts(), (QStringList{u"保存しました！！"_s, u"保存しました！！"_s}));
        QCOMPARE(f.rowCount(), 1);
        const std::optional<TemplateRecord> stored = MessageStore(f.data).templateByCode(u"0001"_s);
        QCOMPARE(stored->key, u"0"_s);
        QCOMPARE(stored->naiyo, u"通知（改）"_s);
        QCOMPARE(stored->memo, u"二回目"_s);
    }

    void aSignatureTemplateIsListedUnderSignatures()
    {
        Fixture f;
        QVERIFY(f.store(u"0001"_s, u"0"_s));
        f.start();
        f.radio(u"Radio2"_s);
        f.radio(u"Radio4"_s);
        QCOMPARE(f.code()->text(), u"1001"_s);
        // Category "99" is typed, yet the signature is expected to be stored with key "2" and an
        // empty category.
        f.combo(u"ComboBox6"_s)->setEditText(u"99"_s);
        f.combo(u"ComboBox4"_s)->setEditText(u"営業部の署名"_s);
        f.memo(u"Memo5"_s)->setPlainText(u"山田太郎\n03-1234-5678"_s);
        f.save();
        QCOMPARE(f.dialogs.texts(u"notice"_s), QStringList{u"保存しました！！"_s});
        const std::optional<TemplateRecord> stored = MessageStore(f.data).templateByCode(u"1001"_s);
        QCOMPARE(stored->key, u"2"_s);
        QCOMPARE(stored->ku, QString());
        QCOMPARE(stored->memo, u"山田太郎\n03-1234-5678"_s);

        f.radio(u"RadioButton5"_s);
        QCOMPARE(f.page().lines(), QStringList{u"1001 営業部の署名"_s});
        // Memo5 is cleared first so the restored text proves a reload; the signature row leaves
        // the box unchecked.
        f.memo(u"Memo5"_s)->clear();
        QVERIFY(f.clickLine(u"ListBox5"_s, u"1001"_s));
        QCOMPARE(f.memo(u"Memo5"_s)->toPlainText(), u"山田太郎\n03-1234-5678"_s);
        QVERIFY(!f.internal()->isChecked());
        // Back on RadioButton4 only the seeded content row shows, so signatures stay out of the
        // content list.
        f.radio(u"RadioButton4"_s);
        QCOMPARE(f.page().lines(), QStringList{u"0001 名0001"_s});
    }

    void anIncompleteSaveDoesNothing_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("signature");
        // Each row leaves out one field its kind needs, or chooses no kind at all. Rows also fill
        // fields the kind ignores (Memo5 for content, Memo4 for signature) to show that those
        // don't count.
        QTest::newRow("no kind") << QString() << u"01"_s << u"名"_s << u"文"_s << u"文"_s;
        QTest::newRow("content without category") << u"Radio1"_s << QString() << u"名"_s << u"文"_s << QString();
        QTest::newRow("content without name") << u"Radio1"_s << u"01"_s << QString() << u"文"_s << QString();
        QTest::newRow("content without text") << u"Radio1"_s << u"01"_s << u"名"_s << QString() << u"文"_s;
        QTest::newRow("signature without name") << u"Radio2"_s << u"01"_s << QString() << u"文"_s << u"文"_s;
        QTest::newRow("signature without text") << u"Radio2"_s << u"01"_s << u"名"_s << u"文"_s << QString();
    }
    void anIncompleteSaveDoesNothing()
    {
        QFETCH(QString, kind);
        QFETCH(QString, category);
        QFETCH(QString, name);
        QFETCH(QString, content);
        QFETCH(QString, signature);
        Fixture f;
        f.start();
        if (!kind.isEmpty())
            f.radio(kind);
        // The code is typed by hand because Radio4, which would offer one, is never clicked here.
        f.code()->setText(u"0001"_s);
        f.combo(u"ComboBox6"_s)->setEditText(category);
        f.combo(u"ComboBox4"_s)->setEditText(name);
        f.memo(u"Memo4"_s)->setPlainText(content);
        f.memo(u"Memo5"_s)->setPlainText(signature);
        f.save();
        // Expected: no dialog at all, neither a notice nor an error, and nothing stored.
        QVERIFY(f.dialogs.shown.isEmpty());
        QCOMPARE(f.rowCount(), 0);
    }

    void aFailedWriteShowsTheErrorBoxAndNoSuccess_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<bool>("existing");
        // The "new" row makes the INSERT fail on an empty table. The "existing" row seeds 0001
        // first, so saving the same code becomes an UPDATE, which the trigger refuses.
        QTest::newRow("new") << u"INSERT"_s << false;
        QTest::newRow("existing") << u"UPDATE"_s << true;
    }
    void aFailedWriteShowsTheErrorBoxAndNoSuccess()
    {
        QFETCH(QString, trigger);
        QFETCH(bool, existing);
        Fixture f;
        if (existing)
            QVERIFY(f.store(u"0001"_s, u"0"_s));
        // A trigger that aborts every such write to TEMPLATE with the message "disk is full", so
        // the store reports a failure and the page has to show it.
        f.runOnFile(u"CREATE TRIGGER refuse BEFORE "_s + trigger +
                    u" ON TEMPLATE BEGIN SELECT RAISE(ABORT, 'disk is full'); END"_s);
        f.start();
        f.radio(u"Radio1"_s);
        f.code()->setText(u"0001"_s);
        f.combo(u"ComboBox6"_s)->setEditText(u"01"_s);
        f.combo(u"ComboBox4"_s)->setEditText(u"名"_s);
        f.memo(u"Memo4"_s)->setPlainText(u"新しい文"_s);
        f.save();
        QCOMPARE(f.dialogs.shown.size(), 1);
        QCOMPARE(f.dialogs.shown.first().kind, u"error"_s);
        QVERIFY2(f.dialogs.shown.first().text.contains(u"disk is full"_s), qPrintable(f.dialogs.texts().first()));
        // The aborted write leaves the table as it was: one seeded row or none.
        QCOMPARE(f.rowCount(), existing ? 1 : 0);
    }

    void deleteRemovesTheShownTemplate_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("yes") << true;
        QTest::newRow("no") << false;
    }
    void deleteRemovesTheShownTemplate()
    {
        QFETCH(bool, yes);
        Fixture f;
        // Two rows in categories 01 and 02, so deleting 0002 should leave ComboBox11 holding only
        // 01.
        QVERIFY(f.store(u"0001"_s, u"0"_s, u"01"_s));
        QVERIFY(f.store(u"0002"_s, u"1"_s, u"02"_s));
        f.start();
        f.radio(u"RadioButton4"_s);
        QVERIFY(f.clickLine(u"ListBox5"_s, u"0002"_s));
        // The scripted dialogs answer the coming yes/no question with this value.
        f.dialogs.answers.enqueue(yes);
        f.remove();
        QCOMPARE(f.dialogs.shown.first().text, u"削除しても宜しいですか？"_s);
        QCOMPARE(f.dialogs.shown.first().kind, u"yesno"_s);
        QCOMPARE(f.dialogs.shown.first().defaultButton, Dialogs::Default::Safe);
        // On No nothing is deleted or cleared: one dialog only, both rows kept, and the shown code
        // still 0002.
        if (!yes) {
            QCOMPARE(f.dialogs.shown.size(), 1);
            QCOMPARE(f.rowCount(), 2);
            QCOMPARE(f.code()->text(), u"0002"_s);
            return;
        }
        QCOMPARE(f.dialogs.texts(u"notice"_s), QStringList{u"削除しました！！"_s});
        QVERIFY(!MessageStore(f.data).templateByCode(u"0002"_s));
        QVERIFY(MessageStore(f.data).templateByCode(u"0001"_s));
        QCOMPARE(f.page().lines(), QStringList{u"0001 名0001"_s});
        // After a confirmed delete the code, name, Edit9 and Memo4 fields are emptied.
        QVERIFY(f.code()->text().isEmpty());
        QVERIFY(f.combo(u"ComboBox4"_s)->currentText().isEmpty());
        QVERIFY(f.child<QLineEdit>(u"Edit9"_s)->text().isEmpty());
        QVERIFY(f.memo(u"Memo4"_s)->toPlainText().isEmpty());
        QCOMPARE(f.items(f.combo(u"ComboBox11"_s)), QStringList{u"01"_s});
    }

    void theCategoryListsHoldTheStoredCategories()
    {
        Fixture f;
        // Seeds categories 03, 01 and 03, plus a kind "2" row with none. Both lists are expected
        // sorted, without duplicates and without the empty category.
        QVERIFY(f.store(u"0001"_s, u"0"_s, u"03"_s));
        QVERIFY(f.store(u"0002"_s, u"1"_s, u"01"_s));
        QVERIFY(f.store(u"0003"_s, u"1"_s, u"03"_s));
        QVERIFY(f.store(u"1001"_s, u"2"_s, QString()));
        f.start();
        QCOMPARE(f.items(f.combo(u"ComboBox6"_s)), (QStringList{u"01"_s, u"03"_s}));
        QCOMPARE(f.items(f.combo(u"ComboBox11"_s)), (QStringList{u"01"_s, u"03"_s}));
        QVERIFY(f.combo(u"ComboBox11"_s)->currentText().isEmpty());

        // Choosing 03 narrows the list to the two content rows in that category.
        f.choose(u"ComboBox11"_s, u"03"_s);
        QCOMPARE(f.page().lines(), (QStringList{u"0001 名0001"_s, u"0003 名0003"_s}));

        // Saving content in the new category 02 adds it to both lists in sorted order. The new row
        // gets 0004, the content code after 0003, since 1001 is a signature code.
        f.saveContent(u"02報告"_s, u"報告"_s, u"本文"_s, false);
        QCOMPARE(f.items(f.combo(u"ComboBox6"_s)), (QStringList{u"01"_s, u"02"_s, u"03"_s}));
        QCOMPARE(f.items(f.combo(u"ComboBox11"_s)), (QStringList{u"01"_s, u"02"_s, u"03"_s}));
        f.choose(u"ComboBox11"_s, u"02"_s);
        QCOMPARE(f.page().lines(), QStringList{u"0004 報告"_s});
    }
};

QTEST_MAIN(TestTemplatesPage)
#include "tst_templatespage.moc"
