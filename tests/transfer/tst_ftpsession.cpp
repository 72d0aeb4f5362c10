// The FTP session and the upload and download jobs against a real server on loopback.
#include "FtpPeer.h"
#include "FtpSession.h"
#include "TransferJobs.h"
#include "WireName.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Sorted, so the comparison does not depend on the order the server lists entries.
QStringList namesOf(const QList<RemoteEntry> &entries)
{
    QStringList names;
    for (const RemoteEntry &entry : entries)
        names << entry.name;
    names.sort();
    return names;
}

// Points into entries, so it is valid only while that list is unchanged; returns null when the
// name is absent.
const RemoteEntry *find(const QList<RemoteEntry> &entries, const QString &name)
{
    for (const RemoteEntry &entry : entries) {
        if (entry.name == name)
            return &entry;
    }
    return nullptr;
}

// Local counterpart of FtpPeer::put: makes the parent folders, and succeeds only if every byte is
// written.
bool writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

} // namespace

// Each test drives FtpSession, UploadJob or DownloadJob against a live FtpPeer, or a bare
// QTcpServer, and checks both the result and the files on disk at each end.
class TestFtpSession : public QObject
{
    Q_OBJECT

    // Peers shared by the tests that do not look at the whole root listing (a peer takes a second
    // to start on a busy machine).
    FtpPeer m_plain;
    FtpPeer m_tls;
    FtpPeer m_special; // "../x" in the root listing; "big.bin" downloads are cut halfway

private slots:
    // The certificate is made before any peer starts. A failure here stops the whole test case,
    // because the shared peers are used throughout.
    void initTestCase()
    {
        QVERIFY(FtpPeer::makeCertificate());
        QVERIFY(m_plain.start());
        QVERIFY(m_tls.startTls());
        QVERIFY(m_special.start({u"--hostile"_s, u"--cut"_s, u"big.bin"_s}));
    }

