/*
 * Runs MainWindow's start-up, settings page and closing against a temporary home built by Start,
 * with settings in a real ini file, passwords in a MemorySecretStore and every dialog answered by
 * ScriptedDialogs. A start is openDataAtStart, which checks the stored data folder (DATDR), makes
 * the per-user folders and calls the folder-opening callback, then loadSettingsAtStart, which
 * loads the pages and shows the first-run dialog when no sender is stored. Other tests call
 * start-up functions directly: journalModeFor choosing WAL or a rollback journal, openDataFolder
 * upgrading or recovering a database through JobRunner, and claimSingleRun's per-user lock. init()
 * gives every test a fresh root.
 */
#include "ActionError.h"
#include "Application.h"
#include "Database.h"
#include "GroupNames.h"
#include "HistoryStore.h"
#include "JobRunner.h"
#include "ListFile.h"
#include "MailSettings.h"
#include "MainWindow.h"
#include "Page.h"
#include "ScriptedDialogs.h"
#include "SecretStore.h"
#include "Settings.h"
#include "SettingsPage.h"

#include <QApplication>
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLockFile>
#include <QProcess>
#include <QProgressDialog>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSysInfo>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <memory>

using namespace Qt::StringLiterals;

// A page that keeps its own settings items, as the contacts page keeps Spinmax and group1.
class SettingsItemsPage : public Page
{
public:
    void saveSettings(Settings &settings) override
    {
        // Two items written on save, so the closing test can see that each page's own items reach
        // the file.
        settings.writeInteger(u"Spinmax"_s, 1200);
        settings.writeBoolean(u"group1"_s, true);
    }
};

// A page whose settings cannot be read.
class FailingPage : public Page
{
public:
    // Throws while loading, so the error path of the first showing is taken.
    void loadSettings(Settings &) override { throw ActionError(u"読めません"_s); }
};

// One program start against a temporary home: settings store, scripted dialogs, the window.
struct Start
{
    explicit Start(const QString &root)
    {
        context.paths.userName = root + u"/appdata"_s;
        context.paths.documents = root + u"/documents"_s;
        context.paths.desktop = root + u"/desktop"_s;
        // Ends in "/" because callers append file names directly, as programDir +
        // "SetNetworkDr.sh".
        context.paths.programDir = root + u"/program/"_s;
        // Made at once so a test can put a script beside the program.
        QDir().mkpath(context.paths.programDir);
        context.settings = &settings;
        context.dialogs = &dialogs;
        settings.setIniFileName(context.paths.settingsFile());
        // Settings errors go to the scripted error box, where tests read them with texts("error").
        settings.setErrorReporter([this](const QString &text) { dialogs.errorBox(text); });
    }
    MainWindow &window(const PageSet &pages = {})
    {
        // The window is made once; later calls ignore the pages argument and return the same
        // window.
        if (!form)
            form = std::make_unique<MainWindow>(context, pages, [this](const QString &folder) {
                // Stands in for opening the data folder: it records the folder and returns an
                // empty text, which the window takes as success, while a non-empty text ends the
                // start.
                openedFolder = folder;
                return QString();
            });
        return *form;
    }
    void seed(const QString &item, const QString &value)
    {
        // The per-user folder is made before writing the item.
        QDir().mkpath(context.paths.userFolder());
        settings.writeString(item, value);
    }

    // Declared before settings, which holds a pointer to it, so the store is built first and
    // destroyed last.
    MemorySecretStore secrets;
    Settings settings{&secrets};
    ScriptedDialogs dialogs;
    AppContext context;
    QString openedFolder;
    // Last member, so it is destroyed first, while the settings and dialogs it uses still exist.
    std::unique_ptr<MainWindow> form;
};

// Stands in for a desktop that has a browser.
class FakeBrowser : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // Registered with QDesktopServices::setUrlHandler by the name "open", so it must stay a slot.
    void open(const QUrl &url) { opened << url; }
};

class TestMainWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_root;

    QString root() const { return m_root->path(); }

    template <typename T> static T *child(QWidget &parent, const QString &name)
    {
        T *found = parent.findChild<T *>(name);
        // qFatal stops the run, so callers never get a null control back.
        if (!found)
            qFatal("no control %s", qPrintable(name));
        return found;
    }

