/*
 * Exercises createNetworkData, which makes an Email data folder under a share folder, either by
 * unpacking a master archive or by creating an empty database. Each test works in a temporary
 * root: init resets the share folder and removes any master archive, makeMaster builds one on
 * demand from a filled database, and the outcome's ok, fresh, dataFolder and message fields are
 * checked. A mount table written by the test decides which file system the share seems to sit on.
 * The SQLite header then shows which journal mode the new database was left in. Refusals must
 * leave no Email folder behind unless one already existed.
 */
#include "AddressBookStore.h"
#include "DataDriveFixture.h"
#include "Database.h"
#include "LzhArchiver.h"
#include "NetworkData.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace DataDriveFixture;

class tst_NetworkData : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_root;
    QString m_share;  // stands for the network mount
    QString m_master; // the installed master archive

    // Builds a database with the given number of contacts in a scratch folder, then packs only the
    // database file into the master archive. The archive's folder is created first because init
    // only removes the file.
    void makeMaster(int contacts)
    {
        const QString source = QDir(m_root.path()).filePath(u"master-source"_s);
        QDir(source).removeRecursively();
        QVERIFY(QDir().mkpath(source));
        QVERIFY(fillDatabase(source, contacts));
        QVERIFY(QDir().mkpath(QFileInfo(m_master).path()));
        QVERIFY(LzhArchiver().update(m_master, source, {databaseFileName()}).ok);
    }

