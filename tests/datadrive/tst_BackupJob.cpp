/*
 * Runs BackupJob against a fresh temporary data folder holding five contacts, which init rebuilds
 * before each test. Each test builds a BackupRequest with request(), runs the job on the test
 * thread with runJobHere, and inspects the dated LZH archive it leaves in the backup folder. The
 * archive is checked either by listing and extracting it with the external lhasa program, or with
 * LzhArchiver through unpack(), and then by opening the extracted database. The cases cover the
 * archive's contents, a concurrent writer, replacing the day's archive, pruning, a missing medium,
 * failures and cancellation.
 */
#include "AddressBookStore.h"
#include "DataBackup.h"
#include "DataDriveFixture.h"
#include "Database.h"
#include "LzhArchiver.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

using namespace Qt::StringLiterals;
using namespace DataDriveFixture;

class tst_BackupJob : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_root;
    QString m_data;
    QString m_backup;
    // The fixed day makes the expected archive name M_2026-12-13.LZH; tests that need several
    // archives add days to it.
    const QDate m_day{2026, 12, 13};

    BackupRequest request(const QDate &date) const
    {
        // The tested folder and the data folder are both the existing data folder, so the medium
        // check passes; the settings file defaults to FKANSET.INI inside the data folder.
        BackupRequest r;
        r.testedFolder = m_data;
        r.backupFolder = m_backup;
        r.dataFolder = m_data;
        r.settingsFile = QDir(m_data).filePath(u"FKANSET.INI"_s);
        r.date = date;
        return r;
    }

    // Extracts the archive with our reader into a new folder and returns that folder.
    QString unpack(const QString &archive, const QString &name)
    {
        const QString folder = QDir(m_root.path()).filePath(name);
        // Clearing the target first keeps entries from an earlier extraction into the same name
        // from passing a check; an empty return marks a failed extraction.
        QDir(folder).removeRecursively();
        const LzhResult result = LzhArchiver().extract(archive, folder);
        return result.ok ? folder : QString();
    }

