/*
 * Checks the column-mapping import dialog through the widgets a user and a screen reader reach.
 * Each test builds the dialog from a file name, the mapping ImportColumns::fromHeadings guesses
 * from the headings, and preview rows. It then finds widgets by object name: ImportPreview,
 * ImportColumnN counted from 1, ImportUnreadColumns, ImportRead and ImportCancel. A drop-down
 * change is expected to update dialog.columns(), the unread-columns label and the Read button at
 * once, with no extra call. The headings and rows fields are one shared sample of five columns and
 * two records.
 */
#include "ImportColumnsDialog.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QTableWidget>
#include <QTest>

using namespace Qt::StringLiterals;

// Qt Test runs each private slot as its own test case. The two const members are shared by several
// cases and never changed.
class TestImportColumnsDialog : public QObject
{
    Q_OBJECT

    const QStringList headings{u"姓"_s, u"名"_s, u"会社名"_s, u"役職"_s, u"電子メール アドレス"_s};
    // The second record's fourth cell is an empty string rather than a missing cell, so the
    // preview still gets five cells per row.
    const QList<QStringList> rows{{u"山田"_s, u"太郎"_s, u"丙産業"_s, u"課長"_s, u"yamada@x.jp"_s},
                                  {u"鈴木"_s, u"花子"_s, u"丁商事"_s, u""_s, u"suzuki@x.jp"_s}};

private slots:
    // The expected list shows that the first two headings both guess the same field, so
    // fromHeadings may give one field to several columns.
    void showsTheFirstRowsAndTheGuessedFields()
    {
        ImportColumnsDialog dialog(u"outlook.csv"_s, ImportColumns::fromHeadings(headings), rows);
        dialog.show();
        auto *table = dialog.findChild<QTableWidget *>(u"ImportPreview"_s);
        QVERIFY(table);
        // One preview column per heading, with the heading text as the header item.
        QCOMPARE(table->columnCount(), 5);
        QCOMPARE(table->horizontalHeaderItem(4)->text(), u"電子メール アドレス"_s);
        // The preview holds only the file's rows; the drop-downs stand in a form of their own.
        QCOMPARE(table->rowCount(), 2);
        // Cells are indexed (row, column) from 0, so (1, 4) is the second record's mail address.
        QCOMPARE(table->item(0, 2)->text(), u"丙産業"_s);
        QCOMPARE(table->item(1, 4)->text(), u"suzuki@x.jp"_s);
        QCOMPARE(table->cellWidget(0, 0), nullptr);
        const QStringList expected{u"担当Ⅰ"_s, u"担当Ⅰ"_s, u"会社名Ⅰ"_s, u"読まない"_s, u"メール"_s};
        for (int column = 0; column < 5; ++column) {
            // Object names count from 1, so loop index 0 looks up ImportColumn1.
            auto *box = dialog.findChild<QComboBox *>(u"ImportColumn%1"_s.arg(column + 1));
            QVERIFY(box);
            QCOMPARE(box->currentText(), expected.at(column));
            // Each box offers every field plus one more entry for 読まない, so FieldCount fields give
            // FieldCount + 1 items.
            QCOMPARE(box->count(), ImportColumns::FieldCount + 1);
        }
        // Only the fourth heading is guessed unread, so the label holds just its heading after the
        // prefix.
        QCOMPARE(dialog.findChild<QLabel *>(u"ImportUnreadColumns"_s)->text(), u"読まない列：役職"_s);
    }

    void aChangedDropDownChangesTheFieldAndTheList()
    {
        ImportColumnsDialog dialog(u"outlook.csv"_s, ImportColumns::fromHeadings(headings), rows);
        dialog.show();
        // ImportColumn4 is the fourth column, 役職, which the guess left unread.
        auto *box = dialog.findChild<QComboBox *>(u"ImportColumn4"_s);
        box->setCurrentIndex(box->findText(u"会社名Ⅱ"_s));
        // field() is indexed from 0, so box ImportColumn4 sets field(3).
        QCOMPARE(dialog.columns().field(3), ImportField::Company2);
        QCOMPARE(dialog.findChild<QLabel *>(u"ImportUnreadColumns"_s)->text(), u"読まない列はありません。"_s);
        // Once remapped, apply() on the first record puts that column's cell, 課長, into com2.
        QCOMPARE(dialog.columns().apply(rows.first()).com2, u"課長"_s);

        auto *mail = dialog.findChild<QComboBox *>(u"ImportColumn5"_s);
        // Turning the mail column off lists its heading in the label again and leaves the mail
        // field empty in apply().
        mail->setCurrentIndex(mail->findText(u"読まない"_s));
        QCOMPARE(dialog.findChild<QLabel *>(u"ImportUnreadColumns"_s)->text(), u"読まない列：電子メール アドレス"_s);
        QVERIFY(dialog.columns().apply(rows.first()).mail.isEmpty());
    }

    void withNothingToReadTheReadButtonIsOff()
    {
        // With no rows and two headings, 備考 is guessed unread and メール mapped, so Read starts
        // enabled only because of the second box.
        ImportColumnsDialog dialog(u"x.csv"_s, ImportColumns::fromHeadings({u"備考"_s, u"メール"_s}), {});
        dialog.show();
        auto *read = dialog.findChild<QPushButton *>(u"ImportRead"_s);
        QVERIFY(read->isEnabled());
        auto *mail = dialog.findChild<QComboBox *>(u"ImportColumn2"_s);
        mail->setCurrentIndex(mail->findText(u"読まない"_s));
        // Read follows every drop-down change: with no column mapped to a field, it turns off.
        QVERIFY(!read->isEnabled());
        // Two unread headings are joined with 、 in column order.
        QCOMPARE(dialog.findChild<QLabel *>(u"ImportUnreadColumns"_s)->text(), u"読まない列：備考、メール"_s);
    }

