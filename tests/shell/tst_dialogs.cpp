/*
 * Drives the application's real message boxes, input dialog, status list, Enter-key filter,
 * accessible buttons and version gradient. Modal boxes block the calling slot, so each test queues
 * a zero-delay timer that finds the active modal widget, records what it shows and answers by
 * click or key. initTestCase prepares the application once, and the Japanese button texts depend
 * on that.
 */
#include "Application.h"
#include "Dialogs.h"
#include "EnterKeyFilter.h"
#include "StatusList.h"
#include "VersionBox.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QInputDialog>
#include <QRadioButton>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

// The real boxes: captions, button texts, placement and answers.
class TestDialogs : public QObject
{
    Q_OBJECT

    struct Seen
    {
        // What inspect read from the box before answering it.
        QString title;
        QStringList buttons;
        QPoint position;
        QSize size;
    };

    // Looks at the box that `show` opens and presses the button with `press` as its text.
    template <typename Show> Seen inspect(const QString &press, Show &&show)
    {
        Seen seen;
        // The zero-delay timer fires inside the modal event loop that show() enters, which is why
        // it is queued before show(). The lambda captures seen by reference, and seen outlives it
        // because show() returns only after the box closes.
        QTimer::singleShot(0, this, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            QVERIFY(box);
            seen.title = box->windowTitle();
            seen.position = box->pos();
            seen.size = box->size();
            for (QAbstractButton *button : box->buttons())
                seen.buttons << button->text();
            // Every button's text is recorded first in the loop above. Clicking happens only in
            // this second pass, so the list is complete before the box closes.
            for (QAbstractButton *button : box->buttons()) {
                if (button->text() == press)
                    button->click();
            }
        });
        show();
        return seen;
    }