    // The same checks over MLSD, over LIST only, and over FTPS.
    void loginIsCheckedAndListingHasKinds_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("tls");
        QTest::newRow("plain, MLSD") << QStringList() << false;
        QTest::newRow("plain, LIST only") << QStringList{u"--no-mlsd"_s} << false;
        QTest::newRow("FTPS") << QStringList() << true;
    }
    void loginIsCheckedAndListingHasKinds()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, tls);
        // Each row gets its own peer, because the root listing must hold exactly the three files
        // put here.
        FtpPeer peer;
        QVERIFY(tls ? peer.startTls(arguments) : peer.start(arguments));
        QVERIFY(peer.put(u"sub/inner.txt"_s, "inner"));
        QVERIFY(peer.put(u"a.txt"_s, "hello"));
        QVERIFY(peer.put(u"empty.bin"_s, {}));

        FtpSession refused(peer.options(u"wrong"_s));
        const FtpResult denied = refused.connectToServer();
        QVERIFY(!denied.ok);
        QVERIFY(!refused.isConnected());
        QVERIFY(denied.message.contains(u"ログインできません"_s));
        // The refusal must not echo the password that was typed.
        QVERIFY(!denied.message.contains(u"wrong"_s));

        FtpSession session(peer.options());
        const FtpResult connected = session.connectToServer();
        QVERIFY2(connected.ok, qPrintable(connected.message));
        QCOMPARE(session.isEncrypted(), tls);
        QCOMPARE(session.currentFolder(), u"/"_s);
        QList<RemoteEntry> entries;
        const FtpResult listed = session.list(entries);
        QVERIFY2(listed.ok, qPrintable(listed.message));
        QCOMPARE(namesOf(entries), (QStringList{u"a.txt"_s, u"empty.bin"_s, u"sub"_s}));
        QVERIFY(find(entries, u"sub"_s)->isDirectory());
        // 5 is the length of "hello".
        QCOMPARE(find(entries, u"a.txt"_s)->size, 5);
        QVERIFY(find(entries, u"a.txt"_s)->modified.isValid());

        QVERIFY(session.changeFolder(u"sub"_s).ok);
        QCOMPARE(session.currentFolder(), u"/sub"_s);
        QVERIFY(session.list(entries).ok);
        QCOMPARE(namesOf(entries), QStringList{u"inner.txt"_s});
        // A failed change of folder must leave currentFolder at "/sub".
        QVERIFY(!session.changeFolder(u"missing"_s).ok);
        QCOMPARE(session.currentFolder(), u"/sub"_s);
        QVERIFY(session.changeToParent().ok);
        QCOMPARE(session.currentFolder(), u"/"_s);
        qint64 bytes = 0;
        QVERIFY(session.size("a.txt", bytes).ok);
        QCOMPARE(bytes, 5);
    }

    void untrustedCertificateIsRefused()
    {
        FtpOptions options = m_tls.options();
        // With no CA file, the self-signed test certificate cannot be trusted, so the TLS connect
        // must fail.
        options.caCertificatesFile.clear(); // only the system's trusted certificates
        FtpSession session(options);
        const FtpResult result = session.connectToServer();
        QVERIFY(!result.ok);
        QVERIFY(!session.isConnected());
        QVERIFY2(result.message.contains(u"証明書を信頼できない"_s), qPrintable(result.message));
        // "234" only said that encryption may begin: it is no reason.
        QVERIFY2(!result.message.contains(u"234"_s), qPrintable(result.message));
        // The last line is the library's detail, marked with its prefix.
        QVERIFY2(result.message.section(u'\n', -1).startsWith(ftpDetailPrefix()), qPrintable(result.message));
    }

    void silentServerTimesOut()
    {
        // Accepts the connection (the kernel's backlog does) and never greets.
        QTcpServer silent;
        // It listens but never accepts, so the client's TCP connect succeeds and no greeting ever
        // arrives.
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        FtpOptions options;
        options.host = u"127.0.0.1"_s;
        options.user = u"user"_s;
        options.password = u"secret"_s;
        options.port = silent.serverPort();
        // With a 1 s stall limit, the message must say 1 second, and the whole attempt must end
        // well under 15 s.
        options.stallSeconds = 1;
        QElapsedTimer timer;
        timer.start();
        FtpSession session(options);
        const FtpResult result = session.connectToServer();
        QVERIFY(!result.ok);
        QVERIFY2(result.message.contains(u"応答が1秒以上ない"_s), qPrintable(result.message));
        QVERIFY(timer.elapsed() < 15000);
        QVERIFY(!session.isConnected());
    }

    void remoteFolderOperations()
    {
        // The files here use their own names, so they do not clash with other tests that use the
        // shared plain peer.
        FtpPeer &peer = m_plain;
        QVERIFY(peer.put(u"full/keep.txt"_s, "x"));
        QVERIFY(peer.put(u"old.txt"_s, "old"));
        FtpSession session(peer.options());
        QVERIFY(session.connectToServer().ok);
        QVERIFY(session.makeFolder(u"新しい"_s).ok);
        QVERIFY(QFileInfo(peer.root() + u"/新しい"_s).isDir());
        // rename takes raw name bytes: wireName gives one char per UTF-8 byte, and wireBytes turns
        // that back into the bytes.
        QVERIFY(session.rename("old.txt", wireBytes(::wireName(u"名前.txt"_s))).ok);
        QCOMPARE(peer.read(u"名前.txt"_s), QByteArray("old"));
        QVERIFY(session.deleteFile(wireBytes(::wireName(u"名前.txt"_s))).ok);
        QVERIFY(!QFile::exists(peer.root() + u"/名前.txt"_s));
        QVERIFY(session.removeFolder(wireBytes(::wireName(u"新しい"_s))).ok);
        // A folder that still holds keep.txt must not be removed, and its file must survive.
        const FtpResult notEmpty = session.removeFolder("full");
        QVERIFY(!notEmpty.ok);
        QVERIFY(QFile::exists(peer.root() + u"/full/keep.txt"_s));
        // A name cannot smuggle a second command.
        QVERIFY(!session.makeFolder(u"a\r\nDELE full/keep.txt"_s).ok);
        QVERIFY(QFile::exists(peer.root() + u"/full/keep.txt"_s));
    }

    void uploadSendsTheNameAsUtf8Bytes_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::addColumn<bool>("late");
        QTest::newRow("plain") << false << false;
        QTest::newRow("FTPS") << true << false;
        // A busy server finishes the data connection's handshake only after the client sent everything and
        // closed: nothing it sends then may cut the upload short, and a cut one is never "complete".
        QTest::newRow("FTPS, handshake finished late") << true << true;
    }
    void uploadSendsTheNameAsUtf8Bytes()
    {
        QFETCH(bool, tls);
        QFETCH(bool, late);
        // Started only for the late-handshake row; otherwise it stays unstarted and unused.
        FtpPeer latePeer;
        if (late)
            QVERIFY(latePeer.startTls({u"--late-handshake"_s}));
        FtpPeer &peer = late ? latePeer : tls ? m_tls : m_plain;
        QVERIFY(QDir().mkpath(peer.root() + u"/up"_s));
        QTemporaryDir work;
        const QString name = u"見積書①.txt"_s;
        QByteArray content;
        // 200,000 bytes cycling through a to z, so a cut or reordered upload shows up in the
        // byte-for-byte comparison.
        for (int i = 0; i < 200000; ++i)
            content += char('a' + i % 26);
        QVERIFY(writeFile(work.filePath(name), content));
        TransferProgress progress;
        UploadJob job(peer.options(), work.path(), name, u"/up/"_s, &progress);
        ProgressState state;
        const JobResult result = runJobHere(job, &state);
        QVERIFY2(result.ok(), qPrintable(result.message));
        // Progress must count every byte of the file.
        QCOMPARE(progress.done.load(), content.size());
        // The bytes on the server's disk are the name's UTF-8 bytes.
        const QByteArray expected = QByteArray(QFile::encodeName(peer.root())) + "/up/" + name.toUtf8();
        QFile stored(QString::fromUtf8(expected));
        QVERIFY(stored.open(QIODevice::ReadOnly));
        QCOMPARE(stored.readAll(), content);
    }

    void uploadFailures_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("message");
        QTest::newRow("bad login") << u"wrong"_s << u"a.txt"_s << u"/uf/"_s << u"サーバの接続に失敗しました．"_s;
        QTest::newRow("missing file") << u"secret"_s << u"gone.txt"_s << u"/uf/"_s << u"ファイルが見つかりません．"_s;
        // A folder given as the file to send gets the same "file not found" message.
        QTest::newRow("a folder") << u"secret"_s << u"folder"_s << u"/uf/"_s << u"ファイルが見つかりません．"_s;
        QTest::newRow("missing target") << u"secret"_s << u"a.txt"_s << u"/nowhere/"_s
                                        << u"転送先のディレクトリが存在しません．"_s;
    }
    void uploadFailures()
    {
        QFETCH(QString, password);
        QFETCH(QString, file);
        QFETCH(QString, target);
        QFETCH(QString, message);
        FtpPeer &peer = m_plain;
        QVERIFY(QDir().mkpath(peer.root() + u"/uf"_s));
        QTemporaryDir work;
        QVERIFY(writeFile(work.filePath(u"a.txt"_s), "abc"));
        QVERIFY(QDir(work.path()).mkdir(u"folder"_s));
        UploadJob job(peer.options(password), work.path(), file, target);
        const JobResult result = runJobHere(job);
        QVERIFY(!result.ok());
        QVERIFY2(result.message.startsWith(message), qPrintable(result.message));
        // After any failure, no file may appear in either target folder.
        QVERIFY(!QFile::exists(peer.root() + u"/uf/a.txt"_s));
        QVERIFY(!QFile::exists(peer.root() + u"/nowhere/a.txt"_s));
    }

    void downloads_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("existing");
        QTest::newRow("file") << u"a.txt"_s << QByteArray("hello") << QByteArray();
        QTest::newRow("empty file") << u"empty.bin"_s << QByteArray() << QByteArray();
        // The old file is 16 bytes and the new content is 3, so any leftover old bytes would fail
        // the comparison.
        QTest::newRow("over an existing file") << u"a.txt"_s << QByteArray("new") << QByteArray("older and longer");
        QTest::newRow("Japanese name") << u"報告.txt"_s << QByteArray(70000, 'z') << QByteArray();
    }
    void downloads()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, existing);
        FtpPeer &peer = m_plain;
        QVERIFY(peer.put(name, content));
        QTemporaryDir down;
        if (!existing.isEmpty())
            QVERIFY(writeFile(down.filePath(name), existing));
        FtpSession session(peer.options());
        QVERIFY(session.connectToServer().ok);
        QList<RemoteEntry> entries;
        QVERIFY(session.list(entries).ok);
        const RemoteEntry *entry = find(entries, name);
        QVERIFY(entry);
        // The job reuses the connected session and downloads the entry as it was listed.
        DownloadJob job(session, *entry, down.path());
        const JobResult result = runJobHere(job);
        QVERIFY2(result.ok(), qPrintable(result.message));
        QCOMPARE(job.fileSize(), content.size());
        QFile local(down.filePath(name));
        QVERIFY(local.open(QIODevice::ReadOnly));
        QCOMPARE(local.readAll(), content);
        // Hidden files are counted too, so a temporary file left behind would fail the test.
        QCOMPARE(QDir(down.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }

    // Each data connection after the first in a session must open at once: libcurl's own wait used to
    // sleep a second before each one.
    void transfersInOneSessionDoNotWait_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::newRow("plain") << false;
        QTest::newRow("FTPS") << true;
    }
    void transfersInOneSessionDoNotWait()
    {
        QFETCH(bool, tls);
        FtpPeer &peer = tls ? m_tls : m_plain;
        // File i holds the text of i repeated 100 times: for example, 7 gives 100 bytes and 12
        // gives 200 bytes.
        constexpr int files = 30;
        for (int i = 0; i < files; ++i)
            QVERIFY(peer.put(u"small/%1.txt"_s.arg(i), QByteArray::number(i).repeated(100)));
        FtpSession session(peer.options());
        QVERIFY(session.connectToServer().ok);
        QVERIFY(session.changeFolder(u"small"_s).ok);
        QList<RemoteEntry> entries;
        QVERIFY(session.list(entries).ok);
        QCOMPARE(entries.size(), files);
        // Always returns true, so no transfer is ever stopped by progress.
        const FtpSession::Progress progress = [](qint64, qint64) { return true; };
        // The wait was libcurl's whole poll, about a second, before some of the connections; a 4 KB
        // file on loopback takes milliseconds even on a busy machine.
        QStringList waited;
        for (int i = 0; i < files; ++i) {
            QBuffer buffer;
            buffer.open(QIODevice::WriteOnly);
            QElapsedTimer timer;
            timer.start();
            QVERIFY(session.retrieve(QByteArray::number(i) + ".txt", buffer, -1, progress).ok);
            // A 900 ms threshold catches a wait of about one second without flagging normal
            // loopback times.
            if (timer.elapsed() >= 900)
                waited << u"%1.txt: %2 ms"_s.arg(i).arg(timer.elapsed());
            QCOMPARE(buffer.data(), QByteArray::number(i).repeated(100));
        }
        // All slow files are named in the failure, not just the first.
        QVERIFY2(waited.isEmpty(), qPrintable(waited.join(u", "_s)));
    }

    void failedDownloadsLeaveNoFile_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QByteArray>("existing");
        QTest::newRow("cut by the server") << false << QByteArray();
        QTest::newRow("cut, existing file kept") << false << QByteArray("keep me");
        QTest::newRow("cancelled") << true << QByteArray();
    }
    void failedDownloadsLeaveNoFile()
    {
        QFETCH(bool, cancel);
        QFETCH(QByteArray, existing);
        // The server cuts "big.bin" halfway; "whole.bin" is cancelled by the user.
        FtpPeer &peer = m_special;
        const QString name = cancel ? u"whole.bin"_s : u"big.bin"_s;
        // 4 MiB of 'q', so the server's cut halfway falls well inside the transfer.
        QVERIFY(peer.put(name, QByteArray(4 * 1024 * 1024, 'q')));
        QTemporaryDir down;
        if (!existing.isEmpty())
            QVERIFY(writeFile(down.filePath(name), existing));
        FtpSession session(peer.options());
        QVERIFY(session.connectToServer().ok);
        QList<RemoteEntry> entries;
        QVERIFY(session.list(entries).ok);
        DownloadJob job(session, *find(entries, name), down.path());
        ProgressState state;
        if (cancel)
            state.cancelAfterReports(1); // "中止" at the first report of the transfer
        const JobResult result = runJobHere(job, &state);
        QVERIFY(!result.ok());
        // A cut by the server must not be reported as a cancel, and a cancel must not be reported
        // as a failure.
        QCOMPARE(result.wasCancelled(), cancel);
        QVERIFY(result.message.contains(u"保存していません"_s));
        // A cut transfer is said as a lost connection; no progress reply ("150 ...") as its reason.
        if (!cancel) {
            QVERIFY2(result.message.contains(u"接続が切れました"_s), qPrintable(result.message));
            QVERIFY2(!result.message.contains(u"150"_s), qPrintable(result.message));
        }
        // Hidden files are counted, so a partial download under a hidden name would be caught.
        const QStringList left = QDir(down.path()).entryList(QDir::Files | QDir::Hidden);
        if (existing.isEmpty()) {
            QCOMPARE(left, QStringList());
        } else {
            // After a cut download, a file that was there before must remain with its old content.
            QCOMPARE(left, QStringList{name});
            QFile kept(down.filePath(name));
            QVERIFY(kept.open(QIODevice::ReadOnly));
            QCOMPARE(kept.readAll(), existing);
        }
    }

    void hostileNameIsNotWrittenOutside_data()
    {
        QTest::addColumn<bool>("mlsd");
        QTest::newRow("MLSD") << true;
        QTest::newRow("LIST") << false;
    }
    void hostileNameIsNotWrittenOutside()
    {
        QFETCH(bool, mlsd);
        FtpPeer listOnly;
        // The LIST row needs its own hostile peer without MLSD; the MLSD row uses the shared
        // m_special.
        if (!mlsd)
            QVERIFY(listOnly.start({u"--hostile"_s, u"--no-mlsd"_s}));
        FtpPeer &peer = mlsd ? m_special : listOnly;
        QVERIFY(peer.put(u"x"_s, "bad"));
        QTemporaryDir base;
        // The download folder sits one level below base, so a write to "../x" would land at
        // base/x, which the checks below look for.
        const QString down = base.filePath(u"DownDr"_s);
        QVERIFY(QDir().mkpath(down));
        FtpSession session(peer.options());
        QVERIFY(session.connectToServer().ok);
        QList<RemoteEntry> entries;
        QVERIFY(session.list(entries).ok);
        const RemoteEntry *hostile = find(entries, u"../x"_s);
        QVERIFY(hostile);
        DownloadJob job(session, *hostile, down);
        const JobResult result = runJobHere(job);
        QVERIFY(!result.ok());
        // The refusal names the entry it would not write.
        QVERIFY(result.message.contains(u"../x"_s));
        QVERIFY(!QFile::exists(base.filePath(u"x"_s)));
        QCOMPARE(QDir(down).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    }

    void safeLocalNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("safe");
        QTest::newRow("plain") << u"a.txt"_s << true;
        QTest::newRow("Japanese") << u"見積書.xlsx"_s << true;
        QTest::newRow("dots inside") << u"v1..2.txt"_s << true;
        // ".." on its own is unsafe, while two dots inside a name ("v1..2.txt") are allowed.
        QTest::newRow("parent") << u".."_s << false;
        QTest::newRow("parent path") << u"../x"_s << false;
        QTest::newRow("slash") << u"a/b"_s << false;
        QTest::newRow("backslash") << u"..\\x"_s << false;
        QTest::newRow("absolute") << u"/etc/passwd"_s << false;
        // A drive-relative name such as "C:x" is refused too, not only absolute paths.
        QTest::newRow("drive") << u"C:x"_s << false;
        QTest::newRow("line break") << u"a\nb"_s << false;
    }
    void safeLocalNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, safe);
        QCOMPARE(isSafeLocalName(name), safe);
    }

    void wireName()
    {
        // "あ" is E3 81 82 in UTF-8, so its wire name is three chars, one per byte, the first being
        // U+00E3; ASCII text is expected unchanged.
        const QString wire = ::wireName(u"あ"_s);
        QCOMPARE(wire.size(), 3);
        QCOMPARE(wire.at(0).unicode(), 0xE3);
        QCOMPARE(wireBytes(wire), QByteArray("\xE3\x81\x82"));
        QCOMPARE(::wireName(u"abc"_s), u"abc"_s);
    }
};

QTEST_GUILESS_MAIN(TestFtpSession)
#include "tst_ftpsession.moc"