    // A screen reader finds every drop-down by walking the dialog's accessible tree (a cell widget of a
    // table is not in it), named by its column's label, with the first value as its description.
    void theDropDownsAreInTheAccessibleTree()
    {
        ImportColumnsDialog dialog(u"outlook.csv"_s, ImportColumns::fromHeadings(headings), rows);
        dialog.show();
        // Waiting until the window is exposed makes the accessible tree and focus handling live
        // before the walk.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QStringList names;
        QStringList descriptions;
        // A breadth-first walk from the dialog's interface. Combo boxes are not expanded, so their
        // list items never enter the queue.
        QList<QAccessibleInterface *> queue{QAccessible::queryAccessibleInterface(&dialog)};
        while (!queue.isEmpty()) {
            QAccessibleInterface *node = queue.takeFirst();
            // queryAccessibleInterface or child() may yield null. Skipping it keeps the walk
            // going.
            if (!node)
                continue;
            if (node->role() == QAccessible::ComboBox) {
                // Qt on Linux names a drop-down by its value; a reader says the label related to it.
                const auto labels = node->relations(QAccessible::Label);
                QVERIFY(!labels.isEmpty());
                // The name comes from the first Label relation, which is the buddy label, not from
                // the box's own Name text.
                names << labels.first().first->text(QAccessible::Name);
                // The box's accessibleName must equal its label's text, so both routes give a
                // reader the same words.
                QCOMPARE(qobject_cast<QComboBox *>(node->object())->accessibleName(), names.constLast());
                descriptions << node->text(QAccessible::Description);
                continue;
            }
            for (int i = 0; i < node->childCount(); ++i)
                queue << node->child(i);
        }
        // The boxes come out in column order. Each name carries the column number and its heading.
        QCOMPARE(names, (QStringList{u"1列目「姓」の読込み先"_s, u"2列目「名」の読込み先"_s, u"3列目「会社名」の読込み先"_s,
                                     u"4列目「役職」の読込み先"_s, u"5列目「電子メール アドレス」の読込み先"_s}));
        // A box's description is the first record's value in its column, prefixed with 1件目の値.
        QCOMPARE(descriptions.at(4), u"1件目の値：yamada@x.jp"_s);
        QCOMPARE(descriptions.at(3), u"1件目の値：課長"_s);
        // The keyboard reaches them one after the other.
        auto *first = dialog.findChild<QComboBox *>(u"ImportColumn1"_s);
        first->setFocus();
        // QTRY_ retries because focus arrives through the event loop, not at once.
        QTRY_COMPARE(QApplication::focusWidget(), first);
        QTest::keyClick(first, Qt::Key_Tab);
        // Tab must move focus from one column's box to the next column's box.
        QCOMPARE(QApplication::focusWidget(), dialog.findChild<QComboBox *>(u"ImportColumn2"_s));
    }

    // result() keeps the last outcome, so showing the same dialog again lets one object test Read
    // and then Cancel.
    void buttonsAcceptAndCancel()
    {
        ImportColumnsDialog dialog(u"x.csv"_s, ImportColumns::fromHeadings({u"会社名"_s}), {});
        dialog.show();
        QTest::mouseClick(dialog.findChild<QPushButton *>(u"ImportRead"_s), Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        dialog.show();
        QTest::mouseClick(dialog.findChild<QPushButton *>(u"ImportCancel"_s), Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
    }

    void everyDropDownHasItsOwnName()
    {
        // A sixth, empty heading checks that a box still gets a unique name, 6列目の読込み先, without the
        // quoted heading part.
        ImportColumnsDialog dialog(u"x.csv"_s, ImportColumns::fromHeadings(headings + QStringList{u""_s}), rows);
        QSet<QString> names;
        // The dialog is never shown here, so names and buddies must already be set when it is
        // constructed.
        for (auto *box : dialog.findChildren<QComboBox *>()) {
            QVERIFY(!box->accessibleName().isEmpty());
            QVERIFY2(!names.contains(box->accessibleName()), qPrintable(box->accessibleName()));
            names.insert(box->accessibleName());
            // The related label a reader says, since the drop-down itself is named by its value.
            QLabel *related = nullptr;
            // If several labels named this box as buddy, the last one found would be kept. The
            // test needs only one.
            for (auto *label : dialog.findChildren<QLabel *>())
                if (label->buddy() == box)
                    related = label;
            QVERIFY2(related, qPrintable(box->accessibleName()));
            QCOMPARE(related->text(), box->accessibleName());
        }
        // Six headings give six boxes, and the set confirms that all six names differ.
        QCOMPARE(names.size(), 6);
        QVERIFY(names.contains(u"1列目「姓」の読込み先"_s));
        QVERIFY(names.contains(u"6列目の読込み先"_s));
    }
};

// QTEST_MAIN creates a full QApplication, which widgets and keyboard focus need.
QTEST_MAIN(TestImportColumnsDialog)
#include "tst_importcolumnsdialog.moc"