private slots:
    // Run once on the QApplication instance created by QTEST_MAIN, before any box is built.
    void initTestCase() { prepareApplication(*qobject_cast<QApplication *>(QCoreApplication::instance())); }

    // After preparation, Qt's own standard button texts are expected in Japanese.
    void qtTextsAreJapanese()
    {
        QDialogButtonBox box(QDialogButtonBox::Cancel | QDialogButtonBox::Yes);
        QCOMPARE(box.button(QDialogButtonBox::Cancel)->text(), u"キャンセル"_s);
    }

    void messageBoxIsCentredOnTheWindow()
    {
        QWidget owner;
        owner.setGeometry(300, 200, 600, 400);
        owner.show();
        WidgetDialogs dialogs;
        dialogs.setOwner(&owner);
        Dialogs::Answer answer = Dialogs::Answer::Cancel;
        const Seen seen = inspect(u"OK"_s, [&] { answer = dialogs.MessageDlg(u"保存しました！！"_s, Dialogs::Type::Information); });
        QCOMPARE(answer, Dialogs::Answer::Ok);
        QCOMPARE(seen.title, u"情報"_s);
        QCOMPARE(seen.buttons, QStringList{u"OK"_s});
        // Centring uses the owner's frame geometry, window decorations included. For a 600-wide
        // frame and a 200-wide box, the expected left is the frame's left plus 200.
        const QRect frame = owner.frameGeometry();
        QCOMPARE(seen.position, QPoint(frame.left() + (frame.width() - seen.size.width()) / 2,
                                       frame.top() + (frame.height() - seen.size.height()) / 2));
    }

    void questionProceedsOnlyOnOk()
    {
        WidgetDialogs dialogs;
        bool confirmed = true;
        const Seen seen = inspect(u"キャンセル"_s, [&] { confirmed = dialogs.confirm(u"削除しますか？"_s); });
        QVERIFY(!confirmed);
        QCOMPARE(seen.title, u"確認"_s);
        QCOMPARE(seen.buttons, (QStringList{u"OK"_s, u"キャンセル"_s}));
    }

    // No owner is set: notice is expected at (200, 300) and askYesNo at (100, 200).
    void noticeAndYesNoStandAtFixedPlaces()
    {
        WidgetDialogs dialogs;
        QCOMPARE(inspect(u"OK"_s, [&] { dialogs.notice(u"削除しました！！"_s); }).position, QPoint(200, 300));
        bool yes = false;
        const Seen seen = inspect(u"はい(&Y)"_s, [&] { yes = dialogs.askYesNo(u"宜しいですか？"_s); });
        QVERIFY(yes);
        QCOMPARE(seen.position, QPoint(100, 200));
        QCOMPARE(seen.buttons, (QStringList{u"はい(&Y)"_s, u"いいえ(&N)"_s}));
        const Seen closed = inspect(u"いいえ(&N)"_s, [&] { yes = dialogs.askYesNo(u"宜しいですか？"_s); });
        QVERIFY(!yes);
        QCOMPARE(closed.title, u"確認"_s);
    }

    // Enter on a question presses its default button: the safe one before anything destructive.
    void enterPressesTheDefaultButton_data()
    {
        QTest::addColumn<bool>("yesNo");
        QTest::addColumn<bool>("safe");
        QTest::addColumn<bool>("proceeds");
        QTest::newRow("yes/no, proceed") << true << false << true;
        QTest::newRow("yes/no, safe") << true << true << false;
        QTest::newRow("ok/cancel, proceed") << false << false << true;
        QTest::newRow("ok/cancel, safe") << false << true << false;
    }
    void enterPressesTheDefaultButton()
    {
        QFETCH(bool, yesNo);
        QFETCH(bool, safe);
        QFETCH(bool, proceeds);
        WidgetDialogs dialogs;
        const auto defaultButton = safe ? Dialogs::Default::Safe : Dialogs::Default::Proceed;
        // Return is sent to the modal box, so the button made default by defaultButton answers.
        // Safe yields false and Proceed yields true, for both kinds of question.
        QTimer::singleShot(0, this, [] {
            QWidget *box = QApplication::activeModalWidget();
            QVERIFY(box);
            QTest::keyClick(box, Qt::Key_Return);
        });
        const bool answer = yesNo ? dialogs.askYesNo(u"削除しても宜しいですか？"_s, defaultButton)
                                  : dialogs.confirm(u"削除しますか？"_s, defaultButton);
        QCOMPARE(answer, proceeds);
    }

    void saveChangesHasThreeAnswers_data()
    {
        QTest::addColumn<QString>("press");
        QTest::addColumn<int>("answer");
        QTest::newRow("yes") << u"はい(&Y)"_s << int(Dialogs::Answer::Yes);
        QTest::newRow("no") << u"いいえ(&N)"_s << int(Dialogs::Answer::No);
        QTest::newRow("cancel") << u"キャンセル"_s << int(Dialogs::Answer::Cancel);
    }
    void saveChangesHasThreeAnswers()
    {
        QFETCH(QString, press);
        QFETCH(int, answer);
        WidgetDialogs dialogs;
        Dialogs::Answer given = Dialogs::Answer::Ok;
        const Seen seen = inspect(press, [&] { given = dialogs.askSaveChanges(); });
        QCOMPARE(int(given), answer);
        QStringList buttons = seen.buttons;
        // Sorted, so the comparison ignores the order in which the style lays out the buttons.
        buttons.sort();
        QCOMPARE(buttons, (QStringList{u"いいえ(&N)"_s, u"はい(&Y)"_s, u"キャンセル"_s}));
    }

    // A choice among several buttons: the index of the one pressed; Enter presses the default, Esc the
    // escape button.
    void choiceAnswersWithTheButtonPressed_data()
    {
        QTest::addColumn<QString>("press"); // a button's text, or "Return" / "Escape"
        QTest::addColumn<int>("answer");
        QTest::newRow("first") << u"はい"_s << 0;
        QTest::newRow("last") << u"送信を打ち切る"_s << 2;
        QTest::newRow("Enter: the default") << u"Return"_s << 1;
        QTest::newRow("Esc: the escape button") << u"Escape"_s << 1;
    }
    void choiceAnswersWithTheButtonPressed()
    {
        QFETCH(QString, press);
        QFETCH(int, answer);
        WidgetDialogs dialogs;
        const QStringList buttons{u"はい"_s, u"後で"_s, u"送信を打ち切る"_s};
        int given = -1;
        if (press == u"Return"_s || press == u"Escape"_s) {
            QTimer::singleShot(0, this, [press] {
                QWidget *box = QApplication::activeModalWidget();
                QVERIFY(box);
                QTest::keyClick(box, press == u"Return"_s ? Qt::Key_Return : Qt::Key_Escape);
            });
            // The Enter and Esc rows both expect index 1, matching the two 1 arguments given for
            // the default and escape buttons.
            given = dialogs.choose(u"残りを送信しますか？"_s, buttons, 1, 1);
        } else {
            const Seen seen = inspect(press, [&] { given = dialogs.choose(u"残りを送信しますか？"_s, buttons, 1, 1); });
            QCOMPARE(seen.title, u"確認"_s);
            QStringList shown = seen.buttons;
            shown.sort();
            QStringList expected = buttons;
            expected.sort();
            QCOMPARE(shown, expected);
        }
        QCOMPARE(given, answer);
    }

    void errorBoxShowsTheErrorsText()
    {
        WidgetDialogs dialogs;
        QString text;
        QTimer::singleShot(0, this, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            QVERIFY(box);
            text = box->windowTitle() + u'|' + box->text();
            box->accept();
        });
        // guard runs the action, turns the thrown ActionError into an error box showing its text,
        // and returns false.
        QVERIFY(!dialogs.guard([] { throw ActionError(u"/x/FKANSET.INI に書き込めません"_s); }));
        QCOMPARE(text, u"エラー|/x/FKANSET.INI に書き込めません"_s);
    }

    // A choice from a named drop-down: the item chosen by the keyboard, nothing on キャンセル.
    void chooseItemFromANamedDropDown_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::newRow("OK") << true;
        QTest::newRow("キャンセル") << false;
    }
    void chooseItemFromANamedDropDown()
    {
        QFETCH(bool, accept);
        WidgetDialogs dialogs;
        QString title;
        QString name;
        QStringList buttons;
        QStringList offered;
        QTimer::singleShot(0, this, [&] {
            auto *dialog = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            title = dialog->windowTitle();
            offered = dialog->comboBoxItems();
            auto *box = dialog->findChild<QComboBox *>();
            QVERIFY(box);
            name = box->accessibleName();
            for (QAbstractButton *button : dialog->findChildren<QPushButton *>())
                buttons << button->text();
            // Down moves the combo box from its first item to the second, so accepting yields "02
            // 仕入先" and rejecting yields no value.
            QTest::keyClick(box, Qt::Key_Down);
            if (accept)
                dialog->accept();
            else
                dialog->reject();
        });
        const std::optional<QString> chosen =
            dialogs.chooseItem(u"グループに追加"_s, u"入れるグループ"_s, {u"01 得意先"_s, u"02 仕入先"_s, u"03"_s});
        QCOMPARE(title, u"グループに追加"_s);
        QCOMPARE(name, u"入れるグループ"_s);
        QCOMPARE(offered, (QStringList{u"01 得意先"_s, u"02 仕入先"_s, u"03"_s}));
        buttons.sort();
        QCOMPARE(buttons, (QStringList{u"OK"_s, u"キャンセル"_s}));
        QCOMPARE(chosen, accept ? std::optional<QString>(u"02 仕入先"_s) : std::nullopt);
    }

    void statusLineAppendsAndSelects()
    {
        QListWidget list;
        // Each line is appended at the end and made current, so after two calls row 1 is current.
        addStatusLine(&list, u"送信中 000001"_s);
        addStatusLine(&list, u"送信中 000002"_s);
        QCOMPARE(list.count(), 2);
        QCOMPARE(list.currentRow(), 1);
        QCOMPARE(list.currentItem()->text(), u"送信中 000002"_s);
    }

    void enterMovesToTheNextField()
    {
        QWidget form;
        auto *first = new QLineEdit(&form);
        auto *second = new QLineEdit(&form);
        second->move(0, 40);
        // Only the first field gets the filter. Return there moves focus to the next field and
        // returnPressed is not emitted. The second field keeps normal typing.
        EnterKeyFilter::attach(first);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        first->setFocus();
        QTRY_VERIFY(first->hasFocus());
        bool returnSeen = false;
        connect(first, &QLineEdit::returnPressed, this, [&] { returnSeen = true; });
        QTest::keyClick(first, Qt::Key_Return);
        QVERIFY(second->hasFocus());
        QVERIFY(!returnSeen);
        QTest::keyClick(second, Qt::Key_A);
        QCOMPARE(second->text(), u"a"_s);
    }

    // A screen reader's toggle clicks the button, so pages that act on clicks hear of it.
    void accessibleToggleClicks_data()
    {
        QTest::addColumn<bool>("radio");
        QTest::newRow("radio button") << true;
        QTest::newRow("check box") << false;
    }
    void accessibleToggleClicks()
    {
        QFETCH(bool, radio);
        QWidget form;
        QAbstractButton *button = radio ? static_cast<QAbstractButton *>(new QRadioButton(u"登録"_s, &form))
                                        : new QCheckBox(u"コード別"_s, &form);
        int clicks = 0;
        connect(button, &QAbstractButton::clicked, this, [&] { ++clicks; });
        form.show();
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(button);
        QVERIFY(accessible && accessible->actionInterface());
        QCOMPARE(accessible->text(QAccessible::Name), button->text());
        QCOMPARE(accessible->role(), radio ? QAccessible::RadioButton : QAccessible::CheckBox);
        // The toggle action must go through click, so clicked fires once and the button becomes
        // checked. QTRY allows for delivery after the call returns.
        accessible->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QTRY_COMPARE(clicks, 1);
        QVERIFY(button->isChecked());
        QVERIFY(accessible->state().checked);
    }

    // At width 400 the gradient runs from 255 at the left edge to 100 in the last column.
    void versionGradient_data()
    {
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("grey");
        QTest::newRow("left edge") << 0 << 400 << 255;
        QTest::newRow("middle") << 200 << 400 << 178; // 255 - 77.5 rounds to 178
        QTest::newRow("last column") << 399 << 400 << 100;
    }
    void versionGradient()
    {
        QFETCH(int, x);
        QFETCH(int, width);
        QFETCH(int, grey);
        QCOMPARE(VersionBox::greyAt(x, width), grey);
    }
};

// The widget tests need a full QApplication, so QTEST_MAIN is used here.
QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
