// The "Up/Down" sub-page inside the real main window, against a real FTP server on loopback.
#include "FtpAddress.h"
#include "FtpPeer.h"
#include "JobRunner.h"
#include "KeyboardMenus.h"
#include "MainWindow.h"
#include "RemoteListModel.h"
#include "ScriptedDialogs.h"
#include "SecretStore.h"
#include "Settings.h"
#include "SettingsPage.h"
#include "TestPaths.h"
#include "TransferPage.h"
#include "WorkFolderModel.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

bool writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

} // namespace

// The frame with the transfer sub-page, a temporary home and a synchronous runner.
struct Fixture
{
    // Each fixture gets a fresh QTemporaryDir home, so the settings file, desktop and work folder
    // never carry over between tests, while files put on a shared peer do. The runner is made
    // synchronous, so a click's job is finished before the next test line checks its result. The
    // page is aimed at the peer's port and certificate, and the sub-pager is set to index 3, which
    // is where the Up/Down sub-page sits (see workFolderClickEndsTheSession).
    explicit Fixture(FtpPeer &peer, const QString &startFolder = {}, const QString &password = u"secret"_s)
    {
        context.paths = temporaryPaths(dir.path());
        QDir().mkpath(context.paths.desktop);
        QDir().mkpath(context.paths.workFolder());
        // The ini file is set before any write, so the four FTP keys below land in this fixture's
        // own settings file and nowhere else.
        settings.setIniFileName(context.paths.settingsFile());
        settings.writeString(u"HOST1"_s, u"localhost"_s);
        settings.writeString(u"IDNO"_s, u"user"_s);
        settings.writeString(u"Pass1"_s, password);
        settings.writeString(u"KaisiAD"_s, startFolder);
        // This is set before the page is built; connectListsAndDisconnects switches it afterwards
        // to run the jobs on a worker thread.
        runner.setSynchronous(true);
        context.settings = &settings;
        context.dialogs = &dialogs;
        context.runner = &runner;
        // Only the transfer page is filled in; the other members of PageSet keep their defaults.
        PageSet pages;
        page = new TransferPage(context);
        page->setConnectionOverrides(peer.port(), FtpPeer::certificateFile());
        pages.transfer = page;
        form = std::make_unique<MainWindow>(context, pages, [](const QString &) { return QString(); });
        form->subPager()->setCurrentIndex(3);
    }

    // qFatal stops the whole run when a control name is missing, so a renamed control fails loudly
    // here rather than as a null dereference later in a test.
    template <typename T> T *child(const QString &name)
    {
        T *found = page->findChild<T *>(name);
        if (!found)
            qFatal("no control %s", qPrintable(name));
        return found;
    }
    QPushButton *button(const QString &name) { return child<QPushButton>(name); }
    void click(const QString &name) { button(name)->click(); }
    QTreeView *list() { return child<QTreeView>(u"ListView1"_s); }
    // Reads column 0 of the remote model in model order, so the result follows the current sort;
    // header clicks change what this returns.
    QStringList rows()
    {
        QStringList names;
        for (int row = 0; row < page->remoteList()->rowCount(); ++row)
            names << page->remoteList()->index(row, 0).data().toString();
        return names;
    }
    // Gives -1 for a name that is not listed, and the index built from -1 in clickRow is then
    // invalid.
    int rowOf(const QString &name) { return int(rows().indexOf(name)); }
    // The current index is set and clicked is emitted by hand, so the page reacts without the
    // window being shown or a real mouse event.
    void clickRow(const QString &name)
    {
        const QModelIndex index = page->remoteList()->index(rowOf(name), 0);
        list()->setCurrentIndex(index);
        emit list()->clicked(index);
    }
    // clicked is emitted before doubleClicked, the same order a real double click produces, so any
    // state the page sets on the first click is in place when the double click is handled.
    void doubleClickRow(const QString &name)
    {
        const QModelIndex index = page->remoteList()->index(rowOf(name), 0);
        list()->setCurrentIndex(index);
        emit list()->clicked(index);
        emit list()->doubleClicked(index);
    }
    // The upload-history combo box belongs to the main window, not to the page, so child<> could
    // not find it.
    QComboBox *target() { return form->uploadHistory(); }

    // Declaration order matters: dir, secrets and settings are built before context points at
    // them. form is declared last, so it is destroyed first, while the settings, dialogs and
    // runner it was given are still alive.
    QTemporaryDir dir;
    MemorySecretStore secrets;
    Settings settings{&secrets};
    ScriptedDialogs dialogs;
    JobRunner runner;
    AppContext context;
    TransferPage *page = nullptr;
    std::unique_ptr<MainWindow> form;
};

class TestTransferPage : public QObject
{
    Q_OBJECT

    // One server for the tests that keep to folders of their own (a peer takes a second to start).
    FtpPeer m_shared;
    // Files put on m_shared stay there between tests, so renameOntoAListedNameIsRefused takes a
    // fresh folder per data row by pre-incrementing this: rename1, rename2, rename3.
    int m_folders = 0;

private slots:
    // Keyboard menus are installed before any widget is built. The certificate is made before any
    // peer starts, because TLS peers and every fixture's connection overrides use it.
    void initTestCase()
    {
        installKeyboardMenus();
        QVERIFY(FtpPeer::makeCertificate());
        QVERIFY(m_shared.start());
    }

