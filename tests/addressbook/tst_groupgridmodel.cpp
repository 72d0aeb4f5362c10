/*
 * Unit tests for GroupGridModel, each run under QAbstractItemModelTester so that any breach of the
 * item-model contract fails the test. A data-driven test feeds the same contact list to the three
 * display calls and checks the grid row count after each one. Two further tests compare group mode
 * and team mode. They check the third column's header, flags and stored values, and how the
 * company text is shown.
 */
#include "GroupGridModel.h"

#include <QAbstractItemModelTester>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Builds count contacts whose codes are the zero-padded numbers "000001" upward, so the last
// contact's code can be predicted from count alone.
std::vector<ContactBrief> contacts(int count)
{
    std::vector<ContactBrief> list;
    for (int i = 1; i <= count; ++i)
        list.push_back({QString::number(i).rightJustified(6, u'0'), u"会社"_s, u"担当"_s, u"01"_s});
    return list;
}

} // namespace

class TestGroupGridModel : public QObject
{
    Q_OBJECT
private slots:
    void gridRows_data()
    {
        QTest::addColumn<int>("contacts");
        QTest::addColumn<int>("allRows");       // every contact listed
        QTest::addColumn<int>("selectionRows"); // after a group selection
        // The expected counts never drop below 30 rows. The full lists keep one row past the
        // contacts and a selection keeps two: 29 contacts give 30 and 31, and 35 give 36 and 37,
        // while 28 still gives 30 and 30.
        QTest::newRow("none") << 0 << 30 << 30;
        QTest::newRow("28") << 28 << 30 << 30;
        QTest::newRow("29") << 29 << 30 << 31;
        QTest::newRow("35") << 35 << 36 << 37;
    }
    void gridRows()
    {
        QFETCH(int, contacts);
        QFETCH(int, allRows);
        QFETCH(int, selectionRows);
        GroupGridModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // One model gets all three calls in turn, so each row count must come from the list just
        // passed and not from earlier rows.
        model.showAllForGroups(::contacts(contacts));
        QCOMPARE(model.gridRowCount(), allRows);
        model.showAllForTeams(::contacts(contacts));
        QCOMPARE(model.gridRowCount(), allRows);
        model.showGroupSelection(::contacts(contacts));
        QCOMPARE(model.gridRowCount(), selectionRows);
        // Rows past the contacts are empty.
        for (int row = contacts; row < model.rowCount(); ++row)
            QVERIFY(model.rowAt(row).code.isEmpty());
        // Only a non-empty list has a last contact row; with 35 contacts, row 34 must hold
        // "000035".
        if (contacts > 0)
            QCOMPARE(model.rowAt(contacts - 1).code, QString::number(contacts).rightJustified(6, u'0'));
    }

    void groupModeShowsTrimmedCompanyAndEditableNumber()
    {
        GroupGridModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.showAllForGroups({{u"000001"_s, u"  山田商事 "_s, u" 山田"_s, QString()}});
        QCOMPARE(model.headerData(2, Qt::Horizontal).toString(), u"番号"_s);
        // Group mode trims both parts and joins them with two blanks, so "  山田商事 " and " 山田"
        // become "山田商事  山田".
        QCOMPARE(model.index(0, 1).data().toString(), u"山田商事  山田"_s);
        // In group mode only column 2 is editable, so the setData on column 1 below is refused.
        QVERIFY(!(model.flags(model.index(0, 0)) & Qt::ItemIsEditable));
        QVERIFY(!(model.flags(model.index(0, 1)) & Qt::ItemIsEditable));
        QVERIFY(model.flags(model.index(0, 2)) & Qt::ItemIsEditable);
        // allNumbersEmpty holds until any row gets a number.
        QVERIFY(model.allNumbersEmpty());
        QVERIFY(model.setData(model.index(0, 2), u"1"_s));
        QCOMPARE(model.rowAt(0).number, u"1"_s);
        QVERIFY(!model.allNumbersEmpty());
        QVERIFY(!model.setData(model.index(0, 1), u"x"_s));

        // A selection shows the company as stored.
        model.showGroupSelection({{u"000001"_s, u"  山田商事 "_s, u" 山田"_s, u"01"_s}});
        // After a selection the company's leading blanks are kept, and column 2 shows the stored
        // number "01".
        QCOMPARE(model.index(0, 1).data().toString(), u"  山田商事   山田"_s);
        QCOMPARE(model.index(0, 2).data().toString(), u"01"_s);
    }

    void teamModeHasCheckBoxesOnContactRowsOnly()
    {
        GroupGridModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.showAllForTeams(contacts(2));
        // In team mode column 2 turns into a check-box column with a check-mark header, and it is
        // checkable but not editable.
        QCOMPARE(model.headerData(2, Qt::Horizontal).toString(), u"☑"_s);
        QCOMPARE(model.index(0, 2).data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Unchecked);
        QVERIFY(model.flags(model.index(0, 2)) & Qt::ItemIsUserCheckable);
        QVERIFY(!(model.flags(model.index(0, 2)) & Qt::ItemIsEditable));
        // Row 5 lies past the two contacts, so it has no check state and refuses to be checked.
        QVERIFY(!model.index(5, 2).data(Qt::CheckStateRole).isValid());
        QVERIFY(!model.setData(model.index(5, 2), Qt::Checked, Qt::CheckStateRole));
        QVERIFY(model.setData(model.index(1, 2), Qt::Checked, Qt::CheckStateRole));
        QVERIFY(model.rowAt(1).checked);
        // uncheckAll clears the flag that was set on row 1.
        model.uncheckAll();
        QVERIFY(!model.rowAt(1).checked);
    }
};

QTEST_GUILESS_MAIN(TestGroupGridModel)
#include "tst_groupgridmodel.moc"
