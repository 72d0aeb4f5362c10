/*
 * Tests RestoreJob, which replaces the live database with the one inside a backup archive. backUp
 * runs a BackupJob synchronously to make an archive of the four-contact fixture, request builds
 * the matching RestoreRequest, and runJobHere drives either job to its JobResult. The round trip
 * changes and resets the data through a still-open connection, restores, and then checks the rows,
 * the integrity of the file and the pre-restore archive that keeps the replaced state. Each
 * refused archive must leave the database bytes and the backup folder exactly as they were.
 */
#include "AddressBookStore.h"
#include "DataBackup.h"
#include "DataDriveFixture.h"
#include "DataReset.h"
#include "Database.h"
#include "HistoryStore.h"
#include "LzhArchiver.h"
#include "MessageStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace DataDriveFixture;

class tst_RestoreJob : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_root;
    QString m_data;
    QString m_backup;
    // The restore date. The pre-restore archive name is built from it, while backUp dates its
    // archive one day earlier.
    const QDate m_day{2026, 12, 13};

    QString backUp()
    {
        BackupRequest r;
        r.testedFolder = m_data;
        r.backupFolder = m_backup;
        r.dataFolder = m_data;
        r.date = m_day.addDays(-1);
        BackupJob job(r);
        const JobResult result = runJobHere(job);
        // An empty path tells the caller the backup failed, which the tests check with isEmpty.
        return result.ok() ? job.archivePath() : QString();
    }

    RestoreRequest request(const QString &archive) const
    {
        RestoreRequest r;
        r.archivePath = archive;
        r.dataFolder = m_data;
        r.backupFolder = m_backup;
        r.date = m_day;
        return r;
    }

    QByteArray bytesOf(const QString &path) const
    {
        QFile f(path);
        // Returns an empty array when the file cannot be opened, so a missing file compares equal
        // to an empty one.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private slots:
    void init()
    {
        QVERIFY(m_root.isValid());
        m_data = QDir(m_root.path()).filePath(u"data"_s);
        m_backup = QDir(m_root.path()).filePath(u"backup"_s);
        QDir(m_data).removeRecursively();
        QDir(m_backup).removeRecursively();
        QVERIFY(QDir().mkpath(m_data));
        QVERIFY(fillDatabase(m_data, 4));
    }

    void roundTrip()
    {
        const QString archive = backUp();
        QVERIFY(!archive.isEmpty());

        // The program keeps its connection open while the restore runs.
        Database running;
        QVERIFY(running.open(m_data, Database::JournalMode::Wal).ok);
        QVERIFY(AddressBookStore(running).deleteContact(u"000002"_s).ok);
        QVERIFY(AddressBookStore(running).insertContact(contact(50)).ok);
        // After these steps the live database has no contacts at all, which is what the
        // pre-restore archive must later hold.
        QVERIFY(resetData(running).ok);

        RestoreJob job(request(archive));
        const JobResult result = runJobHere(job);
        QVERIFY2(result.ok(), qPrintable(result.message));
        const QString saved = QDir(m_backup).filePath(u"M_2026-12-13_復元前.LZH"_s);
        QCOMPARE(job.preRestoreArchive(), saved);
        // The message shows the saved archive with native separators, for example backslashes on
        // Windows.
        QVERIFY(result.message.contains(QDir::toNativeSeparators(saved)));
        QCOMPARE(AddressBookStore(running).countContacts(), 4); // the open connection sees the restored data
        running.close();

        // Start again: the old rows are back.
        Database restarted;
        QVERIFY(restarted.open(m_data, Database::JournalMode::Wal).ok);
        QCOMPARE(AddressBookStore(restarted).countContacts(), 4);
        QVERIFY(AddressBookStore(restarted).contactExists(u"000002"_s));
        // Contact 000002, deleted before the restore, is back, and 000050, added before it, is
        // gone.
        QVERIFY(!AddressBookStore(restarted).contactExists(u"000050"_s));
        QCOMPARE(MessageStore(restarted).contentTitles().size(), size_t(1));
        QCOMPARE(HistoryStore(restarted).historyNewestFirst().size(), size_t(1));
        restarted.close();
        QVERIFY(Database::checkIntegrity(databaseIn(m_data)).ok);

        // The pre-restore backup holds the state that was replaced: no contacts.
        const QString out = QDir(m_root.path()).filePath(u"saved"_s);
        QVERIFY(LzhArchiver().extract(saved, out).ok);
        // ADRNO still has its row because resetData keeps it, so only the contact table is empty
        // in the saved copy.
        QCOMPARE(countRows(databaseIn(out), u"ADRESS"_s), 0);
        QCOMPARE(countRows(databaseIn(out), u"ADRNO"_s), 1);
    }

    void refusedArchiveChangesNothing_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("damaged archive") << u"damaged"_s << u"書庫が壊れています"_s;
        QTest::newRow("not an archive") << u"text"_s << u"書庫が壊れています"_s;
        QTest::newRow("foreign SQLite file") << u"foreign"_s << u"このプログラムのものではないか"_s;
        QTest::newRow("no database inside") << u"other file"_s << u"このプログラムのバックアップではありません"_s;
        QTest::newRow("damaged database inside") << u"bad pages"_s << u"整合性検査"_s;
    }

    void refusedArchiveChangesNothing()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        // Removed first so an archive left by an earlier data row cannot change this row's
        // outcome; the damaged case replaces the path with a real backup.
        QString archive = QDir(m_root.path()).filePath(u"M_2026-12-01.LZH"_s);
        QFile::remove(archive);
        const QString source = QDir(m_root.path()).filePath(u"source"_s);
        QDir(source).removeRecursively();
        QVERIFY(QDir().mkpath(source));
        if (kind == u"damaged") {
            archive = backUp();
            QByteArray bytes = bytesOf(archive);
            // XOR with 0x5A flips bits in the 64 bytes starting at the middle. For a 1000-byte
            // archive, bytes 500 to 563 change while the length stays the same.
            for (qsizetype i = bytes.size() / 2; i < bytes.size() / 2 + 64; ++i)
                bytes[i] = char(bytes[i] ^ 0x5A);
            QFile f(archive);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        } else if (kind == u"text") {
            QFile f(archive);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("not an archive at all");
        } else if (kind == u"foreign") {
            QVERIFY(execSql(databaseIn(source), {u"CREATE TABLE orders (id INTEGER, item TEXT)"_s,
                                                 u"INSERT INTO orders VALUES (1, 'x')"_s}));
            QVERIFY(LzhArchiver().update(archive, source, {databaseFileName()}).ok);
        } else if (kind == u"other file") {
            QFile f(QDir(source).filePath(u"readme.txt"_s));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("hello");
            f.close();
            QVERIFY(LzhArchiver().update(archive, source, {u"readme.txt"_s}).ok);
        } else if (kind == u"bad pages") {
            // Our schema, but an index that no longer matches its table: only integrity_check sees it.
            QVERIFY(fillDatabase(source, 3));
            // writable_schema lets the stored CREATE INDEX text of tcode be rewritten to name
            // Com1, while the index pages still hold Tcode values.
            QVERIFY(execSql(databaseIn(source), {u"PRAGMA writable_schema=ON"_s,
                                                 u"UPDATE sqlite_schema SET sql = replace(sql, '(Tcode)', '(Com1)') "
                                                 "WHERE name = 'tcode'"_s}));
            QVERIFY(LzhArchiver().update(archive, source, {databaseFileName()}).ok);
        }

        // Captured before the job runs, so the comparisons after it can show that the file and the
        // backup folder were left untouched.
        const QByteArray before = bytesOf(databaseIn(m_data));
        const QStringList backupsBefore = QDir(m_backup).entryList(QDir::Files);
        RestoreJob job(request(archive));
        const JobResult result = runJobHere(job);
        QVERIFY(!result.ok());
        QVERIFY2(result.message.startsWith(
                     u"「%1」から復元できません。データは変更していません。"_s.arg(QFileInfo(archive).fileName())),
                 qPrintable(result.message));
        QVERIFY2(result.message.contains(reason), qPrintable(result.message));
        QCOMPARE(bytesOf(databaseIn(m_data)), before);
        QCOMPARE(QDir(m_backup).entryList(QDir::Files), backupsBefore); // no pre-restore backup either
        QCOMPARE(countRows(databaseIn(m_data), u"ADRESS"_s), 4);
    }
};

QTEST_GUILESS_MAIN(tst_RestoreJob)
#include "tst_RestoreJob.moc"
