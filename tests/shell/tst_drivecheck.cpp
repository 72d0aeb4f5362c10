// The data-folder check asks the folder itself, and the mount table only what kind of drive holds it.
#include "DriveCheck.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class TestDriveCheck : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // A mount table in /proc/self/mounts form; "@" stands for the temporary folder.
    QString writeTable(const QString &lines)
    {
        // Every call writes the same file inside the temporary folder, truncating it, so each data
        // row sees exactly its own table.
        const QString path = m_dir.filePath(u"mounts"_s);
        QFile file(path);
        // An unopened file yields an empty path, which readiness() rejects with its QVERIFY before
        // any check runs.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return {};
        // Each "@" becomes the temporary folder's path, encoded as a file name; "srv:/x @/sha nfs
        // rw 0 0" becomes a line mounting <tmp>/sha.
        file.write(QFile::encodeName(QString(lines).replace(u'@', m_dir.path())));
        return path;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The folders the rows name: "data" as a plain local folder, "empty-share" as a mount
        // point with nothing in it, "share/data" below a mount point, and "with blank/data" for
        // the escaped-blank row.
        QVERIFY(QDir(m_dir.path()).mkpath(u"data"_s));
        QVERIFY(QDir(m_dir.path()).mkpath(u"empty-share"_s));
        QVERIFY(QDir(m_dir.path()).mkpath(u"share/data"_s));
        QVERIFY(QDir(m_dir.path()).mkpath(u"with blank/data"_s));
        QFile file(m_dir.filePath(u"plain-file"_s));
        // Opening for writing creates the empty file that the not-a-folder row points at.
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    void readiness_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("folder");
        // ready is expected from isDataFolderReady, network from isNetworkFolder; the second is
        // checked only for absolute folders.
        QTest::addColumn<bool>("ready");
        QTest::addColumn<bool>("network");

        const QString rootOnly = u"/dev/vda / ext4 rw 0 0\n"_s;
        QTest::newRow("local folder") << rootOnly << u"@/data"_s << true << false;
        // A chroot or container whose "/" is no mount point: the folder itself still answers.
        QTest::newRow("no entry for /") << u"proc /proc proc rw 0 0\n"_s << u"@/data"_s << true << false;
        QTest::newRow("empty mount table") << QString() << u"@/data"_s << true << false;
        QTest::newRow("missing folder") << rootOnly << u"@/none"_s << false << false;
        QTest::newRow("a file, not a folder") << rootOnly << u"@/plain-file"_s << false << false;
        QTest::newRow("relative path") << rootOnly << u"data"_s << false << false;
        QTest::newRow("empty path") << rootOnly << QString() << false << false;
        QTest::newRow("network share that lists entries")
            << rootOnly + u"srv:/export @/share nfs4 rw 0 0\n"_s << u"@/share/data"_s << true << true;
        QTest::newRow("stale network share (empty root)")
            << rootOnly + u"//srv/x @/empty-share cifs rw 0 0\n"_s << u"@/empty-share"_s << false << true;
        QTest::newRow("fuse share") << rootOnly + u"me@srv: @/share fuse.sshfs rw 0 0\n"_s << u"@/share/data"_s
                                    << true << true;
        // The same empty folder as the stale share, on a local file system: still not ready, yet
        // not network.
        QTest::newRow("empty optical drive")
            << rootOnly + u"/dev/sr0 @/empty-share iso9660 ro 0 0\n"_s << u"@/empty-share"_s << false << false;
        // The nearest mount point wins, and a point with a blank is written \040 in the table.
        QTest::newRow("local mount inside a share")
            << rootOnly + u"srv:/x @/empty-share nfs rw 0 0\n/dev/sdb1 @/share ext4 rw 0 0\n"_s
            << u"@/share/data"_s << true << false;
        QTest::newRow("escaped blank") << rootOnly + u"srv:/x @/with\\040blank nfs rw 0 0\n"_s
                                       << u"@/with blank/data"_s << true << true;
        // "@/sha" is a string prefix of "@/share" but not its parent, so the folder falls to "/"
        // and counts as local.
        QTest::newRow("a longer name is not inside")
            << rootOnly + u"srv:/x @/sha nfs rw 0 0\n"_s << u"@/share/data"_s << true << false;
    }

    void readiness()
    {
        QFETCH(QString, table);
        QFETCH(QString, folder);
        QFETCH(bool, ready);
        QFETCH(bool, network);
        const QString tablePath = writeTable(table);
        QVERIFY(!tablePath.isEmpty());
        // The same substitution as writeTable, so the folder and the table name the same paths.
        folder.replace(u'@', m_dir.path());
        QCOMPARE(isDataFolderReady(folder, tablePath), ready);
        // The relative and empty rows check readiness alone.
        if (!folder.isEmpty() && QDir::isAbsolutePath(folder))
            QCOMPARE(isNetworkFolder(folder, tablePath), network);
    }

    // This machine's own table, whatever it holds, must accept a writable local folder.
    void systemTableAcceptsALocalFolder()
    {
        // Without a table path the check reads its default table, whatever this machine mounts.
        QVERIFY(isDataFolderReady(m_dir.filePath(u"data"_s)));
    }
};

QTEST_GUILESS_MAIN(TestDriveCheck)
#include "tst_drivecheck.moc"