private slots:
    // Applied once to the running QApplication before any test.
    void initTestCase() { prepareApplication(*qobject_cast<QApplication *>(QCoreApplication::instance())); }
    // A fresh root per test, so no settings, locks or databases carry over.
    void init() { m_root = std::make_unique<QTemporaryDir>(); }

    void dataFolderRule_data()
    {
        QTest::addColumn<QString>("stored");
        // "default" stands for the per-user folder, other text for that folder, and a null QString
        // for a start that must refuse.
        QTest::addColumn<QString>("expected"); // "" = not ready
        QTest::newRow("empty") << u""_s << u"default"_s;
        QTest::newRow("blanks") << u"   "_s << u"default"_s;
        // Both C: drive forms fall back to the per-user folder, while D: below is a folder that is
        // not there.
        QTest::newRow("Windows C drive") << u"C:\\Data"_s << u"default"_s;
        QTest::newRow("Windows c drive lower case") << u"c:\\x"_s << u"default"_s;
        QTest::newRow("existing folder") << u"@/shared"_s << u"@/shared"_s;
        // A full-width blank is not a blank: it names a folder, which is missing here.
        QTest::newRow("full-width blank") << u"\u3000"_s << QString();
        // Blanks around a stored value are dropped on read; quotes keep a leading blank.
        QTest::newRow("leading blank kept by quotes") << u"\" @/shared\""_s << QString();
        QTest::newRow("missing folder") << u"@/nowhere"_s << QString();
        QTest::newRow("another Windows drive") << u"D:\\Email"_s << QString();
    }
    void dataFolderRule()
    {
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        stored.replace(u'@', root());
        expected.replace(u'@', root());
        // The shared folder exists in every row; only rows naming it exactly find it.
        QDir().mkpath(root() + u"/shared"_s);
        Start start(root());
        start.seed(u"DATDR"_s, stored);
        const bool created = start.window().openDataAtStart();
        const QString written = start.settings.readString(u"DATDR"_s);
        if (expected.isNull()) {
            QVERIFY(!created);
            QCOMPARE(start.dialogs.texts(u"message"_s), QStringList{u"ドライブの準備が出来ていません終了します！！"_s});
            QVERIFY(start.openedFolder.isEmpty());
        } else {
            // A "default" row expects the per-user folder, and the chosen folder is what gets
            // written back to DATDR.
            const QString folder = expected == u"default"_s ? start.context.paths.userFolder() : expected;
            QVERIFY(created);
            // The callback received the folder that was chosen.
            QCOMPARE(start.openedFolder, folder);
            QCOMPARE(written, folder);
            QVERIFY(start.dialogs.shown.isEmpty());
        }
        // The per-user folders are made whatever the outcome.
        QVERIFY(QDir(start.context.paths.tempFolder()).exists());
        // Made even when the start refuses a missing folder.
        QVERIFY(QDir(start.context.paths.workFolder()).exists());
        QVERIFY(QDir(start.context.paths.backupFolder()).exists());
    }

    void journalModeByFolder()
    {
        Start start(root());
        const Paths &paths = start.context.paths;
        QDir().mkpath(paths.userFolder());
        QDir().mkpath(root() + u"/shared"_s);
        QCOMPARE(journalModeFor(paths.userFolder(), paths), Database::JournalMode::Wal);
        // A trailing slash names the same folder and also gets WAL.
        QCOMPARE(journalModeFor(paths.userFolder() + u"/"_s, paths), Database::JournalMode::Wal);
        QCOMPARE(journalModeFor(root() + u"/shared"_s, paths), Database::JournalMode::Delete);
        // A folder below the per-user folder is not the folder itself and takes the rollback
        // journal.
        QCOMPARE(journalModeFor(paths.userFolder() + u"/TEMP"_s, paths), Database::JournalMode::Delete);

        // The default folder itself on a network file system (a home on NFS, say): never WAL.
        const QString table = root() + u"/mounts"_s;
        // Writes a table that mounts the whole root, and with it the per-user folder, as the given
        // file-system type.
        const auto mountedAs = [&](const QByteArray &type) {
            QFile mounts(table);
            if (!mounts.open(QIODevice::WriteOnly | QIODevice::Truncate))
                return false;
            mounts.write("/dev/vda / ext4 rw 0 0\nsrv:/home " + QFile::encodeName(root()) + ' ' + type + " rw 0 0\n");
            return true;
        };
        for (const QByteArray &type : {QByteArray("nfs"), QByteArray("nfs4"), QByteArray("cifs"), QByteArray("smb3"),
                                       QByteArray("fuse.sshfs")}) {
            // Each network type gives the rollback journal even for the per-user folder.
            QVERIFY(mountedAs(type));
            QVERIFY2(journalModeFor(paths.userFolder(), paths, table) == Database::JournalMode::Delete,
                     type.constData());
        }
        QVERIFY(mountedAs("ext4"));
        // The same table with ext4 gives WAL again, so the type alone made the difference.
        QCOMPARE(journalModeFor(paths.userFolder(), paths, table), Database::JournalMode::Wal);
    }

    // An older file of some size is brought up to date on a worker behind the progress window; a small or
    // a current file opens at once, without a window.
    void anUpgradeRunsBehindTheProgressWindow_data()
    {
        // The schema version that brought the index of the history's bodies.
        constexpr int bodyIndexVersion = 6;
        QTest::addColumn<int>("bodyBytes");
        QTest::addColumn<int>("version");
        QTest::addColumn<int>("jobs");
        // Only an older file with a body of about six million characters must go through the
        // runner; a small older file or a current large one opens directly.
        QTest::newRow("older and large") << 6'000'000 << bodyIndexVersion - 1 << 1;
        QTest::newRow("older and small") << 1000 << bodyIndexVersion - 1 << 0;
        QTest::newRow("current and large") << 6'000'000 << Database::SchemaVersion << 0;
    }

    void anUpgradeRunsBehindTheProgressWindow()
    {
        QFETCH(int, bodyBytes);
        QFETCH(int, version);
        QFETCH(int, jobs);
        // Each row gets its own folder, named after its data tag, so rows never share a file.
        const QString folder = root() + u"/upgrade-%1"_s.arg(QString::fromUtf8(QTest::currentDataTag()));
        QVERIFY(QDir().mkpath(folder));
        {
            Database data;
            QVERIFY(data.open(folder, Database::JournalMode::Delete).ok);
            HistoryRecord record;
            record.daytime = u"202612131000"_s;
            record.memo = u"変換前の本文"_s + QString(bodyBytes, u'x');
            // One record whose body starts with a marker and is padded to the row's size.
            QVERIFY(HistoryStore(data).insertHistory(record).ok);
        }
        {
            // As an older program left it: no index of the bodies yet.
            QSqlDatabase raw = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"older"_s);
            raw.setDatabaseName(folder + u"/"_s + databaseFileName());
            QVERIFY(raw.open());
            QSqlQuery query(raw);
            // Rows below version 6 lose the body index and its triggers; a current row keeps them.
            if (version < 6) {
                for (const QString &sql : {u"DROP TRIGGER SORIREKI_BODY_INSERT"_s, u"DROP TRIGGER SORIREKI_BODY_DELETE"_s,
                                           u"DROP TRIGGER SORIREKI_BODY_UPDATE"_s, u"DROP TABLE SORIREKI_BODY"_s})
                    QVERIFY2(query.exec(sql), qPrintable(sql));
            }
            // The stored version decides whether the open sees an older file.
            QVERIFY(query.exec(u"PRAGMA user_version = %1"_s.arg(version)));
        }
        // The QSqlDatabase handle left scope with the block above, as removeDatabase needs no copy
        // of the connection alive.
        QSqlDatabase::removeDatabase(u"older"_s);

        QWidget owner;
        JobRunner runner(&owner);
        QSignalSpy started(&runner, &JobRunner::started);
        QString title;
        qsizetype buttons = 0; // an upgrade cannot stop part-way: no 中止
        QTimer watch; // the window's title while the job runs
        // Polls every 20 ms for a visible progress window, keeping its title and the most buttons
        // seen.
        connect(&watch, &QTimer::timeout, this, [&] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                if (auto *dialog = qobject_cast<QProgressDialog *>(widget); dialog && dialog->isVisible()) {
                    title = dialog->windowTitle();
                    buttons = std::max(buttons, dialog->findChildren<QPushButton *>().size());
                }
            }
        });
        watch.start(20);
        Database module;
        QCOMPARE(openDataFolder(module, folder, Database::JournalMode::Delete, runner), QString());
        watch.stop();
        // started fires once per job handed to the runner, so it counts the upgrades.
        QCOMPARE(int(started.count()), jobs);
        if (jobs && !title.isEmpty()) { // the window shows only when the work outlasts its delay
            QCOMPARE(title, u"データを新しい形式に変換しています…"_s);
            QCOMPARE(buttons, qsizetype(0));
        }
        QVERIFY(module.isOpen());
        // The marker is found through the body search, so the index exists after the open.
        QCOMPARE(HistoryStore(module).historyIdsWithBody(u"変換前の本文"_s).size(), size_t(1));
        module.close();
        // Once opened, no upgrade is pending.
        QVERIFY(!Database::upgradeWillTakeAWhile(folder));
    }

    // A program killed inside a write transaction on a shared folder (rollback journal) leaves a hot journal:
    // the next start rolls it back as SQLite does and opens the file with the data as it was before.
    void aStartRecoversTheJournalOfAKilledWriter()
    {
        Start start(root());
        const Paths &paths = start.context.paths;
        const QString folder = root() + u"/shared"_s;
        QVERIFY(QDir().mkpath(folder));
        const Database::JournalMode mode = journalModeFor(folder, paths);
        // The shared folder is not the per-user folder, so it uses the rollback journal this test
        // needs.
        QCOMPARE(mode, Database::JournalMode::Delete);
        const QString file = folder + u"/"_s + databaseFileName();
        {
            Database data;
            QVERIFY(data.open(folder, mode).ok);
            // Twenty records, each with a body the checks below look for.
            for (int i = 0; i < 20; ++i) {
                HistoryRecord record;
                record.daytime = u"2026121310%1"_s.arg(i, 2, 10, QLatin1Char('0'));
                record.memo = u"送信済みの本文%1"_s.arg(i);
                QVERIFY(HistoryStore(data).insertHistory(record).ok);
            }
        }

        // Another PC's program, its cache so small that changed pages reach the file before the commit.
        static const char *writer = R"(
import sqlite3, sys, time
db = sqlite3.connect(sys.argv[1], isolation_level=None, timeout=30)
db.execute("PRAGMA cache_size = 2")
db.execute("BEGIN IMMEDIATE")
db.execute("UPDATE SORIREKI SET MEMO = 'half-written'")
db.execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
           "INSERT INTO SORIREKI (Daytime, MEMO) SELECT '209901010000', hex(randomblob(300)) FROM n")