    // A password the secret store could not give is said so, and no login is tried with an empty one.
    void unreadablePasswordIsSaidSo_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("connect") << u"CuteButton1"_s;
        QTest::newRow("upload") << u"CuteButton2"_s;
    }
    // The secret store is put into its failing state before the click. Both buttons must then
    // raise exactly that one error text and leave the page unconnected.
    void unreadablePasswordIsSaidSo()
    {
        QFETCH(QString, button);
        Fixture f(m_shared);
        f.secrets.setFailing(true, false);
        f.click(button);
        QCOMPARE(f.dialogs.texts(u"error"_s), QStringList{passwordUnreadableMessage()});
        QVERIFY(!f.page->isConnected());
    }

    void connectListsAndDisconnects_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::addColumn<bool>("threaded");
        QTest::newRow("plain") << false << false;
        QTest::newRow("FTPS, jobs on a worker thread") << true << true;
    }
    // This test uses its own peer, so files that other tests put on the shared server cannot show
    // up in the expected rows.
    void connectListsAndDisconnects()
    {
        QFETCH(bool, tls);
        QFETCH(bool, threaded);
        FtpPeer peer;
        // Each row starts the peer to match it: the TLS row uses startTls, the plain row uses
        // start.
        QVERIFY(tls ? peer.startTls() : peer.start());
        QVERIFY(peer.put(u"b.txt"_s, "bb"));
        QVERIFY(peer.put(u"a/x.txt"_s, "x"));
        QVERIFY(peer.put(u"d/y.txt"_s, "y"));
        Fixture f(peer);
        f.runner.setSynchronous(!threaded);
        // Button6 stays disabled until a row has been chosen.
        QVERIFY(!f.button(u"Button6"_s)->isEnabled());
        f.click(u"CuteButton1"_s);
        QVERIFY2(f.dialogs.shown.isEmpty(), qPrintable(f.dialogs.texts().join(u'|')));
        QVERIFY(f.page->isConnected());
        QCOMPARE(f.button(u"CuteButton1"_s)->text(), u"クラウド切断"_s);
        QCOMPARE(f.button(u"CuteButton1"_s)->palette().color(QPalette::Button), TransferPage::connectedColour());
        // The default order lists folders first, then files, each ascending by name.
        QCOMPARE(f.rows(), (QStringList{u"a"_s, u"d"_s, u"b.txt"_s}));
        QCOMPARE(f.target()->currentText(), u"/"_s);
        // Label112 must be empty exactly when the session is TLS, and must carry some text on a
        // plain connection.
        QCOMPARE(f.child<QLabel>(u"Label112"_s)->text().isEmpty(), tls);
        // At the root nothing can be renamed, made or deleted.
        f.clickRow(u"b.txt"_s);
        QVERIFY(f.button(u"Button6"_s)->isEnabled());
        QVERIFY(!f.button(u"Button3"_s)->isEnabled());
        QVERIFY(!f.button(u"Button2"_s)->isEnabled());
        QVERIFY(!f.button(u"ShineSpeedButton5"_s)->isEnabled());
        // A size of 2 is the length of the "bb" put for b.txt above.
        QCOMPARE(f.page->fileSize(), 2);
        QCOMPARE(f.child<QLineEdit>(u"LabelEdit"_s)->text(), u"b.txt"_s);

        // Header click on the names: descending with folders last.
        emit f.list()->header()->sectionClicked(0);
        // One header click on column 0 reverses the names and puts folders after files: b.txt,
        // then d, then a.
        QCOMPARE(f.rows(), (QStringList{u"b.txt"_s, u"d"_s, u"a"_s}));

        f.doubleClickRow(u"a"_s);
        QCOMPARE(f.rows(), QStringList{u"x.txt"_s});
        // The upload target follows the folder entered and ends with a slash.
        QCOMPARE(f.target()->currentText(), u"/a/"_s);
        QVERIFY(f.button(u"ShineSpeedButton5"_s)->isEnabled());
        QVERIFY(f.button(u"Button2"_s)->isEnabled());

        // Going back from /a returns to the root, where there is nothing higher, so the back
        // button turns disabled.
        f.click(u"ShineSpeedButton5"_s);
        QCOMPARE(f.page->currentRemoteFolder(), u"/"_s);
        QVERIFY(!f.button(u"ShineSpeedButton5"_s)->isEnabled());

        // CheckBox9 is checked before disconnecting so the test can show that disconnecting clears
        // it.
        f.child<QCheckBox>(u"CheckBox9"_s)->setChecked(true);
        f.click(u"CuteButton1"_s);
        QVERIFY(!f.page->isConnected());
        QCOMPARE(f.button(u"CuteButton1"_s)->text(), u"クラウド接続"_s);
        QCOMPARE(f.button(u"CuteButton1"_s)->palette().color(QPalette::Button), TransferPage::disconnectedColour());
        QVERIFY(!f.child<QCheckBox>(u"CheckBox9"_s)->isChecked());
        QCOMPARE(f.page->remoteList()->rowCount(), 0);
        // Disconnecting empties the list and resets the sort to column 0, direction 1, even though
        // the header click above had changed it.
        QCOMPARE(f.page->remoteList()->sortColumn(), 0);
        QCOMPARE(f.page->remoteList()->sortDirection(0), 1);
    }

    void failedConnectionKeepsTheProgramRunning_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("start");
        QTest::newRow("bad login") << u"wrong"_s << QString();
        QTest::newRow("missing start folder") << u"secret"_s << u"/nowhere"_s;
    }
    // Both rows use the shared peer. Exactly one dialog is expected, it starts with the fixed
    // failure line, and it must not echo the password, including in the "missing start folder" row
    // where the password is the right one.
    void failedConnectionKeepsTheProgramRunning()
    {
        QFETCH(QString, password);
        QFETCH(QString, start);
        FtpPeer &peer = m_shared;
        Fixture f(peer, start, password);
        f.click(u"CuteButton1"_s);
        QCOMPARE(f.dialogs.shown.size(), 1);
        QVERIFY(f.dialogs.shown.first().text.startsWith(u"接続に失敗しました\n"_s));
        QVERIFY(!f.dialogs.shown.first().text.contains(password));
        QVERIFY(!f.page->isConnected());
        QCOMPARE(f.button(u"CuteButton1"_s)->text(), u"クラウド接続"_s);
        // Still usable: the settings fixed, the next try connects.
        f.settings.writeString(u"Pass1"_s, u"secret"_s);
        f.settings.writeString(u"KaisiAD"_s, QString());
        f.click(u"CuteButton1"_s);
        QVERIFY(f.page->isConnected());
    }

    // The port rides in the host field; a wrong one is said before any connection.
    void portInTheHostField_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("says");
        QTest::newRow("the peer's port") << u"localhost:%1"_s << QString();
        QTest::newRow("nothing listening there")
            << u"localhost:%2"_s
            << u"接続に失敗しました\nサーバ「localhost」（ポート %2）に接続できません。サーバ名とポート番号を確かめ"_s;
        QTest::newRow("port out of range") << u"localhost:70000"_s << FtpAddress::invalidMessage(u"localhost:70000"_s);
    }
    void portInTheHostField()
    {
        QFETCH(QString, host);
        QFETCH(QString, says);
        FtpPeer &peer = m_shared;
        // A loopback listener is opened on an ephemeral port and closed when the block ends, which
        // gives a port that was just freed, so nothing should be listening there.
        quint16 closedPort = 0;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            closedPort = probe.serverPort();
        }
        // %1 becomes the peer's port and %2 the freed port. For example, if the probe got 54321,
        // "localhost:%2" becomes "localhost:54321", and the expected text names port 54321 too.
        const QString typed =
            QString(host).replace(u"%1"_s, QString::number(peer.port())).replace(u"%2"_s, QString::number(closedPort));
        says.replace(u"%2"_s, QString::number(closedPort));
        Fixture f(peer);
        // With the override port set to 0, the first row can only reach the peer through the port
        // typed in the host field.
        f.page->setConnectionOverrides(0, FtpPeer::certificateFile());
        f.settings.writeString(u"HOST1"_s, typed);
        f.click(u"CuteButton1"_s);
        // An empty expected text means this row expects a clean connection.
        if (says.isEmpty()) {
            QVERIFY2(f.dialogs.shown.isEmpty(), qPrintable(f.dialogs.texts().join(u'|')));
            QVERIFY(f.page->isConnected());
            return;
        }
        QVERIFY(!f.page->isConnected());
        QCOMPARE(f.dialogs.shown.size(), 1);
        const QString text = f.dialogs.shown.first().text;
        QVERIFY2(text.startsWith(says), qPrintable(text));
        // The library's English only on the last line, as a detail.
        const QStringList lines = text.split(u'\n');
        // Every line except the last must be free of the library's English wording; the last line
        // is left free to carry it as a detail.
        for (qsizetype i = 0; i + 1 < lines.size(); ++i)
            QVERIFY2(!lines.at(i).contains(u"Failed"_s) && !lines.at(i).contains(u"connect to"_s), qPrintable(text));
    }

    // A download from a server that went away says so, not that the file was not found, and
    // leaves nothing.
    void downloadFromAServerThatWentAway()
    {
        // The peer is held in a unique_ptr so reset() can stop it mid-session: after the listing
        // and the row choice, but before the download.
        auto peer = std::make_unique<FtpPeer>();
        QVERIFY(peer->start());
        QVERIFY(peer->put(u"gone.txt"_s, "data"));
        Fixture f(*peer);
        f.click(u"CuteButton1"_s);
        QVERIFY(f.page->isConnected());
        f.clickRow(u"gone.txt"_s);
        peer.reset();
        f.click(u"Button6"_s);
        const QString text = f.dialogs.texts().join(u'\n');
        QVERIFY2(!text.contains(u"指定したページまたはファイルが見つかりませんでした"_s), qPrintable(text));
        QVERIFY2(text.contains(u"接続が切れました"_s), qPrintable(text));
        // The failed download must leave no partial file behind in the download folder.
        QVERIFY(!QFileInfo::exists(f.context.paths.downloadFolder() + u"/gone.txt"_s));
        QCOMPARE(f.child<QLabel>(u"Label112"_s)->text(), u"ダウンロード中止"_s);
    }

    // "設定されていません！！" goes on to name the empty fields of 設定's FTP block.
    void incompleteSettings_data()
    {
        QTest::addColumn<QStringList>("emptied");
        QTest::addColumn<QString>("fields");
        QTest::newRow("pass") << QStringList{u"Pass1"_s} << u"「pass」"_s;
        QTest::newRow("host and user") << QStringList{u"HOST1"_s, u"IDNO"_s} << u"「hostｱﾄﾞﾚｽ」、「User ID」"_s;
    }

    void incompleteSettings()
    {
        QFETCH(QStringList, emptied);
        QFETCH(QString, fields);
        FtpPeer &peer = m_shared;
        Fixture f(peer);
        // Emptying a key and leaving the sub-page, then coming back through index 0, makes the
        // page read the settings again; CuteButton2 is then disabled.
        for (const QString &key : emptied)
            f.settings.writeString(key, QString());
        f.form->subPager()->setCurrentIndex(0);
        f.form->subPager()->setCurrentIndex(3);
        QVERIFY(!f.button(u"CuteButton2"_s)->isEnabled());
        f.click(u"CuteButton1"_s);
        // The emptied fields are named in the message, joined as the data rows show, between the
        // fixed lead text and the fixed closing text.
        QCOMPARE(f.dialogs.texts(),
                 QStringList{u"設定されていません！！\n「設定」ページの「FTP」欄の"_s + fields +
                             u"が空です。入力して「保存」を押してから、もう一度「クラウド接続」を押してください。"_s});
    }

    void startFolderIsTheFloor()
    {
        FtpPeer &peer = m_shared;
        // The file goes on the shared server under home/web, and the fixture's start folder makes
        // /home/web the lowest folder the page will go back to.
        QVERIFY(peer.put(u"home/web/deeper/f.txt"_s, "f"));
        Fixture f(peer, u"/home/web"_s);
        f.click(u"CuteButton1"_s);
        QCOMPARE(f.page->currentRemoteFolder(), u"/home/web"_s);
        QCOMPARE(f.rows(), QStringList{u"deeper"_s});
        f.doubleClickRow(u"deeper"_s);
        QCOMPARE(f.page->currentRemoteFolder(), u"/home/web/deeper"_s);
        f.click(u"ShineSpeedButton5"_s);
        QCOMPARE(f.page->currentRemoteFolder(), u"/home/web"_s);
        QVERIFY(f.button(u"ShineSpeedButton5"_s)->isEnabled());
        // A second back at the start folder leaves the folder unchanged and disables the button.
        f.click(u"ShineSpeedButton5"_s);
        // The floor: no change, "戻る" disabled.
        QCOMPARE(f.page->currentRemoteFolder(), u"/home/web"_s);
        QVERIFY(!f.button(u"ShineSpeedButton5"_s)->isEnabled());
    }

    void uploadFromTheWorkFolder()
    {
        FtpPeer &peer = m_shared;
        // The upload target folder is made on the shared server's root before the fixture
        // connects.
        QVERIFY(QDir(peer.root()).mkdir(u"up"_s));
        Fixture f(peer);
        const QString name = u"案内状.pdf"_s;
        QVERIFY(writeFile(QDir(f.context.paths.workFolder()).filePath(name), "pdf bytes"));
        // enter() fills the work-folder model from disk, so a file written before this call is
        // listed.
        f.page->enter();
        QCOMPARE(f.page->workFolderModel()->stringList(), QStringList{name});
        auto *work = f.child<QListView>(u"ListBox2"_s);
        work->setCurrentIndex(f.page->workFolderModel()->index(0));
        f.target()->setEditText(u"/up/"_s);
        f.click(u"CuteButton2"_s);
        QVERIFY2(f.dialogs.shown.isEmpty(), qPrintable(f.dialogs.texts().join(u'|')));
        QCOMPARE(f.child<QLabel>(u"Label112"_s)->text(), u"アップロード終了"_s);
        QCOMPARE(peer.read(u"up/"_s + name), QByteArray("pdf bytes"));
        // An upload does not mark the page connected; the page's own session stays closed.
        QVERIFY(!f.page->isConnected());

        // A target folder the server does not have is refused with a message, and the status label
        // shows the abort text.
        f.target()->setEditText(u"/missing/"_s);
        f.click(u"CuteButton2"_s);
        QCOMPARE(f.dialogs.texts(), QStringList{u"転送先のディレクトリが存在しません．"_s});
        QCOMPARE(f.child<QLabel>(u"Label112"_s)->text(), u"アップロード中止"_s);
    }

    // A run of uploads logs in once; a relative target is still taken from the login folder; a
    // page change ends the connection, and the next upload logs in again.
    void uploadsShareOneLogin()
    {
        // The peer is started with a log file that gets one line per login, so loginCount counts
        // newlines. It returns 0 while the file does not exist yet.
        QTemporaryDir logs;
        const QString logins = logs.filePath(u"logins"_s);
        FtpPeer peer;
        QVERIFY(peer.start({u"--logins"_s, logins}));
        // The folders up/sub and sub both exist, so if a relative "sub/" were resolved from the
        // folder of the previous upload, b.txt would land in up/sub; the test checks that it lands
        // in sub.
        for (const QString &folder : {u"up"_s, u"sub"_s, u"up/sub"_s})
            QVERIFY(QDir(peer.root()).mkpath(folder));
        Fixture f(peer);
        for (const QString &name : {u"a.txt"_s, u"b.txt"_s, u"c.txt"_s})
            QVERIFY(writeFile(QDir(f.context.paths.workFolder()).filePath(name), name.toUtf8()));
        f.page->enter();
        auto *work = f.child<QListView>(u"ListBox2"_s);
        // The file is chosen by its name's position in the model rather than by creation order.
        // The lambda returns the status label's text after the upload.
        auto upload = [&](const QString &name, const QString &target) {
            work->setCurrentIndex(
                f.page->workFolderModel()->index(int(f.page->workFolderModel()->stringList().indexOf(name))));
            f.target()->setEditText(target);
            f.click(u"CuteButton2"_s);
            return f.child<QLabel>(u"Label112"_s)->text();
        };
        auto loginCount = [&] {
            QFile file(logins);
            return file.open(QIODevice::ReadOnly) ? file.readAll().count('\n') : 0;
        };
        QCOMPARE(upload(u"a.txt"_s, u"/up/"_s), u"アップロード終了"_s);
        QCOMPARE(upload(u"b.txt"_s, u"sub/"_s), u"アップロード終了"_s);
        QVERIFY2(f.dialogs.shown.isEmpty(), qPrintable(f.dialogs.texts().join(u'|')));
        QCOMPARE(peer.read(u"up/a.txt"_s), QByteArray("a.txt"));
        QCOMPARE(peer.read(u"sub/b.txt"_s), QByteArray("b.txt"));
        QVERIFY(!QFile::exists(peer.root() + u"/up/sub/b.txt"_s));
        QCOMPARE(loginCount(), 1);
        // The page still shows no connection, as after every upload.
        QVERIFY(!f.page->isConnected());
        // After the uploads the page is not connected, yet the upload connection is still held
        // open for reuse.
        QVERIFY(f.page->hasUploadConnection());

        // Leaving the sub-page drops the upload connection, so the next upload has to log in
        // again, which makes the count 2.
        f.form->subPager()->setCurrentIndex(0);
        QVERIFY(!f.page->hasUploadConnection());
        f.form->subPager()->setCurrentIndex(3);
        QCOMPARE(upload(u"c.txt"_s, u"/up/"_s), u"アップロード終了"_s);
        QCOMPARE(peer.read(u"up/c.txt"_s), QByteArray("c.txt"));
        QCOMPARE(loginCount(), 2);
    }

    void downloadIntoTheDownloadFolder()
    {
        FtpPeer &peer = m_shared;
        QVERIFY(peer.put(u"data.csv"_s, "1,2,3"));
        // A zero-byte file is listed too; its download must still create an empty file.
        QVERIFY(peer.put(u"zero.txt"_s, {}));
        Fixture f(peer);
        f.click(u"CuteButton1"_s);
        f.clickRow(u"data.csv"_s);
        f.click(u"Button6"_s);
        QVERIFY2(f.dialogs.shown.isEmpty(), qPrintable(f.dialogs.texts().join(u'|')));
        const QString down = f.context.paths.downloadFolder();
        QFile got(down + u"/data.csv"_s);
        QVERIFY(got.open(QIODevice::ReadOnly));
        QCOMPARE(got.readAll(), QByteArray("1,2,3"));
        QCOMPARE(f.child<QLabel>(u"Label112"_s)->text(), u"ダウンロード終了"_s);
        // The desktop shortcut is a symbolic link to the download folder.
        const QFileInfo link(f.context.paths.desktop + u"/DownDr"_s);
        QVERIFY(link.isSymLink());
        // canonicalFilePath resolves links on both sides, so the check holds even if the temporary
        // home itself is reached through a link.
        QCOMPARE(QFileInfo(link.symLinkTarget()).canonicalFilePath(), QFileInfo(down).canonicalFilePath());

        f.clickRow(u"zero.txt"_s);
        f.click(u"Button6"_s);
        QVERIFY(QFileInfo(down + u"/zero.txt"_s).isFile());
        QCOMPARE(QFileInfo(down + u"/zero.txt"_s).size(), 0);
    }

    // A link to a folder opens as a folder; a link to a file, which the server will not enter, is chosen
    // and downloaded as a file. With LIST the links are marked; with MLSD this server resolves them.
    void linksOpenAsFoldersOrFiles_data()
    {
        QTest::addColumn<bool>("mlsd");
        QTest::newRow("LIST") << false;
        QTest::newRow("MLSD") << true;
    }
    void linksOpenAsFoldersOrFiles()
    {
        QFETCH(bool, mlsd);
        FtpPeer peer;
        // --no-mlsd makes the peer answer with LIST only; the other row keeps MLSD.
        QVERIFY(mlsd ? peer.start() : peer.start({u"--no-mlsd"_s}));
        QVERIFY(peer.put(u"real/in.txt"_s, "in"));
        QVERIFY(peer.put(u"data.txt"_s, "linked data"));
        // The link targets are relative, so they resolve inside the peer's root: dirlink points at
        // real, and filelink points at data.txt.
        QVERIFY(QFile::link(u"real"_s, peer.root() + u"/dirlink"_s));
        QVERIFY(QFile::link(u"data.txt"_s, peer.root() + u"/filelink"_s));
        Fixture f(peer);
        f.click(u"CuteButton1"_s);
        QVERIFY(f.page->isConnected());
        QVERIFY(f.rows().contains(u"dirlink"_s) && f.rows().contains(u"filelink"_s));
        if (!mlsd) {
            // A link's own size (the length of its target's path) is not shown as a file size.
            QCOMPARE(f.page->remoteList()->index(f.rowOf(u"dirlink"_s), 1).data().toString(), u"リンク"_s);
        }

        f.doubleClickRow(u"dirlink"_s);
        QVERIFY2(f.dialogs.shown.isEmpty(), qPrintable(f.dialogs.texts().join(u'|')));
        QCOMPARE(f.page->currentRemoteFolder(), u"/dirlink"_s);
        QCOMPARE(f.rows(), QStringList{u"in.txt"_s});
        f.click(u"ShineSpeedButton5"_s);
        QCOMPARE(f.page->currentRemoteFolder(), u"/"_s);

        const QStringList atRoot = f.rows();
        // A double click on a link to a file keeps the folder and the rows as they were, and only
        // chooses the link as the file to download.
        f.doubleClickRow(u"filelink"_s);
        QVERIFY2(f.dialogs.shown.isEmpty(), qPrintable(f.dialogs.texts().join(u'|')));
        QCOMPARE(f.page->currentRemoteFolder(), u"/"_s);
        QCOMPARE(f.rows(), atRoot);
        QCOMPARE(f.child<QLineEdit>(u"LabelEdit"_s)->text(), u"filelink"_s);
        QVERIFY(f.button(u"Button6"_s)->isEnabled());
        f.click(u"Button6"_s);
        QVERIFY2(f.dialogs.shown.isEmpty(), qPrintable(f.dialogs.texts().join(u'|')));
        QFile got(f.context.paths.downloadFolder() + u"/filelink"_s);
        QVERIFY(got.open(QIODevice::ReadOnly));
        QCOMPARE(got.readAll(), QByteArray("linked data"));

        // This check runs only with LIST; the MLSD row never reaches it.
        if (!mlsd) {
            // Downloading the link to a folder says what it may be and what to do, never "page".
            f.clickRow(u"dirlink"_s);
            f.click(u"Button6"_s);
            const QString text = f.dialogs.texts().join(u'\n');
            QVERIFY2(text.startsWith(u"「dirlink」はサーバにダウンロードできるファイルとして見つかりませんでした。"_s),
                     qPrintable(text));
            QVERIFY2(text.contains(u"ダブルクリックで開いてください"_s), qPrintable(text));
            QVERIFY2(!text.contains(u"ページ"_s), qPrintable(text));
            QVERIFY(!QFileInfo::exists(f.context.paths.downloadFolder() + u"/dirlink"_s));
        }
    }

    void remoteFolderChanges()
    {
        FtpPeer &peer = m_shared;
        QVERIFY(peer.put(u"site/full/keep.txt"_s, "k"));
        QVERIFY(peer.put(u"site/old.txt"_s, "o"));
        QVERIFY(peer.put(u"site/newer/n.txt"_s, "n"));
        // The start folder /site keeps this test's files apart from the rest of the shared root.
        Fixture f(peer, u"/site"_s);
        f.click(u"CuteButton1"_s);
        // Sorted by name descending, a folder "newer" exists: "new" lands before it.
        emit f.list()->header()->sectionClicked(0);
        // textAnswers supplies the text that the next name prompt returns, here the new folder
        // name.
        f.dialogs.textAnswers.enqueue(u"new"_s);
        f.click(u"Button2"_s);
        QVERIFY(QFileInfo(peer.root() + u"/site/new"_s).isDir());
        QCOMPARE(f.list()->currentIndex().row(), f.rowOf(u"newer"_s));

        f.clickRow(u"old.txt"_s);
        f.dialogs.textAnswers.enqueue(u"改名.txt"_s);
        f.click(u"Button3"_s);
        QCOMPARE(peer.read(u"site/改名.txt"_s), QByteArray("o"));
        QCOMPARE(f.rows().count(u"改名.txt"_s), 1);
        QVERIFY(!f.rows().contains(u"old.txt"_s));

        // The folder full still holds keep.txt, so the delete is refused. The dialog just before
        // the refusal is the confirmation, and it must have the Safe default button.
        f.clickRow(u"full"_s);
        f.click(u"BitBtn1"_s);
        QCOMPARE(f.dialogs.shown.last().text, u"ディレクトリが空ではありません．"_s);
        QVERIFY(f.rows().contains(u"full"_s));
        QVERIFY(f.dialogs.shown.at(f.dialogs.shown.size() - 2).defaultButton == Dialogs::Default::Safe);

        f.clickRow(u"改名.txt"_s);
        f.click(u"BitBtn1"_s);
        QVERIFY(!QFile::exists(peer.root() + u"/site/改名.txt"_s));
        QVERIFY(!f.rows().contains(u"改名.txt"_s));

        // Cancelled question: nothing deleted.
        f.clickRow(u"new"_s);
        // A false answer declines the confirmation, so the empty folder new survives.
        f.dialogs.answers.enqueue(false);
        f.click(u"BitBtn1"_s);
        QVERIFY(QFileInfo(peer.root() + u"/site/new"_s).isDir());
    }

    // A rename onto a name the server lists is refused and the file of that name survives, also
    // when it came after the list on screen was read.
    void renameOntoAListedNameIsRefused_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("addedAfterListing");
        QTest::newRow("listed") << u"big.bin"_s << false;
        // The other-case row expects a refusal even though BIG.bin and big.bin differ only in
        // case.
        QTest::newRow("listed, other case") << u"BIG.bin"_s << false;
        QTest::newRow("added by someone else after the listing") << u"late.bin"_s << true;
    }
    // Each data row gets its own folder, and the 5 MiB content makes it visible if the existing
    // file were overwritten or truncated. In the third row the clashing file appears only after
    // the listing, so only a check against the server itself can refuse the rename.
    void renameOntoAListedNameIsRefused()
    {
        QFETCH(QString, target);
        QFETCH(bool, addedAfterListing);
        FtpPeer &peer = m_shared;
        const QString folder = u"rename%1"_s.arg(++m_folders);
        const QString existing = addedAfterListing ? target : u"big.bin"_s;
        const QByteArray big(5 * 1024 * 1024, 'b');
        QVERIFY(peer.put(folder + u"/見積書.txt"_s, "abc"));
        if (!addedAfterListing)
            QVERIFY(peer.put(folder + u'/' + existing, big));
        Fixture f(peer, u"/"_s + folder);
        f.click(u"CuteButton1"_s);
        QVERIFY(f.page->isConnected());
        if (addedAfterListing)
            QVERIFY(peer.put(folder + u'/' + existing, big));
        f.clickRow(u"見積書.txt"_s);
        f.dialogs.textAnswers.enqueue(target);
        f.click(u"Button3"_s);
        QCOMPARE(f.dialogs.texts(u"message"_s),
                 QStringList{u"変更出来ませんでした！\n%1 は既にあります。"_s.arg(target)});
        QCOMPARE(peer.read(folder + u'/' + existing), big);
        QCOMPARE(peer.read(folder + u"/見積書.txt"_s), QByteArray("abc"));
        // The list is the server's, read again: each name once.
        QStringList rows = f.rows();
        rows.sort();
        QStringList expected{existing, u"見積書.txt"_s};
        expected.sort();
        QCOMPARE(rows, expected);
    }

    void pageChangeClosesTheSession()
    {
        FtpPeer &peer = m_shared;
        Fixture f(peer);
        f.click(u"CuteButton1"_s);
        QVERIFY(f.page->isConnected());
        f.form->subPager()->setCurrentIndex(0);
        QVERIFY(!f.page->isConnected());
        QCOMPARE(f.button(u"CuteButton1"_s)->text(), u"クラウド接続"_s);
    }

    // Label112 is given a text by hand so the test can check that ending the session by a
    // work-folder click keeps it.
    void workFolderClickEndsTheSession()
    {
        FtpPeer &peer = m_shared;
        Fixture f(peer);
        QVERIFY(writeFile(QDir(f.context.paths.workFolder()).filePath(u"w.txt"_s), "w"));
        f.page->enter();
        f.click(u"CuteButton1"_s);
        QVERIFY(f.page->isConnected());
        f.child<QLabel>(u"Label112"_s)->setText(u"ダウンロード終了"_s);
        auto *work = f.child<QListView>(u"ListBox2"_s);
        const QModelIndex first = f.page->workFolderModel()->index(0);
        work->setCurrentIndex(first);
        emit work->clicked(first);
        QVERIFY(!f.page->isConnected());
        QCOMPARE(f.button(u"CuteButton1"_s)->text(), u"クラウド接続"_s);
        QCOMPARE(f.page->remoteList()->rowCount(), 0);
        // CuteButton2 is enabled because the fixture's FTP settings are complete.
        QVERIFY(f.button(u"CuteButton2"_s)->isEnabled());
        // The status label keeps its text.
        QCOMPARE(f.child<QLabel>(u"Label112"_s)->text(), u"ダウンロード終了"_s);

        // A choice from the upload history brings the "Up/Down" sub-page forward.
        f.target()->addItem(u"/x/"_s);
        // The history entry is activated while sub-page 1 is showing; the handler must bring index
        // 3 forward.
        f.form->subPager()->setCurrentIndex(1);
        emit f.target()->activated(0);
        QCOMPARE(f.form->subPager()->currentIndex(), 3);
    }

    void testButtonOnTheSettingsPage()
    {
        FtpPeer &peer = m_shared;
        Fixture f(peer);
        SettingsPage *settings = f.form->settingsPage();
        // The test fills the settings page's own fields for host, user and password, then presses
        // its check button.
        settings->findChild<QLineEdit *>(u"Edit20"_s)->setText(u"localhost"_s);
        settings->findChild<QLineEdit *>(u"Edit14"_s)->setText(u"user"_s);
        settings->findChild<QLineEdit *>(u"Edit15"_s)->setText(u"secret"_s);
        settings->findChild<QPushButton *>(u"Button7"_s)->click();
        QCOMPARE(f.dialogs.texts().size(), 1);
        QVERIFY(f.dialogs.texts().first().startsWith(u"接続可能です。"_s));
        settings->findChild<QLineEdit *>(u"Edit15"_s)->setText(u"nope"_s);
        settings->findChild<QPushButton *>(u"Button7"_s)->click();
        // The second check, with a wrong password, ends in a failure dialog, and the transfer page
        // stays unconnected throughout.
        QVERIFY(f.dialogs.texts().last().startsWith(u"接続に失敗しました"_s));
        QVERIFY(!f.page->isConnected());
    }

    void uploadHistory()
    {
        FtpPeer &peer = m_shared;
        Fixture f(peer);
        // The window is shown so the Return key reaches the combo box's line edit.
        f.form->show();
        QComboBox *box = f.target();
        box->clear();
        box->addItem(u"/b/"_s);
        // Entering "/a/" twice must leave one "/a/" entry, placed above the older "/b/".
        for (int i = 0; i < 2; ++i) {
            box->setEditText(u"/a/"_s);
            QTest::keyClick(box->lineEdit(), Qt::Key_Return);
        }
        QStringList items;
        for (int i = 0; i < box->count(); ++i)
            items << box->itemText(i);
        QCOMPARE(items, (QStringList{u"/a/"_s, u"/b/"_s}));
    }

    // The work-folder menu opens from the keyboard on the chosen file, and while it is open it is
    // among the application's windows for a screen reader.
    void workFolderMenuOpensFromTheKeyboard_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Menu key") << int(Qt::Key_Menu) << int(Qt::NoModifier);
        QTest::newRow("Shift+F10") << int(Qt::Key_F10) << int(Qt::ShiftModifier);
    }
    void workFolderMenuOpensFromTheKeyboard()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        FtpPeer &peer = m_shared;
        Fixture f(peer);
        QVERIFY(writeFile(QDir(f.context.paths.workFolder()).filePath(u"w.txt"_s), "w"));
        f.page->enter();
        QMenu *menu = f.page->workFolderMenu();
        // A known first action is added so the test can check which entry is active and what its
        // accessible name is.
        menu->addAction(u"ファイル名変更 (&R)"_s);
        f.form->show();
        f.form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.form.get()));
        f.form->subPager()->setCurrentIndex(3);
        auto *work = f.child<QListView>(u"ListBox2"_s);
        work->setFocus();
        // Focus arrives through the event loop, so QTRY_COMPARE waits for it.
        QTRY_COMPARE(QApplication::focusWidget(), work);
        work->clearSelection();
        // With no current index there is no chosen file, so the first key press must not open the
        // menu.
        work->setCurrentIndex(QModelIndex());

        // No file chosen: no menu.
        QTest::keyClick(work, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QVERIFY(!menu->isVisible());
        // Plain F10 is not the menu key.
        work->setCurrentIndex(f.page->workFolderModel()->index(0));
        QVERIFY(work->selectionModel()->isSelected(work->currentIndex()));
        QTest::keyClick(work, Qt::Key_F10);
        QVERIFY(!menu->isVisible());

        QTest::keyClick(work, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QTRY_VERIFY(menu->isVisible());
        // The menu opens with its first action active, so the keyboard can act on it right away.
        QCOMPARE(menu->activeAction(), menu->actions().constFirst());
        QAccessibleInterface *application = QAccessible::queryAccessibleInterface(qApp);
        QAccessibleInterface *open = QAccessible::queryAccessibleInterface(menu);
        QVERIFY(application && open);
        // While the menu is visible it is one of the application's accessible children; after
        // hide() it is no longer found and the index is -1.
        const int index = application->indexOfChild(open);
        QVERIFY(index >= 0);
        QCOMPARE(application->child(index)->object(), menu);
        // Only the first seven characters are compared, which leaves out the " (&R)" mnemonic
        // part, whose accessible form is not fixed here.
        QCOMPARE(open->child(0)->text(QAccessible::Name).left(7), u"ファイル名変更"_s);
        menu->hide();
        QCOMPARE(application->indexOfChild(open), -1);
    }

    void workFolderMenuAndPanelPlace()
    {
        FtpPeer &peer = m_shared;
        Fixture f(peer);
        QVERIFY(f.page->workFolderMenu());
        // The panel is created without a parent; setLocalFilesPanel must place it under the
        // LocalFilesPlace widget, and Qt's parent ownership then deletes it along with that
        // widget.
        auto *panel = new QWidget;
        f.page->setLocalFilesPanel(panel);
        QCOMPARE(panel->parentWidget()->objectName(), u"LocalFilesPlace"_s);
    }
};

QTEST_MAIN(TestTransferPage)
#include "tst_transferpage.moc"
