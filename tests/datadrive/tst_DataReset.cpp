/*
 * Checks resetData against a freshly filled database in a temporary folder. On success it must
 * empty ADRESS, NAIYO and SORIREKI while ADRNO and TEMPLATE keep their row. When one delete fails,
 * the whole reset must leave every table as it was.
 */
#include "DataDriveFixture.h"
#include "DataReset.h"
#include "Database.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace DataDriveFixture;

class tst_DataReset : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_root;
    QString m_data;

private slots:
    // Runs before each test function, so each one starts from a rebuilt data folder holding three
    // contacts. Removing the folder first drops whatever the previous test changed.
    void init()
    {
        QVERIFY(m_root.isValid());
        m_data = QDir(m_root.path()).filePath(u"data"_s);
        QDir(m_data).removeRecursively();
        QVERIFY(QDir().mkpath(m_data));
        QVERIFY(fillDatabase(m_data, 3));
    }

    void emptiesThreeTablesKeepsPostalCodesAndTemplates()
    {
        Database data;
        QVERIFY(data.open(m_data, Database::JournalMode::Wal).ok);
        const ResetOutcome outcome = resetData(data);
        QVERIFY(outcome.ok);
        QCOMPARE(outcome.message, u"削除しました！！"_s);
        data.close();
        const QString file = databaseIn(m_data);
        QCOMPARE(countRows(file, u"ADRESS"_s), 0);
        QCOMPARE(countRows(file, u"NAIYO"_s), 0);
        QCOMPARE(countRows(file, u"SORIREKI"_s), 0);
        QCOMPARE(countRows(file, u"ADRNO"_s), 1);
        QCOMPARE(countRows(file, u"TEMPLATE"_s), 1);
    }

    void failureLeavesAllThreeTables()
    {
        // The last of the three deletes fails: the two before it must be undone.
        QVERIFY(execSql(databaseIn(m_data), {u"CREATE TRIGGER keep_history BEFORE DELETE ON SORIREKI "
                                             "BEGIN SELECT RAISE(ABORT, 'history is locked'); END"_s}));
        Database data;
        QVERIFY(data.open(m_data, Database::JournalMode::Wal).ok);
        const ResetOutcome outcome = resetData(data);
        QVERIFY(!outcome.ok);
        QVERIFY2(outcome.message.startsWith(u"削除に失敗しました。"_s), qPrintable(outcome.message));
        // The trigger's RAISE text has to reach the message, so the database error is passed
        // through after the fixed prefix.
        QVERIFY(outcome.message.contains(u"history is locked"_s));
        data.close();
        const QString file = databaseIn(m_data);
        // Three contacts, one content row and one history row are what fillDatabase wrote in init,
        // so these counts show that nothing was deleted.
        QCOMPARE(countRows(file, u"ADRESS"_s), 3);
        QCOMPARE(countRows(file, u"NAIYO"_s), 1);
        QCOMPARE(countRows(file, u"SORIREKI"_s), 1);
    }
};

QTEST_GUILESS_MAIN(tst_DataReset)
#include "tst_DataReset.moc"
