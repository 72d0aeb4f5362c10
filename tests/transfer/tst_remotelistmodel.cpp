// The remote list's order, columns and texts.
#include "RemoteListModel.h"

#include <QAbstractItemModelTester>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// wire holds the name's UTF-8 bytes. Each entry is stamped 09:05 on the given day of one fixed
// month, so time order follows the day number.
RemoteEntry entry(const QString &name, bool directory, qint64 size, int day)
{
    RemoteEntry e;
    e.name = name;
    e.wire = name.toUtf8();
    e.kind = directory ? RemoteEntry::Kind::Directory : RemoteEntry::Kind::File;
    e.size = size;
    e.modified = QDateTime(QDate(2026, 1, day), QTime(9, 5));
    return e;
}

// Reads the column-0 display text of each row, in the model's current order.
QStringList names(const RemoteListModel &model)
{
    QStringList result;
    for (int row = 0; row < model.rowCount(); ++row)
        result << model.index(row, 0).data().toString();
    return result;
}

} // namespace

class TestRemoteListModel : public QObject
{
    Q_OBJECT

private slots:
    void sortOrder_data()
    {
        // Column indexes passed to columnClicked in order; an empty list leaves the initial sort.
        QTest::addColumn<QList<int>>("clicks");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("fresh: folders first, by name")
            << QList<int>{} << QStringList{u"a"_s, u"d"_s, u"B.txt"_s, u"c.txt"_s, u"z.bin"_s};
        QTest::newRow("name clicked: descending, folders last")
            << QList<int>{0} << QStringList{u"z.bin"_s, u"c.txt"_s, u"B.txt"_s, u"d"_s, u"a"_s};
        QTest::newRow("name clicked twice")
            << QList<int>{0, 0} << QStringList{u"a"_s, u"d"_s, u"B.txt"_s, u"c.txt"_s, u"z.bin"_s};
        // Sizes 900, 10000, 20: numeric, not text order.
        QTest::newRow("size clicked: descending")
            << QList<int>{1} << QStringList{u"B.txt"_s, u"c.txt"_s, u"z.bin"_s, u"a"_s, u"d"_s};
        QTest::newRow("size clicked twice")
            << QList<int>{1, 1} << QStringList{u"a"_s, u"d"_s, u"z.bin"_s, u"c.txt"_s, u"B.txt"_s};
        QTest::newRow("time clicked: newest first, folders last")
            << QList<int>{2} << QStringList{u"z.bin"_s, u"B.txt"_s, u"c.txt"_s, u"a"_s, u"d"_s};
        // Each column keeps its own direction.
        QTest::newRow("name then size") << QList<int>{0, 1}
                                        << QStringList{u"B.txt"_s, u"c.txt"_s, u"z.bin"_s, u"d"_s, u"a"_s};
    }
    void sortOrder()
    {
        QFETCH(QList<int>, clicks);
        QFETCH(QStringList, expected);
        RemoteListModel model;
        // The tester checks the model's consistency during setEntries and each resort, and reports
        // any problem as a QtTest failure.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setEntries({entry(u"c.txt"_s, false, 900, 3), entry(u"d"_s, true, 4096, 1), entry(u"."_s, true, 0, 1),
                          entry(u"B.txt"_s, false, 10000, 4), entry(u"a"_s, true, 4096, 2), entry(u".."_s, true, 0, 1),
                          entry(u"z.bin"_s, false, 20, 5)});
        for (int column : clicks)
            model.columnClicked(column);
        QCOMPARE(names(model), expected);
    }

    void exampleFromTheFolderRules()
    {
        RemoteListModel model;
        model.setEntries({entry(u"b.txt"_s, false, 1, 1), entry(u"a"_s, true, 0, 1), entry(u"d"_s, true, 0, 1)});
        QCOMPARE(names(model), (QStringList{u"a"_s, u"d"_s, u"b.txt"_s}));
        model.columnClicked(0);
        QCOMPARE(names(model), (QStringList{u"b.txt"_s, u"d"_s, u"a"_s}));
        model.resetSort();
        // resetSort followed by resort brings back the fresh order, folders first by name.
        model.resort();
        QCOMPARE(names(model), (QStringList{u"a"_s, u"d"_s, u"b.txt"_s}));
    }

    void columnsAndTexts()
    {
        RemoteListModel model;
        // 5368709120 bytes needs 64 bits; divided by 1024 it is 5,242,880, shown with thousands
        // separators.
        model.setEntries({entry(u"a"_s, true, 4096, 2), entry(u"big.bin"_s, false, 5368709120LL, 7)});
        QCOMPARE(model.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), u"ファイル名"_s);
        QCOMPARE(model.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), u"サイズ\u3000"_s);
        // The header texts include full-width spaces as padding, after the size title and before
        // the time title.
        QCOMPARE(model.headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), u"\u3000更新日時"_s);
        // A folder row shows no size text.
        QCOMPARE(model.index(0, 1).data().toString(), QString());
        QCOMPARE(model.index(1, 1).data().toString(), u"5,242,880 KB"_s);
        // The time text starts with a space.
        QCOMPARE(model.index(1, 2).data().toString(), u" 2026/01/07 09:05"_s);
        // One byte shows as 1 KB, not 0 KB, while zero stays 0 KB.
        QCOMPARE(RemoteListModel::sizeText(1), u"1 KB"_s);
        QCOMPARE(RemoteListModel::sizeText(0), u"0 KB"_s);
        // Returns the row of the first name starting with the prefix: big.bin is row 1, after
        // folder a.
        QCOMPARE(model.findPrefix(u"bi"_s), 1);
    }
};

// A guiless main, since only the model is tested and no widgets are created.
QTEST_GUILESS_MAIN(TestRemoteListModel)
#include "tst_remotelistmodel.moc"