print("WRITING", flush=True)
time.sleep(60)
)";
        QProcess killed;
        killed.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Needs /usr/bin/python3; the database file is passed as the script's argv[1].
        killed.start(u"/usr/bin/python3"_s, {u"-c"_s, QString::fromLatin1(writer), file});
        QVERIFY(killed.waitForStarted());
        QByteArray output;
        // Each read waits up to 20 s; the loop ends once the script reports it is mid-transaction
        // or output stops.
        while (!output.contains("WRITING") && killed.waitForReadyRead(20000))
            output += killed.readAllStandardOutput();
        QVERIFY(output.contains("WRITING"));
        killed.kill(); // SIGKILL: no rollback, no cleanup
        QVERIFY(killed.waitForFinished());
        // A non-empty journal is left behind by the killed writer.
        QVERIFY(QFileInfo(file + u"-journal"_s).size() > 0);
        {
            // A reader that cannot write cannot roll it back: the journal is hot.
            QSqlDatabase readOnly = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"hot"_s);
            readOnly.setDatabaseName(file);
            readOnly.setConnectOptions(u"QSQLITE_OPEN_READONLY"_s);
            QVERIFY(readOnly.open());
            QSqlQuery query(readOnly);
            // The read-only query fails because the hot journal needs a rollback that this
            // connection cannot write.
            QVERIFY(!query.exec(u"SELECT count(*) FROM SORIREKI"_s));
        }
        QSqlDatabase::removeDatabase(u"hot"_s);

        QWidget owner;
        JobRunner runner(&owner);
        Database module;
        // Opening with write access rolls the journal back before the checks below.
        QCOMPARE(openDataFolder(module, folder, mode, runner, paths.backupFolder()), QString());
        QVERIFY(module.isOpen());
        HistoryStore history(module);
        // All 20 records are back and none carries the half-written body, so the killed update was
        // undone.
        QCOMPARE(history.historyIdsNewestFirst().size(), size_t(20));
        QCOMPARE(history.historyIdsWithBody(u"送信済みの本文"_s).size(), size_t(20));
        QVERIFY(history.historyIdsWithBody(u"half-written"_s).empty());
        module.close();
        // The journal is gone or empty after a clean close.
        QVERIFY(!QFileInfo(file + u"-journal"_s).exists() || QFileInfo(file + u"-journal"_s).size() == 0);
        QVERIFY2(Database::checkIntegrity(file).ok, qPrintable(Database::checkIntegrity(file).message));
    }

    // A file that is really damaged is left as it is, and the message names the newest backup to restore.
    void aDamagedFileNamesTheBackupToRestore_data()
    {
        QTest::addColumn<QStringList>("backups");
        QTest::addColumn<QString>("named");
        // The expected name is the plain dated one of 12-10; the name with a suffix after its date
        // is passed over even though its date is later.
        QTest::newRow("backups there") << QStringList{u"M_2026-11-30.LZH"_s, u"M_2026-12-10.LZH"_s,
                                                      u"M_2026-12-12_復元前.LZH"_s, u"M_2026-12-01.LZH"_s}
                                       << u"M_2026-12-10.LZH"_s;
        QTest::newRow("none there") << QStringList() << QString();
    }
    void aDamagedFileNamesTheBackupToRestore()
    {
        QFETCH(QStringList, backups);
        QFETCH(QString, named);
        Start start(root());
        const Paths &paths = start.context.paths;
        const QString folder = root() + u"/shared"_s;
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QDir().mkpath(paths.backupFolder()));
        for (const QString &name : backups) {
            QFile archive(paths.backupFolder() + u"/"_s + name);
            // Empty archives: only their names count.
            QVERIFY(archive.open(QIODevice::WriteOnly));
        }
        const QString file = folder + u"/"_s + databaseFileName();
        {
            Database data;
            QVERIFY(data.open(folder, Database::JournalMode::Delete).ok);
            // Fifty 500-character bodies grow the file past four 4096-byte pages, as the next
            // check needs.
            for (int i = 0; i < 50; ++i) {
                HistoryRecord record;
                record.daytime = u"202612131000"_s;
                record.memo = QString(500, u'x');
                QVERIFY(HistoryStore(data).insertHistory(record).ok);
            }
        }
        {
            QFile damaged(file);
            QVERIFY(damaged.open(QIODevice::ReadWrite));
            QVERIFY(damaged.size() > 4 * 4096);
            damaged.seek(4096); // the header stays; the pages after it do not
            // Pages two to four are overwritten with filler bytes.
            damaged.write(QByteArray(3 * 4096, '\x5a'));
        }
        QFile before(file);
        QVERIFY(before.open(QIODevice::ReadOnly));
        // Bytes kept to prove the open leaves the damaged file untouched.
        const QByteArray bytes = before.readAll();

        QWidget owner;
        JobRunner runner(&owner);
        Database module;
        const QString message =
            openDataFolder(module, folder, Database::JournalMode::Delete, runner, paths.backupFolder());
        // The damaged file is not opened.
        QVERIFY(!module.isOpen());
        const QString first = message.section(u'\n', 0, 0);
        QVERIFY2(first.startsWith(u"データベース「"_s) && first.contains(u"」は壊れています。"_s), qPrintable(message));
        // The header is intact, so the message must not use the not-this-program's-database
        // wording.
        QVERIFY2(!first.contains(u"このプログラムのデータベースではありません"_s), qPrintable(message));
        if (named.isEmpty()) {
            // With no backups, the message says there are none.
            QVERIFY2(first.contains(u"バックアップ（M_年-月-日.LZH）がありません"_s), qPrintable(message));
        } else {
            QVERIFY2(first.contains(u"最新のバックアップ「"_s + paths.backupFolder() + u"/"_s + named + u"」"_s),
                     qPrintable(message));
            QVERIFY2(first.contains(u"「ﾌｧｲﾙ」の「復元」"_s), qPrintable(message));
        }
        QFile after(file);
        QVERIFY(after.open(QIODevice::ReadOnly));
        // Byte for byte the same as before the open.
        QVERIFY(after.readAll() == bytes);
    }

    void oneRunningCopyPerUser()
    {
        Start start(root());
        const Paths &paths = start.context.paths;
        auto first = claimSingleRun(paths);
        QVERIFY(first);
        // A second claim fails while the first is held; resetting the first releases it.
        QVERIFY(!claimSingleRun(paths));
        first.reset();
        auto again = claimSingleRun(paths);
        QVERIFY(again);
        again.reset();

        // A lock left by a copy that ended without removing it is taken over.
        QProcess ended;
        // A process that has already ended leaves a process id no running copy holds.
        ended.start(u"/bin/sleep"_s, {u"0"_s});
        QVERIFY(ended.waitForStarted());
        const qint64 deadPid = ended.processId();
        QVERIFY(ended.waitForFinished());
        QFile lock(paths.userFolder() + u"/Email.lock"_s);
        QVERIFY(lock.open(QIODevice::WriteOnly));
        // The lock's three lines: process id, application name and host name.
        lock.write(QByteArray::number(deadPid) + '\n' + QCoreApplication::applicationName().toUtf8() + '\n'
                   + QSysInfo::machineHostName().toUtf8() + '\n');
        lock.close();
        // The claim succeeds over a lock whose owner is gone.
        QVERIFY(claimSingleRun(paths));
    }

    void fullWidthBlankSenderIsNotAFirstRun()
    {
        Start start(root());
        // A full-width blank counts as a stored sender, so no first-run dialog follows.
        start.seed(u"FromN"_s, u"\u3000"_s);
        QVERIFY(start.window().openDataAtStart());
        bool dialogSeen = false;
        // Fires in any modal dialog's loop; without one it fires at processEvents() below and
        // finds no modal widget.
        QTimer::singleShot(0, this, [&] {
            if (QWidget *dialog = QApplication::activeModalWidget()) {
                dialogSeen = true;
                dialog->close();
            }
        });
        QVERIFY(start.window().loadSettingsAtStart());
        QCoreApplication::processEvents();
        QVERIFY(!dialogSeen);
    }

    // An error of the first showing is shown; the window stays (only the first run ends the program).
    void errorDuringFirstShowingKeepsTheWindow()
    {
        Start start(root());
        start.seed(u"FromN"_s, u"me@example.jp"_s);
        PageSet pages;
        // Its loadSettings throws, so the first showing hits an error.
        pages.contents = new FailingPage; // the window owns its pages
        QVERIFY(start.window(pages).openDataAtStart());
        // The error is shown, yet loadSettingsAtStart still succeeds and the window stays.
        QVERIFY(start.window().loadSettingsAtStart());
        QCOMPARE(start.dialogs.texts(u"error"_s), QStringList{u"読めません"_s});
        // The window is destroyed here, before the Start members it uses.
        start.form.reset();
    }

    void temporaryFolderThatCannotBeMadeIsAnInputOutputError()
    {
        Start start(root());
        start.seed(u"FromN"_s, u"me@example.jp"_s);
        QVERIFY(start.window().openDataAtStart());
        // The TEMP folder is replaced by a plain file of the same name, so it cannot be made
        // again.
        QVERIFY(QDir(start.context.paths.tempFolder()).removeRecursively());
        QFile blocker(start.context.paths.tempFolder());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QVERIFY(start.window().loadSettingsAtStart());
        const QStringList errors = start.dialogs.texts(u"error"_s);
        // Exactly one error, naming TEMP.
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().startsWith(u"入出力エラー"_s) && errors.first().contains(u"TEMP"_s),
                 qPrintable(errors.first()));
    }

    // Grid, the pages' items, SYOMEI, then the signature files: a signature that cannot be written
    // costs nothing before it.
    void closingSavesSignaturesLast()
    {
        Start start(root());
        start.seed(u"FromN"_s, u"me@example.jp"_s);
        PageSet pages;
        pages.contacts = new SettingsItemsPage; // the window owns its pages
        MainWindow &form = start.window(pages);
        QVERIFY(form.openDataAtStart());
        QVERIFY(form.loadSettingsAtStart());
        // A folder where signature 1's file goes, so writing that signature fails.
        QVERIFY(QDir().mkpath(start.context.paths.signatureFile(1))); // a folder where the file goes
        form.settingsPage()->namesGrid()->item(0, 1)->setText(u"本社"_s);
        form.settingsPage()->signature2()->setPlainText(u"署名二"_s);
        form.close();
        QCOMPARE(start.dialogs.texts(u"error"_s).size(), 1);
        // The one error names the signature file that could not be written.
        QVERIFY(start.dialogs.texts(u"error"_s).first().contains(u"MEMO1.TXT"_s));
        // Everything saved before the signatures reached the file despite the failure.
        QCOMPARE(start.settings.readString(u"GR01"_s), u"本社"_s);
        QCOMPARE(start.settings.readInteger(u"Spinmax"_s), 1200);
        QVERIFY(start.settings.readBoolean(u"group1"_s));
        QCOMPARE(start.settings.readInteger(u"SYOMEI"_s), 0);
        start.form.reset();
    }

    // A password the secret store failed to give is shown as unreadable and never written back.
    void unreadablePasswordIsNeverWrittenBack()
    {
        Start start(root());
        start.seed(u"FromN"_s, u"me@example.jp"_s);
        // PASS is the mail password and Pass1 the FTP one; both go to the store before it fails.
        start.seed(u"PASS"_s, u"real-pw"_s);
        start.seed(u"Pass1"_s, u"ftp-pw"_s);
        start.secrets.setFailing(true, false);
        MainWindow &form = start.window();
        QVERIFY(form.openDataAtStart());
        QVERIFY(form.loadSettingsAtStart());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Page index 3 is the settings page in these tests.
        form.mainPager()->setCurrentIndex(3);
        auto *password = child<QLineEdit>(form, u"Edit5"_s);
        QCOMPARE(password->text(), QString());
        QVERIFY(password->placeholderText().contains(u"読み出せません"_s));
        // The page names both passwords it could not read and says how to unlock the store.
        auto *notice = child<QLabel>(form, u"PasswordNotice"_s);
        QVERIFY(notice->isVisible());
        QVERIFY2(notice->text().startsWith(u"メールサーバーのパスワード（Password）とFTPのパスワード（pass）を"
                                           "読み出せませんでした。"_s),
                 qPrintable(notice->text()));
        QVERIFY(notice->text().contains(u"キーリングのロックを解除して"_s));
        password->setFocus();
        QTRY_VERIFY(password->hasFocus());
        // Return leaves the field; leaving an empty field must not write over the stored password.
        QTest::keyClick(password, Qt::Key_Return); // leaves the field
        QVERIFY(!password->hasFocus());
        // Saving with both passwords unread keeps what the store held.
        child<QPushButton>(form, u"Button1"_s)->click();
        QCOMPARE(start.secrets.contents().value(u"ADD\\07"_s), u"real-pw"_s);
        QCOMPARE(start.secrets.contents().value(u"Ten\\15"_s), u"ftp-pw"_s);

        form.mainPager()->setCurrentIndex(1);
        // Leaving the page, the hidden settings and readMailServerSettings both carry the
        // unreadable flags.
        QVERIFY(form.hiddenSettings().mailPasswordUnreadable);
        QVERIFY(form.hiddenSettings().ftpPasswordUnreadable);
        QVERIFY(readMailServerSettings(start.settings).passwordUnreadable);

        // A password typed over it is the user's own and is saved.
        start.secrets.setFailing(false, false);
        form.mainPager()->setCurrentIndex(3);
        QVERIFY(!form.hiddenSettings().mailPasswordUnreadable);
        QVERIFY(!notice->isVisible()); // unlocked: nothing to say
        start.secrets.setFailing(true, false);
        // Leaving and entering again rereads with the store failing, so the notice returns.
        form.mainPager()->setCurrentIndex(0);
        form.mainPager()->setCurrentIndex(3);
        QVERIFY(notice->isVisible());
        QTest::keyClicks(password, u"typed"_s);
        // Typed over, the mail password is no longer missing; the FTP one still is.
        QVERIFY(notice->text().startsWith(u"FTPのパスワード（pass）を読み出せませんでした。"_s));
        child<QPushButton>(form, u"Button1"_s)->click();
        // The typed password is saved over the stored one.
        QCOMPARE(start.secrets.contents().value(u"ADD\\07"_s), u"typed"_s);
        form.hide();
    }

    // After the keyring is unlocked, 「キーリングから読み直す」 reads the passwords again on the page.
    void keyringIsReadAgainOnRequest()
    {
        Start start(root());
        start.seed(u"FromN"_s, u"me@example.jp"_s);
        start.seed(u"PASS"_s, u"real-pw"_s);
        start.secrets.setFailing(true, false);
        MainWindow &form = start.window();
        QVERIFY(form.openDataAtStart());
        QVERIFY(form.loadSettingsAtStart());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.mainPager()->setCurrentIndex(3);
        auto *password = child<QLineEdit>(form, u"Edit5"_s);
        auto *notice = child<QLabel>(form, u"PasswordNotice"_s);
        QVERIFY(notice->isVisible());
        QCOMPARE(password->text(), QString());
        // The store works again, but only the button below reads it.
        start.secrets.setFailing(false, false);
        auto *reread = child<QPushButton>(form, u"RereadKeyring"_s);
        QCOMPARE(reread->text(), u"キーリングから読み直す"_s);
        reread->click();
        // The reread fills the field, clears the placeholder and hides the notice.
        QCOMPARE(password->text(), u"real-pw"_s);
        QVERIFY(password->placeholderText().isEmpty());
        QVERIFY(!notice->isVisible());
        form.hide();
    }

    // Leaving a field for another control of the window saves it; the window losing the focus does not.
    void focusLeavingTheWindowDoesNotSave()
    {
        Start start(root());
        start.seed(u"FromN"_s, u"me@example.jp"_s);
        MainWindow &form = start.window();
        QVERIFY(form.openDataAtStart());
        QVERIFY(form.loadSettingsAtStart());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.activateWindow();
        QTRY_VERIFY(form.isActiveWindow());
        form.mainPager()->setCurrentIndex(3);
        auto *server = child<QLineEdit>(form, u"Edit2"_s);
        server->setFocus();
        QTRY_VERIFY(server->hasFocus());
        // setText only; the field keeps the focus.
        server->setText(u"smtp.example.jp"_s);

        QLineEdit elsewhere;
        elsewhere.show();
        QVERIFY(QTest::qWaitForWindowExposed(&elsewhere));
        elsewhere.activateWindow();
        QTRY_VERIFY(elsewhere.isActiveWindow());
        // Another window taking the focus must not save the field.
        QCOMPARE(start.settings.readString(u"SMTP"_s), QString());

        form.activateWindow();
        QTRY_VERIFY(form.isActiveWindow());
        // Back in the window, the focus returns to the field it left.
        QTRY_VERIFY(server->hasFocus());
        child<QLineEdit>(form, u"Edit3"_s)->setFocus();
        // Moving to another control of the window saves it.
        QCOMPARE(start.settings.readString(u"SMTP"_s), u"smtp.example.jp"_s);
        form.hide();
    }

    void notReadyRunsTheNetworkScript()
    {
        Start start(root());
        // The folder is never made, so the start is not ready.
        start.seed(u"DATDR"_s, root() + u"/offline"_s);
        const QString marker = root() + u"/script-ran"_s;
        QFile script(start.context.paths.programDir + u"SetNetworkDr.sh"_s);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // The script makes a marker file; single quotes keep a root with blanks as one name.
        script.write("touch '" + marker.toUtf8() + "'\n");
        script.close();
        QVERIFY(!start.window().openDataAtStart());
        QCOMPARE(start.dialogs.texts(u"message"_s), QStringList{u"一旦閉じます。再起動してください！！"_s});
        // Waits for the marker, as the script runs while the test goes on.
        QTRY_VERIFY(QFile::exists(marker));
    }

    void databaseErrorEndsTheStart()
    {
        Start start(root());
        MainWindow form(start.context, PageSet{}, [](const QString &) { return u"データベースを開けません"_s; });
        QVERIFY(!form.openDataAtStart());
        // The callback's text is the only dialog shown.
        QCOMPARE(start.dialogs.texts(), QStringList{u"データベースを開けません"_s});
    }

    void firstRunAsksForSettingsAndEnds()
    {
        Start start(root());
        // Nothing is seeded, so no sender is stored and loading shows the first-run dialog.
        QVERIFY(start.window().openDataAtStart());
        bool dialogSeen = false;
        QTimer::singleShot(0, this, [&] {
            QWidget *dialog = QApplication::activeModalWidget();
            QVERIFY(dialog);
            dialogSeen = true;
            QCOMPARE(dialog->windowTitle(), u"初期設定"_s);
            // Closing ends the program: the dialog says so before the user closes it.
            auto *notice = child<QLabel>(*dialog, u"CloseNotice"_s);
            QVERIFY(notice->isVisible());
            QVERIFY2(notice->text().contains(u"プログラムを一旦終了します"_s) &&
                         notice->text().contains(u"もう一度起動"_s),
                     qPrintable(notice->text()));
            child<QLineEdit>(*dialog, u"Edit1"_s)->setText(u"me@example.jp"_s);
            child<QLineEdit>(*dialog, u"Edit6"_s)->setText(u"山田商事"_s);
            child<QLineEdit>(*dialog, u"Edit5"_s)->setText(u"hidden-pw"_s);
            child<QLineEdit>(*dialog, u"Edit20"_s)->setText(u"ftp.example.jp"_s);
            // Closes the dialog with the values typed; loadSettingsAtStart then returns false and
            // the program ends.
            child<QPushButton>(*dialog, u"AdvGlassButton3"_s)->click();
        });
        QVERIFY(!start.window().loadSettingsAtStart());
        QVERIFY(dialogSeen);
        // The window is destroyed before its settings are read below.
        start.form.reset();

        Settings &settings = start.settings;
        QCOMPARE(settings.readString(u"FromN"_s), u"me@example.jp"_s);
        QCOMPARE(settings.readString(u"REPLE"_s), u"山田商事"_s);
        QCOMPARE(settings.readString(u"HOST1"_s), u"ftp.example.jp"_s);
        // The password reads back through the store, and the next check finds it nowhere in the
        // file.
        QCOMPARE(settings.readString(u"PASS"_s), u"hidden-pw"_s);
        QCOMPARE(settings.readInteger(u"SYOMEI"_s), 0); // no signature while none is written
        QCOMPARE(settings.readString(u"GR01"_s), QString());
        QCOMPARE(settings.readString(u"Tm20"_s), QString());
        QFile ini(start.context.paths.settingsFile());
        QVERIFY(ini.open(QIODevice::ReadOnly));
        const QByteArray raw = ini.readAll();
        QVERIFY(!raw.contains("hidden-pw"));
        // An empty section is written as "Text=" with CRLF line ends.
        QVERIFY(raw.contains("[Group\\15]\r\nText=\r\n"));
        for (int n : {1, 2}) {
            QFile memo(start.context.paths.signatureFile(n));
            QVERIFY(memo.exists());
            // Both signature files are created, empty.
            QCOMPARE(memo.size(), 0);
        }
    }

    void initialDialogClosedEmptyWritesEveryField()
    {
        Start start(root());
        QVERIFY(start.window().openDataAtStart());
        // Closes the first-run dialog without typing.
        QTimer::singleShot(0, this, [] { QApplication::activeModalWidget()->close(); });
        QVERIFY(!start.window().loadSettingsAtStart());
        QFile ini(start.context.paths.settingsFile());
        QVERIFY(ini.open(QIODevice::ReadOnly));
        const QByteArray raw = ini.readAll();
        for (const char *section : {"[ADD\\02]", "[ADD\\03]", "[ADD\\11]", "[ADD\\07]", "[ADD\\05]", "[ADD\\06]",
                                    "[Ten\\13]", "[ADD\\04]", "[Ten\\14]", "[Ten\\15]"})
            QVERIFY2(raw.contains(section), section);
    }

    void secondStartShowsTheWindow()
    {
        Start start(root());
        start.seed(u"FromN"_s, u"me@example.jp"_s);
        start.seed(u"Auth"_s, u"1"_s);
        start.seed(u"GR01"_s, u"本社"_s);
        // Signature 1 stored as chosen and written to its file, so the choice survives the start.
        start.seed(u"SYOMEI"_s, u"1"_s);
        ListFile::writeText(start.context.paths.signatureFile(1), u"山田\n電話 03"_s);
        QVERIFY(start.window().openDataAtStart());
        QVERIFY(start.window().loadSettingsAtStart());
        MainWindow &form = start.window();
        // The title names this program, its version and build date, and the data in use.
        const QString title = form.windowTitle();
        QVERIFY2(title.startsWith(u"Email 一括メール送信 "_s + QStringLiteral(EXPECTED_PROGRAM_VERSION) + u"（"_s),
                 qPrintable(title));
        // The build date runs from the first full-width bracket up to the next blank.
        const QString built = title.section(u'（', 1).section(u' ', 0, 0);
        QVERIFY2(QDate::fromString(built, u"yyyy-MM-dd"_s).isValid(), qPrintable(title));
        // The title ends with the folder the callback opened.
        QVERIFY2(title.endsWith(u"["_s + start.openedFolder + u"]"_s), qPrintable(title));
        QVERIFY(!title.contains(u"トルメア"_s) && !title.contains(u"2017"_s));
        // Auth "1" shows this item.
        QCOMPARE(child<QComboBox>(form, u"flatbox1"_s)->currentText(), u"SatNone"_s);
        QCOMPARE(child<QLineEdit>(form, u"Edit1"_s)->text(), u"me@example.jp"_s);
        QCOMPARE(child<QTableWidget>(form, u"Grid2"_s)->item(0, 1)->text(), u"本社"_s);
        QCOMPARE(form.settingsPage()->signature1()->toPlainText(), u"山田\n電話 03"_s);
        QCOMPARE(form.settingsPage()->signatureChoice(), 1);
        QCOMPARE(form.mainPager()->tabText(0), u"マスター作成"_s);
        QCOMPARE(form.subPager()->tabText(0), u"連 絡 先"_s);
        // A user with no stored place opens at the top left.
        QCOMPARE(form.geometry().topLeft(), QPoint(0, 0));
    }

    // The version box names this program, its version and build date, not another product's.
    void versionBoxNamesThisProgram()
    {
        Start start(root());
        start.seed(u"FromN"_s, u"me@example.jp"_s);
        QVERIFY(start.window().openDataAtStart());
        QVERIFY(start.window().loadSettingsAtStart());
        QString text;
        QTimer::singleShot(0, this, [&] {
            QWidget *box = QApplication::activeModalWidget();
            if (!box)
                return;
            if (auto *label = box->findChild<QLabel *>(u"VersionText"_s))
                text = label->text();
            // Closing the box lets the click below return.
            box->close();
        });
        child<QPushButton>(start.window(), u"AdvGlassButton14"_s)->click();
        QVERIFY2(text.startsWith(u"Email 一括メール送信\nバージョン "_s + QStringLiteral(EXPECTED_PROGRAM_VERSION) +
                                 u"（"_s),
                 qPrintable(text));
        const QString built = text.section(u'（', 1).section(u' ', 0, 0);
        QVERIFY2(QDate::fromString(built, u"yyyy-MM-dd"_s).isValid(), qPrintable(text));
        QVERIFY(!text.contains(u"トルメア"_s));
    }

    // A signature is chosen only when one is written: otherwise every copy would end in empty lines.
    void signatureChoiceAtStart_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("signature1");
        QTest::addColumn<QString>("signature2");
        QTest::addColumn<int>("chosen");
        // Rows pair a stored SYOMEI with both signature files; blank lines and blanks count as
        // empty, so the choice stays 0.
        QTest::newRow("nothing stored, both empty") << QString() << QString() << QString() << 0;
        QTest::newRow("署名２ stored, both empty") << u"2"_s << QString() << QString() << 0;
        QTest::newRow("署名１ stored, both blank lines") << u"1"_s << u"\n\n"_s << u" "_s << 0;
        QTest::newRow("署名２ stored and written") << u"2"_s << QString() << u"山田"_s << 2;
        // Signature 1 stays chosen because a signature is written, even though the written one is
        // signature 2.
        QTest::newRow("署名１ stored, only 署名２ written") << u"1"_s << QString() << u"山田"_s << 1;
    }

    void signatureChoiceAtStart()
    {
        QFETCH(QString, stored);
        QFETCH(QString, signature1);
        QFETCH(QString, signature2);
        QFETCH(int, chosen);
        Start start(root());
        start.seed(u"FromN"_s, u"me@example.jp"_s);
        if (!stored.isNull())
            start.seed(u"SYOMEI"_s, stored);
        QVERIFY(ListFile::writeText(start.context.paths.signatureFile(1), signature1));
        QVERIFY(ListFile::writeText(start.context.paths.signatureFile(2), signature2));
        QVERIFY(start.window().openDataAtStart());
        QVERIFY(start.window().loadSettingsAtStart());
        QCOMPARE(start.window().settingsPage()->signatureChoice(), chosen);
    }

    // The window can be resized and maximised, and opens the next time where the user left it.
    void sizeAndPlaceAreRemembered()
    {
        QRect left;
        {
            Start start(root());
            start.seed(u"FromN"_s, u"me@example.jp"_s);
            QVERIFY(start.window().openDataAtStart());
            QVERIFY(start.window().loadSettingsAtStart());
            MainWindow &form = start.window();
            QVERIFY(form.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
            QVERIFY(form.minimumWidth() < 1024 && form.maximumWidth() > 1920);
            form.show();
            form.setGeometry(60, 40, 1180, 820);
            QTRY_COMPARE(form.geometry().size(), QSize(1180, 820));
            left = form.geometry();
            // Closing stores the place and size in the per-user settings.
            form.close();
        }
        Start start(root());
        QVERIFY(start.window().openDataAtStart());
        QVERIFY(start.window().loadSettingsAtStart());
        // The same user's next start opens exactly where the window was left.
        QCOMPARE(start.window().geometry(), left);
        // Another user (another per-user folder) starts at the default place.
        QTemporaryDir other;
        Start stranger(other.path());
        stranger.seed(u"FromN"_s, u"you@example.jp"_s);
        QVERIFY(stranger.window().openDataAtStart());
        QVERIFY(stranger.window().loadSettingsAtStart());
        QCOMPARE(stranger.window().geometry().topLeft(), QPoint(0, 0));
        // A second user's folder holds no place, so it starts at the default place and size.
        QVERIFY(stranger.window().geometry().size() != left.size());
    }

    void authOutsideTheListShowsTheFirstItem()
    {
        Start start(root());
        start.seed(u"FromN"_s, u"me@example.jp"_s);
        start.seed(u"Auth"_s, u"7"_s);
        QVERIFY(start.window().openDataAtStart());
        // Auth 7 is outside the list, so its first item shows.
        QCOMPARE(child<QComboBox>(start.window(), u"flatbox1"_s)->currentText(), u"SatDefult"_s);
    }

    void settingsPageSaves()
    {
        Start start(root());
        start.seed(u"FromN"_s, u"me@example.jp"_s);
        start.seed(u"IDNO"_s, u"ftpuser"_s);
        start.seed(u"HOST1"_s, u"old.example.jp"_s);
        MainWindow &form = start.window();
        QVERIFY(form.openDataAtStart());
        QVERIFY(form.loadSettingsAtStart());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.mainPager()->setCurrentIndex(3);

        // Leaving a mail field saves it at once; the FTP login is another item.
        auto *userId = child<QLineEdit>(form, u"Edit4"_s);
        userId->setFocus();
        QTRY_VERIFY(userId->hasFocus());
        userId->setText(u"smtp-login"_s);
        // Return moves the focus on, and leaving saves the field as MID, leaving the FTP IDNO
        // alone.
        QTest::keyClick(userId, Qt::Key_Return);
        QVERIFY(!userId->hasFocus());
        QCOMPARE(start.settings.readString(u"MID"_s), u"smtp-login"_s);
        QCOMPARE(start.settings.readString(u"IDNO"_s), u"ftpuser"_s);

        // FTP fields are kept only by "保存".
        child<QLineEdit>(form, u"Edit20"_s)->setText(u"new.example.jp"_s);
        // Leaving the page without "保存" does not store HOST1.
        form.mainPager()->setCurrentIndex(0);
        QCOMPARE(start.settings.readString(u"HOST1"_s), u"old.example.jp"_s);
        form.mainPager()->setCurrentIndex(3);
        // Entering the page again shows the stored value again, dropping the unsaved edit.
        QCOMPARE(child<QLineEdit>(form, u"Edit20"_s)->text(), u"old.example.jp"_s);

        // Password masks.
        auto *password = child<QLineEdit>(form, u"Edit5"_s);
        password->setText(u"abc"_s);
        // Masked, three characters show as three asterisks until CheckBox4 shows them.
        QCOMPARE(password->displayText(), u"***"_s);
        child<QCheckBox>(form, u"CheckBox4"_s)->setChecked(true);
        QCOMPARE(password->displayText(), u"abc"_s);

        child<QLineEdit>(form, u"Edit20"_s)->setText(u"new.example.jp"_s);
        child<QPushButton>(form, u"Button1"_s)->click();
        QCOMPARE(start.dialogs.texts(u"message"_s).last(), u"保存しました！！"_s);
        QCOMPARE(start.settings.readString(u"HOST1"_s), u"new.example.jp"_s);
        QCOMPARE(start.settings.readString(u"PASS"_s), u"abc"_s);

        // The authentication choice is stored when the list closes on an item.
        auto *auth = child<QComboBox>(form, u"flatbox1"_s);
        auth->setCurrentIndex(2);
        // Emitted directly, as setCurrentIndex alone does not send activated.
        emit auth->activated(2);
        QCOMPARE(start.settings.readInteger(u"Auth"_s), 2);
    }

    // The mail server's certificate file: typed and left, or chosen with 参照…, it is stored at once under
    // its own key of the mail settings, and the next send reads it.
    void mailServerCertificateFile()
    {
        Start start(root());
        start.seed(u"FromN"_s, u"me@example.jp"_s);
        MainWindow &form = start.window();
        QVERIFY(form.openDataAtStart());
        QVERIFY(form.loadSettingsAtStart());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.mainPager()->setCurrentIndex(3);

        auto *caFile = child<QLineEdit>(form, u"SmtpCAFileEdit"_s);
        QVERIFY(caFile->text().isEmpty());
        caFile->setFocus();
        QTRY_VERIFY(caFile->hasFocus());
        // Return leaves the field and stores the path under SMTPCAFile.
        caFile->setText(u"/etc/office/ca.pem"_s);
        QTest::keyClick(caFile, Qt::Key_Return);
        QCOMPARE(start.settings.readString(u"SMTPCAFile"_s), u"/etc/office/ca.pem"_s);
        QCOMPARE(readMailServerSettings(start.settings).caFile, u"/etc/office/ca.pem"_s);

        // The next chooser call answers this path.
        start.dialogs.textAnswers << u"/srv/certs/社内CA.crt"_s;
        child<QAbstractButton>(form, u"SmtpCAFileBrowse"_s)->click();
        QCOMPARE(caFile->text(), u"/srv/certs/社内CA.crt"_s);
        QCOMPARE(start.settings.readString(u"SMTPCAFile"_s), u"/srv/certs/社内CA.crt"_s);
        // A cancelled choice changes nothing.
        child<QAbstractButton>(form, u"SmtpCAFileBrowse"_s)->click();
        QCOMPARE(start.settings.readString(u"SMTPCAFile"_s), u"/srv/certs/社内CA.crt"_s);

        // Shown again from the file when the page is entered.
        start.settings.writeString(u"SMTPCAFile"_s, QString());
        form.mainPager()->setCurrentIndex(0);
        form.mainPager()->setCurrentIndex(3);
        QVERIFY(child<QLineEdit>(form, u"SmtpCAFileEdit"_s)->text().isEmpty());
        QVERIFY(readMailServerSettings(start.settings).caFile.isEmpty());
    }

    void namesGridIsSavedWhenTheSettingsPageIsLeftAfterAnEdit()
    {
        Start start(root());
        start.seed(u"FromN"_s, u"me@example.jp"_s);
        MainWindow &form = start.window();
        QVERIFY(form.openDataAtStart());
        QVERIFY(form.loadSettingsAtStart());
        QSignalSpy refreshed(&form, &MainWindow::groupListsRefreshRequested);

        form.mainPager()->setCurrentIndex(3);
        form.mainPager()->setCurrentIndex(1);
        // Visiting the page without an edit neither asks for a refresh nor writes any group
        // section.
        QCOMPARE(refreshed.count(), 0);
        QCOMPARE(start.settings.readString(u"GR01"_s), QString());
        QFile ini(start.context.paths.settingsFile());
        QVERIFY(ini.open(QIODevice::ReadOnly));
        QVERIFY(!ini.readAll().contains("Group\\01"));
        ini.close();

        form.mainPager()->setCurrentIndex(3);
        auto *grid = child<QTableWidget>(form, u"Grid2"_s);
        grid->item(0, 1)->setText(u"  営業部  "_s);
        grid->item(19, 2)->setText(u"チームZ"_s);
        grid->item(17, 1)->setText(u"stored nowhere"_s);
        // Leaving after edits saves the grid once and asks once for the group lists to refresh.
        form.mainPager()->setCurrentIndex(0);
        QCOMPARE(refreshed.count(), 1);
        // Blanks around a name are dropped when saved, while the grid keeps the text as typed.
        QCOMPARE(start.settings.readString(u"GR01"_s), u"営業部"_s);
        QCOMPARE(start.settings.readString(u"Tm20"_s), u"チームZ"_s);
        QCOMPARE(grid->item(0, 1)->text(), u"  営業部  "_s);
        // The picked group list holds only the one group name saved.
        QCOMPARE(GroupNames::pickItems(GroupNames::readGroups(start.settings)), QStringList{u"01 営業部"_s});
        QCOMPARE(form.lastPage(), 0);
    }

    void closingSavesListsAndKeepsAnOldListWhenEmpty()
    {
        Start start(root());
        start.seed(u"FromN"_s, u"me@example.jp"_s);
        const QString history = start.context.paths.besideProgram(u"HIST.INI"_s);
        // An old history list exists before the start.
        QVERIFY(ListFile::write(history, {u"/old/folder"_s}));
        {
            MainWindow &form = start.window();
            QVERIFY(form.openDataAtStart());
            QVERIFY(form.loadSettingsAtStart());
            QCOMPARE(form.compressHistory()->itemText(0), u"/old/folder"_s);
            // Emptied, the compress history is not written, and the old list survives.
            form.compressHistory()->clear();
            form.uploadHistory()->addItem(u"/www/up"_s);
            // The edit text, not only the list, is what SaitAD stores.
            form.uploadHistory()->setEditText(u"/www/up"_s);
            form.settingsPage()->signature2()->setPlainText(u"署名二"_s);
            form.close();
            start.form.reset();
        }
        // The empty list kept the file as it was.
        QCOMPARE(*ListFile::read(history), QStringList{u"/old/folder"_s});
        QCOMPARE(*ListFile::read(start.context.paths.besideProgram(u"UpURL.INI"_s)), QStringList{u"/www/up"_s});
        QCOMPARE(start.settings.readString(u"SaitAD"_s), u"/www/up"_s);
        QCOMPARE(*ListFile::readText(start.context.paths.signatureFile(2)), u"署名二"_s);
        // Signature 2 is written to its file, yet SYOMEI stays 0 after closing.
        QCOMPARE(start.settings.readInteger(u"SYOMEI"_s), 0);
    }

    void helpWithoutABrowserSaysSo_data()
    {
        QTest::addColumn<bool>("browser");
        QTest::newRow("no browser") << false; // the offscreen desktop opens nothing
        QTest::newRow("browser") << true;
    }
    void helpWithoutABrowserSaysSo()
    {
        QFETCH(bool, browser);
        Start start(root());
        start.seed(u"FromN"_s, u"me@example.jp"_s);
        QVERIFY(start.window().openDataAtStart());
        QVERIFY(start.window().loadSettingsAtStart());
        FakeBrowser fake;
        // The fake takes https links, standing in for a browser.
        if (browser)
            QDesktopServices::setUrlHandler(u"https"_s, &fake, "open");
        child<QPushButton>(start.window(), u"AdvGlassButton15"_s)->click();
        // Removed at once so no later test opens links through the fake.
        QDesktopServices::unsetUrlHandler(u"https"_s);
        QCOMPARE(fake.opened.size(), browser ? 1 : 0);
        const QStringList shown = start.dialogs.texts(u"message"_s);
        if (browser) {
            QVERIFY(shown.isEmpty());
            return;
        }
        QCOMPARE(shown.size(), 1);
        QVERIFY(shown.first().startsWith(u"ブラウザを起動できませんでした。"_s));
        QVERIFY(shown.first().contains(u"https://"_s));
        // Without a browser, a single warning names the https link.
        QCOMPARE(start.dialogs.shown.last().type, Dialogs::Type::Warning);
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