private slots:
    void init()
    {
        QVERIFY(m_root.isValid());
        m_share = QDir(m_root.path()).filePath(u"share"_s);
        QDir(m_share).removeRecursively();
        QVERIFY(QDir().mkpath(m_share));
        // The master path is derived from a per-user folder under the temporary root, so nothing
        // outside that root is touched.
        const QString user = QDir(m_root.path()).filePath(u"user/Tarnwick/Email"_s);
        m_master = masterArchivePath(user);
        QFile::remove(m_master);
    }

    void masterArchivePathIsInTheUserFolder()
    {
        QCOMPARE(masterArchivePath(u"/home/a/.local/share/Tarnwick/Email"_s),
                 u"/home/a/.local/share/Tarnwick/Email/Master/Master.LZH"_s);
    }

    void fromTheMasterArchive()
    {
        makeMaster(7);
        const NetworkDataOutcome outcome = createNetworkData(m_share, m_master);
        QVERIFY2(outcome.ok, qPrintable(outcome.message));
        QVERIFY(!outcome.fresh);
        QCOMPARE(outcome.dataFolder, QDir(m_share).filePath(u"Email"_s));
        QCOMPARE(outcome.message, u"「%1」にデータを作成しました！！"_s.arg(outcome.dataFolder));
        Database data;
        QVERIFY(data.open(outcome.dataFolder, Database::JournalMode::Delete).ok);
        // Opened in Delete journal mode, as a program on the share would open it; all seven
        // contacts made by makeMaster must be there.
        QCOMPARE(AddressBookStore(data).countContacts(), 7);
    }

    // A database on a network file system must not be left in WAL mode: other PCs would corrupt it.
    void theJournalFollowsTheFileSystem_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("master");
        QTest::addColumn<char>("formatVersion"); // header bytes 18 and 19: 1 rollback journal, 2 WAL
        QTest::newRow("nfs, fresh") << u"nfs4"_s << false << char(1);
        QTest::newRow("cifs, from the master") << u"cifs"_s << true << char(1);
        QTest::newRow("sshfs, fresh") << u"fuse.sshfs"_s << false << char(1);
        // Only the local ext4 row expects WAL. Every network type, fresh or copied from the
        // master, must end in rollback-journal mode.
        QTest::newRow("local disk, fresh") << u"ext4"_s << false << char(2);
    }

    void theJournalFollowsTheFileSystem()
    {
        QFETCH(QString, type);
        QFETCH(bool, master);
        QFETCH(char, formatVersion);
        if (master)
            makeMaster(3);
        const QString table = QDir(m_root.path()).filePath(u"mounts"_s);
        QFile mounts(table);
        QVERIFY(mounts.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Lines follow the mounts layout of device, mount point, type, options and two numbers.
        // For the nfs4 row the share line reads srv:/export, the share path, nfs4, rw 0 0, while
        // the root line is always ext4.
        mounts.write("/dev/vda / ext4 rw 0 0\nsrv:/export " + QFile::encodeName(m_share) + ' ' + type.toLatin1() +
                     " rw 0 0\n");
        mounts.close();
        // Passing the table path makes the file-system check use the two lines written above.
        const NetworkDataOutcome outcome = createNetworkData(m_share, m_master, table);
        QVERIFY2(outcome.ok, qPrintable(outcome.message));
        QFile file(QDir(outcome.dataFolder).filePath(databaseFileName()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Twenty bytes are read so that a too-short file fails the size check here, before bytes
        // 18 and 19 are looked at.
        const QByteArray header = file.read(20);
        QCOMPARE(header.size(), 20);
        QCOMPARE(header.at(18), formatVersion);
        QCOMPARE(header.at(19), formatVersion);
    }

    void withoutAMasterArchiveAFreshDatabase()
    {
        const NetworkDataOutcome outcome = createNetworkData(m_share, m_master);
        QVERIFY2(outcome.ok, qPrintable(outcome.message));
        QVERIFY(outcome.fresh);
        QVERIFY(outcome.message.startsWith(u"マスターデータ（Master.LZH）がないため"_s));
        QVERIFY(outcome.message.contains(u"空のデータベースを作成しました！！"_s));
        Database data;
        QVERIFY(data.open(outcome.dataFolder, Database::JournalMode::Delete).ok);
        QCOMPARE(AddressBookStore(data).countContacts(), 0);
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("no folder") << u"empty"_s << u"ネットワークドライブが作成されていません。"_s;
        QTest::newRow("relative folder") << u"relative"_s << u"ネットワークドライブが作成されていません。"_s;
        QTest::newRow("folder exists") << u"exists"_s << u"フォルダが存在します！！"_s;
        QTest::newRow("damaged master") << u"damaged"_s << u"ネットワークデータを作成できませんでした："_s;
        QTest::newRow("master without database") << u"nodb"_s << u"ネットワークデータを作成できませんでした："_s;
        QTest::newRow("foreign database in master") << u"foreign"_s << u"ネットワークデータを作成できませんでした："_s;
    }

    void refusals()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        QString folder = m_share;
        const QString target = QDir(m_share).filePath(u"Email"_s);
        QVERIFY(QDir().mkpath(QFileInfo(m_master).path()));
        if (kind == u"empty")
            folder = u"　 "_s;
        if (kind == u"relative")
            folder = u"share-relative"_s;
        if (kind == u"exists") {
            QVERIFY(QDir().mkpath(target));
            QFile keep(QDir(target).filePath(u"keep.txt"_s));
            QVERIFY(keep.open(QIODevice::WriteOnly));
        }
        if (kind == u"damaged") {
            QFile f(m_master);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("broken");
        }
        // Both cases pack one file into a valid archive. nodb holds only a text file; foreign
        // holds a SQLite file with our database's name but an unrelated one-table schema.
        if (kind == u"nodb" || kind == u"foreign") {
            const QString source = QDir(m_root.path()).filePath(u"odd-source"_s);
            QDir(source).removeRecursively();
            QVERIFY(QDir().mkpath(source));
            QString name = u"readme.txt"_s;
            if (kind == u"foreign") {
                name = databaseFileName();
                QVERIFY(execSql(QDir(source).filePath(name), {u"CREATE TABLE t (x)"_s}));
            } else {
                QFile f(QDir(source).filePath(name));
                QVERIFY(f.open(QIODevice::WriteOnly));
                f.write("x");
            }
            QVERIFY(LzhArchiver().update(m_master, source, {name}).ok);
        }
        const NetworkDataOutcome outcome = createNetworkData(folder, m_master);
        QVERIFY(!outcome.ok);
        QVERIFY2(outcome.message.startsWith(message), qPrintable(outcome.message));
        QVERIFY(outcome.dataFolder.isEmpty());
        // The relative name must not be created relative to the working directory either.
        QVERIFY(!QFileInfo::exists(u"share-relative"_s));
        if (kind == u"exists")
            QVERIFY(QFileInfo::exists(QDir(target).filePath(u"keep.txt"_s))); // left as it was
        else
            QVERIFY(!QFileInfo::exists(target)); // the folder made for it is gone again
    }
};

QTEST_GUILESS_MAIN(tst_NetworkData)
#include "tst_NetworkData.moc"