private slots:
    void init()
    {
        QVERIFY(m_root.isValid());
        m_data = QDir(m_root.path()).filePath(u"data"_s);
        m_backup = QDir(m_root.path()).filePath(u"backup/Tarnwick_DATA/Email"_s);
        QDir(m_data).removeRecursively();
        // Removing the whole backup tree keeps archives left by a previous test function out of
        // the folder listings.
        QDir(QDir(m_root.path()).filePath(u"backup"_s)).removeRecursively();
        QVERIFY(QDir().mkpath(m_data));
        // Five is the row count that the later checks expect to find in a snapshot.
        QVERIFY(fillDatabase(m_data, 5));
    }

    void archiveHoldsSnapshotAndSettings_data()
    {
        QTest::addColumn<bool>("settingsInDataFolder");
        QTest::newRow("default data folder") << true;
        QTest::newRow("data folder elsewhere") << false;
    }

    void archiveHoldsSnapshotAndSettings()
    {
        QFETCH(bool, settingsInDataFolder);
        BackupRequest r = request(m_day);
        // The archive carries fkanset.ini only when the settings file lies in the data folder; the
        // other row puts an empty file beside the data folder and expects it to be left out.
        if (settingsInDataFolder) {
            QFile settings(r.settingsFile);
            QVERIFY(settings.open(QIODevice::WriteOnly));
            settings.write("[Main]\r\n01=\r\n");
        } else {
            r.settingsFile = QDir(m_root.path()).filePath(u"FKANSET.INI"_s);
            QFile settings(r.settingsFile);
            QVERIFY(settings.open(QIODevice::WriteOnly));
        }
        BackupJob job(r);
        const JobResult result = runJobHere(job);
        QVERIFY2(result.ok(), qPrintable(result.message));
        const QString archive = QDir(m_backup).filePath(u"M_2026-12-13.LZH"_s);
        QCOMPARE(job.archivePath(), archive);
        QCOMPARE(result.message, u"バックアップしました: "_s + QDir::toNativeSeparators(archive));
        // A single file also shows that nothing else, such as a partly written archive, is left
        // beside it.
        QCOMPARE(QDir(m_backup).entryList(QDir::Files), QStringList{u"M_2026-12-13.LZH"_s});

        // lhasa is the lha reader; "lha" may name the slower Java jLHA instead.
        const QString lha = u"lhasa"_s;
        QVERIFY2(haveProgram(lha), "lhasa is not installed (make deps)");
        QByteArray listing;
        QCOMPARE(runProgram(lha, {u"l"_s, archive}, &listing), 0);
        // lha shows an all-capitals name of an MS-DOS archive in lower case.
        listing = listing.toLower();
        QVERIFY2(listing.contains("emdb.sqlite"), listing.constData());
        QCOMPARE(listing.contains("fkanset.ini"), settingsInDataFolder);

        // Extracted by the third-party reader, the database opens with the same rows.
        const QString out = QDir(m_root.path()).filePath(u"lha-out"_s);
        QDir(out).removeRecursively();
        QVERIFY(QDir().mkpath(out));
        // The x command extracts the archive and q keeps the output quiet; the entries are
        // expected to land in out.
        QCOMPARE(runProgram(lha, {u"xq"_s, archive}, nullptr, out), 0);
        QVERIFY(Database::checkIntegrity(databaseIn(out)).ok);
        Database reopened;
        QVERIFY(reopened.open(out, Database::JournalMode::Delete).ok);
        QCOMPARE(AddressBookStore(reopened).countContacts(), 5);
        QCOMPARE(AddressBookStore(reopened).contactByCode(u"000003"_s)->com1, u"株式会社テスト3"_s);
    }

    void backupWhileAnotherConnectionWrites()
    {
        std::atomic<bool> stop{false};
        std::atomic<int> written{0};
        // The writer holds its own WAL connection and inserts contacts from code 1000 upwards
        // until stop is set, with an upper bound on the codes.
        std::thread writer([&] {
            Database data;
            if (!data.open(m_data, Database::JournalMode::Wal).ok)
                return;
            for (int i = 1000; !stop.load() && i < 900000; ++i) {
                if (AddressBookStore(data).insertContact(contact(i)).ok)
                    ++written;
            }
        });
        // Waiting for more than 20 inserts makes sure the backups run while rows are still being
        // written.
        QTRY_VERIFY(written.load() > 20);
        for (int round = 0; round < 3; ++round) {
            // Each round uses the next day, so the three archives get distinct names and none
            // replaces another.
            BackupJob job(request(m_day.addDays(round)));
            const JobResult result = runJobHere(job);
            QVERIFY2(result.ok(), qPrintable(result.message));
            const QString folder = unpack(job.archivePath(), u"round%1"_s.arg(round));
            QVERIFY(!folder.isEmpty());
            const DataResult checked = Database::checkIntegrity(databaseIn(folder));
            QVERIFY2(checked.ok, qPrintable(checked.message));
            // Only the five starting rows are certain; how many of the writer's rows reach the
            // snapshot depends on timing.
            QVERIFY(countRows(databaseIn(folder), u"ADRESS"_s) >= 5);
        }
        // stop has to be set before join, or the writer keeps inserting until it reaches its code
        // bound.
        stop = true;
        writer.join();
        QVERIFY(written.load() > 20);
    }

    void secondBackupOfTheDayReplacesTheFirst()
    {
        BackupJob first(request(m_day));
        QVERIFY(runJobHere(first).ok());
        {
            Database data;
            QVERIFY(data.open(m_data, Database::JournalMode::Wal).ok);
            // The extra contact makes six rows, so the count below shows that the archive came
            // from the second run.
            QVERIFY(AddressBookStore(data).insertContact(contact(99)).ok);
        }
        BackupJob second(request(m_day));
        QVERIFY(runJobHere(second).ok());
        QCOMPARE(QDir(m_backup).entryList(QDir::Files), QStringList{u"M_2026-12-13.LZH"_s});
        const QString folder = unpack(second.archivePath(), u"second"_s);
        QCOMPARE(countRows(databaseIn(folder), u"ADRESS"_s), 6);
    }

    void pruningKeepsTheNewestThirty()
    {
        QVERIFY(QDir().mkpath(m_backup));
        QStringList dated;
        // These are 31 dated archives, 1 to 31 October 2026; the job's own archive for 13 December
        // makes 32.
        for (int i = 0; i < 31; ++i) {
            const QString name = DataBackup::archiveName(QDate(2026, 10, 1).addDays(i));
            dated << name;
            QFile file(QDir(m_backup).filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // Names that do not fit the plain dated pattern must survive pruning: a pre-restore
        // archive, other prefixes, a bad date and a text file.
        const QStringList others{u"M_2026-01-01_復元前.LZH"_s, u"notes.txt"_s, u"M_old.LZH"_s, u"X_2026-01-01.LZH"_s,
                                 u"COMP_2026-01-01.LZH"_s};
        for (const QString &name : others) {
            QFile file(QDir(m_backup).filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        BackupJob job(request(m_day)); // the 32nd dated archive
        QVERIFY(runJobHere(job).ok());

        // Keeping the newest thirty of 32 drops the two oldest, 1 and 2 October, so the expected
        // list starts at dated[2].
        QStringList expected = dated.mid(2);
        expected << u"M_2026-12-13.LZH"_s << others;
        expected.sort();
        QStringList present = QDir(m_backup).entryList(QDir::Files);
        present.sort();
        QCOMPARE(present, expected);
    }

    void missingMediumIsReported()
    {
        BackupRequest r = request(m_day);
        // The tested folder does not exist, and the backup folder is derived from it the same way
        // as for a medium.
        r.testedFolder = QDir(m_root.path()).filePath(u"no-medium"_s);
        r.backupFolder = DataBackup::mediumBackupFolder(r.testedFolder);
        BackupJob job(r);
        const JobResult result = runJobHere(job);
        QVERIFY(!result.ok());
        QCOMPARE(result.message, u"メデアが挿入されていません！"_s);
        QVERIFY(!QFileInfo::exists(r.testedFolder)); // nothing made in the medium's place
    }

    void failureIsNeverASuccess_data()
    {
        QTest::addColumn<QString>("broken");
        QTest::newRow("no database") << u"database"_s;
        QTest::newRow("archive name taken by a folder") << u"target"_s;
        QTest::newRow("backup folder cannot be made") << u"folder"_s;
    }

    void failureIsNeverASuccess()
    {
        QFETCH(QString, broken);
        BackupRequest r = request(m_day);
        // Each row breaks one step: the database file is removed, a directory occupies the
        // archive's path, or the backup folder would lie under a regular file and so cannot be
        // made.
        if (broken == u"database")
            QVERIFY(QFile::remove(databaseIn(m_data)));
        if (broken == u"target")
            QVERIFY(QDir().mkpath(QDir(m_backup).filePath(u"M_2026-12-13.LZH"_s)));
        if (broken == u"folder") {
            QFile blocker(QDir(m_root.path()).filePath(u"blocker"_s));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            r.backupFolder = QDir(blocker.fileName()).filePath(u"Email"_s);
        }
        BackupJob job(r);
        const JobResult result = runJobHere(job);
        QVERIFY(!result.ok());
        QVERIFY2(result.message.startsWith(u"バックアップに失敗しました："_s), qPrintable(result.message));
        // After a failure, neither the archive nor its .part file may exist.
        QVERIFY(!QFileInfo(job.archivePath()).isFile());
        QVERIFY(!QFileInfo::exists(job.archivePath() + u".part"_s));
    }

    void cancelKeepsTheDaysArchive()
    {
        BackupJob first(request(m_day));
        QVERIFY(runJobHere(first).ok());
        const QByteArray before = [&] {
            QFile f(first.archivePath());
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        // With the contacts emptied, a completed second archive would differ from the first, so
        // byte equality proves the first one was not replaced.
        QVERIFY(execSql(databaseIn(m_data), {u"DELETE FROM ADRESS"_s}));
        ProgressState state;
        // The job is told to cancel after its first progress report.
        state.cancelAfterReports(1);
        BackupJob second(request(m_day));
        const JobResult result = runJobHere(second, &state);
        QVERIFY(result.wasCancelled());
        QFile f(first.archivePath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
        QCOMPARE(QDir(m_backup).entryList(QDir::Files), QStringList{u"M_2026-12-13.LZH"_s});
    }

    // Packing stopped after its first entry was written: the day's earlier archive is still the one
    // the first backup wrote, byte for byte, and no half-written archive is left beside it.
    void aStopWhilePackingKeepsTheDaysArchive()
    {
        // A settings file in the data folder gives the archive two entries, so packing reports its
        // progress as 1/2.
        QFile settings(request(m_day).settingsFile);
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write("[Mail]\n");
        settings.close();
        BackupJob first(request(m_day));
        QVERIFY(runJobHere(first).ok());
        QFile earlier(first.archivePath());
        QVERIFY(earlier.open(QIODevice::ReadOnly));
        const QByteArray before = earlier.readAll();
        earlier.close();
        QVERIFY(execSql(databaseIn(m_data), {u"DELETE FROM ADRESS"_s}));

        ProgressState state;
        state.cancelAfterReports(3); // the snapshot, the start of packing, the first entry
        BackupJob second(request(m_day));
        const JobResult result = runJobHere(second, &state);
        QVERIFY(result.wasCancelled());
        // The last progress line shows that packing had reached the first of its two entries when
        // the stop came.
        QCOMPARE(state.snapshot().line, u"圧縮しています（1/2）"_s);
        QVERIFY(earlier.open(QIODevice::ReadOnly));
        QCOMPARE(earlier.readAll(), before);
        QCOMPARE(QDir(m_backup).entryList(QDir::Files), QStringList{u"M_2026-12-13.LZH"_s});
        const QString folder = unpack(first.archivePath(), u"earlier"_s);
        // Five rows rather than zero prove that the remaining archive is the one made before the
        // contacts were deleted.
        QCOMPARE(countRows(databaseIn(folder), u"ADRESS"_s), 5);
    }

    // A second backup of the day is a new archive, not an update of the first: an entry the second
    // one does not pack is not carried over.
    void theSecondArchiveOfTheDayHoldsOnlyItsOwnEntries()
    {
        QFile settings(request(m_day).settingsFile);
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write("[Mail]\n");
        settings.close();
        BackupJob first(request(m_day));
        QVERIFY(runJobHere(first).ok());
        QList<LzhEntry> entries;
        // The first archive holds both the database and the settings file.
        QVERIFY(LzhArchiver().list(first.archivePath(), &entries).ok);
        QCOMPARE(entries.size(), 2);
        // Without the settings file the second run packs only the database, and the listing shows
        // that the earlier settings entry is gone.
        QVERIFY(QFile::remove(settings.fileName()));
        BackupJob second(request(m_day));
        QVERIFY(runJobHere(second).ok());
        QVERIFY(LzhArchiver().list(second.archivePath(), &entries).ok);
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries.front().name, databaseFileName());
    }
};

QTEST_GUILESS_MAIN(tst_BackupJob)
#include "tst_BackupJob.moc"
