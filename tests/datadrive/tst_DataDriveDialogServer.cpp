/*
 * Tests the server controls of DataDriveDialog and the choice of engine at start, against a
 * PostgreSQL server that m_pg starts once in initTestCase. Tests that need a database take a fresh
 * one from newDatabase. Each test gets its own DialogRun and dialog from init, fills the server
 * fields by typing, and reads the outcome from the scripted dialogs' record through lastMessage,
 * from the settings, and from the secret store that holds the password under secretKey. The later
 * tests call ServerChoice::write and ServerChoice::openChosen directly, to check how a start opens
 * the chosen server, upgrades it or falls back.
 */
#include "AddressBookStore.h"
#include "Application.h"
#include "Clock.h"
#include "DataDriveDialog.h"
#include "DataDriveFixture.h"
#include "Database.h"
#include "DialogRun.h"
#include "JobRunner.h"
#include "LzhArchiver.h"
#include "MainWindow.h"
#include "PgServer.h"
#include "ScriptedDialogs.h"
#include "SecretStore.h"
#include "ServerChoice.h"
#include "ServerCopy.h"
#include "Settings.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace DataDriveFixture;

namespace {

const QString secretKey = u"Server\\06"_s; // where the store keeps DBPASS

} // namespace

// The server part of the data-drive dialog and the start on the chosen engine, with real widgets
// and a real PostgreSQL of the test's own.
class tst_DataDriveDialogServer : public QObject
{
    Q_OBJECT

    PgServer m_pg;
    std::unique_ptr<QTemporaryDir> m_root;
    std::unique_ptr<DialogRun> m_run;
    std::unique_ptr<DataDriveDialog> m_dialog;

    template <typename T> T *child(const QString &name)
    {
        T *found = m_dialog->findChild<T *>(name);
        if (!found)
            qFatal("no control %s", qPrintable(name));
        return found;
    }
    void click(const QString &button) { QTest::mouseClick(child<QPushButton>(button), Qt::LeftButton); }
    void type(const QString &edit, const QString &text)
    {
        auto *box = child<QLineEdit>(edit);
        // Clearing and then sending key clicks gives the box real key input rather than a
        // programmatic setText.
        box->clear();
        QTest::keyClicks(box, text);
    }
    void fill(const DataServer &server)
    {
        type(u"ServerHost"_s, server.host);
        child<QSpinBox>(u"ServerPort"_s)->setValue(server.port);
        type(u"ServerDatabase"_s, server.database);
        type(u"ServerUser"_s, server.user);
        type(u"ServerPassword"_s, server.password);
    }
    void openDialog()
    {
        m_dialog = std::make_unique<DataDriveDialog>(m_run->context);
        m_dialog->show();
    }
    ScriptedDialogs::Shown lastMessage() const
    {
        // Scans from the newest record back to the last box of kind "message"; if there is none it
        // returns an empty Shown, whose text fails the callers' checks.
        for (qsizetype i = m_run->dialogs.shown.size() - 1; i >= 0; --i) {
            if (m_run->dialogs.shown.at(i).kind == u"message"_s)
                return m_run->dialogs.shown.at(i);
        }
        return {};
    }

private slots:
    void initTestCase()
    {
        prepareApplication(*qobject_cast<QApplication *>(QCoreApplication::instance()));
        // No skipping: without a server the engine is untested, and that is a failure.
        QVERIFY2(m_pg.start(), qPrintable(m_pg.error()));
    }

    void init()
    {
        m_root = std::make_unique<QTemporaryDir>();
        m_run = std::make_unique<DialogRun>(m_root->path());
        QVERIFY(m_run->data.isOpen());
        Clock::setFixed(QDateTime(QDate(2026, 12, 13), QTime(9, 30)));
        openDialog();
    }

    void cleanup()
    {
        m_dialog.reset();
        m_run.reset();
        Clock::setFixed(QDateTime());
    }

    void offersTheServerChoice()
    {
        QVERIFY(child<QRadioButton>(u"EngineFile"_s)->isChecked());
        QCOMPARE(child<QRadioButton>(u"EngineServer"_s)->text(), u"サーバー"_s);
        for (const auto &[name, label] :
             std::vector<std::pair<QString, QString>>{{u"ServerHost"_s, u"ホスト"_s},
                                                      {u"ServerDatabase"_s, u"データベース"_s},
                                                      {u"ServerUser"_s, u"ユーザー"_s},
                                                      {u"ServerPassword"_s, u"パスワード"_s}})
            QCOMPARE(child<QLineEdit>(name)->accessibleName(), label);
        QCOMPARE(child<QSpinBox>(u"ServerPort"_s)->accessibleName(), u"ポート"_s);
        QCOMPARE(child<QSpinBox>(u"ServerPort"_s)->value(), 5432);
        QCOMPARE(child<QLineEdit>(u"ServerPassword"_s)->echoMode(), QLineEdit::Password);
        QCOMPARE(child<QPushButton>(u"ServerTest"_s)->text(), u"接続テスト"_s);
        QCOMPARE(child<QPushButton>(u"ServerMigrate"_s)->text(), u"サーバーへ移行"_s);
    }

    void choiceIsSavedForTheNextStart()
    {
        fill({u"db.example.jp"_s, 6543, u"office"_s, u"clerk"_s, u"s3cret-pw"_s, {}});
        // The click lands near the top left, on the radio's indicator.
        QTest::mouseClick(child<QRadioButton>(u"EngineServer"_s), Qt::LeftButton, {}, QPoint(4, 4));
        QVERIFY(child<QRadioButton>(u"EngineServer"_s)->isChecked());
        click(u"AdvGlassButton2"_s); // 閉じる
        // Choosing the server is a change the running program cannot take, so closing the dialog
        // ends it.
        QVERIFY(m_dialog->endsProgram());

        Settings &settings = m_run->settings;
        // DBENGINE 1 marks the server engine, and each connection field is saved under its own
        // key.
        QCOMPARE(settings.readInteger(u"DBENGINE"_s), 1);
        QCOMPARE(settings.readString(u"DBHOST"_s), u"db.example.jp"_s);
        QCOMPARE(settings.readInteger(u"DBPORT"_s), 6543);
        QCOMPARE(settings.readString(u"DBNAME"_s), u"office"_s);
        QCOMPARE(settings.readString(u"DBUSER"_s), u"clerk"_s);
        // The password is in the secret store, never in the settings file.
        QCOMPARE(m_run->secrets.contents().value(secretKey), u"s3cret-pw"_s);
        const QString file = m_run->settingsText();
        QVERIFY(file.contains(u"[Server\\01]"_s));
        // The settings file has the server section but not the password text.
        QVERIFY(!file.contains(u"s3cret-pw"_s));

        // The next dialog shows what was saved.
        m_dialog.reset();
        openDialog();
        // Reopening the dialog reads every field back, with the password taken from the store.
        QVERIFY(child<QRadioButton>(u"EngineServer"_s)->isChecked());
        QCOMPARE(child<QLineEdit>(u"ServerHost"_s)->text(), u"db.example.jp"_s);
        QCOMPARE(child<QLineEdit>(u"ServerPassword"_s)->text(), u"s3cret-pw"_s);
    }

    void withoutASecretStoreThePasswordFileIsNamed()
    {
        // The dialog goes first because it holds the old run's context; the new run is made with
        // the secret store unavailable.
        m_dialog.reset();
        m_run = std::make_unique<DialogRun>(m_root->path(), false);
        openDialog();
        fill({u"db.example.jp"_s, 5432, u"office"_s, u"clerk"_s, u"s3cret-pw"_s, {}});
        click(u"AdvGlassButton2"_s);
        QVERIFY(m_run->dialogs.texts(u"notice"_s).join(u"|"_s).contains(u"暗号化されずに設定ファイルに保存"_s));
        // The settings file, which then holds the password, is readable by neither group nor
        // others.
        QCOMPARE(QFile::permissions(m_run->context.paths.settingsFile()) &
                     (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                 QFileDevice::Permissions());
    }

    void anUnreadablePasswordIsNeitherUsedNorOverwritten()
    {
        // Before the store is made to fail, it holds a password and the host points at the test
        // server's socket folder.
        m_run->secrets.write(secretKey, u"kept-pw"_s);
        m_run->settings.writeString(u"DBHOST"_s, m_pg.socketFolder());
        // The dialog is remade after setFailing, so it reads the password from the failing store.
        m_dialog.reset();
        m_run->secrets.setFailing(true, false);
        openDialog();
        auto *password = child<QLineEdit>(u"ServerPassword"_s);
        // An unreadable password leaves the field empty with a placeholder, rather than filling it
        // with anything.
        QCOMPARE(password->text(), QString());
        QCOMPARE(password->placeholderText(), u"（読み出せませんでした）"_s);
        type(u"ServerDatabase"_s, u"email"_s);
        type(u"ServerUser"_s, u"office"_s);
        click(u"ServerTest"_s);
        // The connection test reports the unreadable password instead of testing with an empty
        // one.
        QCOMPARE(lastMessage().text, passwordUnreadableMessage());
        click(u"AdvGlassButton2"_s);
        // Closing with the field empty leaves the stored password as it was.
        QCOMPARE(m_run->secrets.contents().value(secretKey), u"kept-pw"_s);
    }

    void connectionTestSucceeds()
    {
        fill(m_pg.newDatabase());
        click(u"ServerTest"_s);
        const auto shown = lastMessage();
        QVERIFY2(shown.text.startsWith(u"接続できました"_s), qPrintable(shown.text));
        QCOMPARE(shown.type, Dialogs::Type::Information);
    }

    void connectionTestFailsWithoutAServer()
    {
        DataServer server = m_pg.newDatabase();
        // A host starting with / names a Unix socket folder; this folder exists but holds no
        // server socket, so the connection fails.
        server.host = QDir(m_root->path()).filePath(u"no-server-here"_s);
        QDir().mkpath(server.host);
        fill(server);
        click(u"ServerTest"_s);
        const auto shown = lastMessage();
        QVERIFY2(shown.text.contains(u"接続できません"_s), qPrintable(shown.text));
        QCOMPARE(shown.type, Dialogs::Type::Warning);
        QVERIFY(shown.text.contains(u"：")); // says why
    }

    void connectionTestFailsWithAWrongPassword()
    {
        // A role that must give its password on this server's socket.
        QVERIFY(m_pg.admin(u"postgres"_s, u"CREATE ROLE clerk LOGIN PASSWORD 'right-pw'"_s));
        // The new rule goes in front of the existing ones, because pg_hba.conf applies the first
        // line that matches.
        QFile hba(QDir(m_pg.socketFolder()).filePath(u"data/pg_hba.conf"_s));
        QVERIFY(hba.open(QIODevice::ReadOnly));
        const QByteArray rules = hba.readAll();
        hba.close();
        QVERIFY(hba.open(QIODevice::WriteOnly | QIODevice::Truncate));
        hba.write("local all clerk scram-sha-256\n" + rules);
        hba.close();
        QVERIFY(m_pg.admin(u"postgres"_s, u"SELECT pg_reload_conf()"_s));
        DataServer server = m_pg.newDatabase();
        server.user = u"clerk"_s;
        server.password = u"wrong-pw"_s;
        // QTRY_VERIFY waits until the reloaded rules reject the wrong password before the dialog
        // is tried.
        QTRY_VERIFY(!Database::testServer(server).ok);

        fill(server);
        click(u"ServerTest"_s);
        auto shown = lastMessage();
        QVERIFY2(shown.text.contains(u"接続できません"_s), qPrintable(shown.text));
        // The failure message does not repeat the typed password.
        QVERIFY(!shown.text.contains(u"wrong-pw"_s));

        type(u"ServerPassword"_s, u"right-pw"_s);
        click(u"ServerTest"_s);
        shown = lastMessage();
        QVERIFY2(shown.text.startsWith(u"接続できました"_s), qPrintable(shown.text));
    }

    void movesTheDataAndOffersTheSwitch()
    {
        const DataServer server = m_pg.newDatabase();
        fill(server);
        m_run->dialogs.answers << true << true; // 宜しいですか → OK; 次回からサーバー → はい
        click(u"ServerMigrate"_s);
        QVERIFY2(m_run->dialogs.texts().join(u"|"_s).contains(u"サーバーへ移行しました！！"_s),
                 qPrintable(m_run->dialogs.texts().join(u"|"_s)));
        // Answering yes to the switch ticks the server radio and saves DBENGINE 1 at once, without
        // waiting for a close.
        QVERIFY(child<QRadioButton>(u"EngineServer"_s)->isChecked());
        QCOMPARE(m_run->settings.readInteger(u"DBENGINE"_s), 1);
        Database target;
        QVERIFY(target.openServer(server).ok);
        // The data folder's three contacts are now on the server.
        QCOMPARE(AddressBookStore(target).countContacts(), 3);

        // A second move into the same database is refused.
        m_run->dialogs.answers << true;
        // The confirmation is accepted again, then the move finds data already in the database and
        // refuses to copy.
        click(u"ServerMigrate"_s);
        const auto shown = lastMessage();
        QVERIFY2(shown.text.contains(u"既にデータがあります"_s), qPrintable(shown.text));
        QCOMPARE(AddressBookStore(target).countContacts(), 3);
    }

    // いいえ to the switch keeps the data folder, whether or not サーバー was ticked before the move.
    void answeringNoKeepsTheDataFolder_data()
    {
        QTest::addColumn<bool>("tickedBefore");
        QTest::newRow("server ticked before the move") << true;
        QTest::newRow("server not ticked") << false;
    }

    void answeringNoKeepsTheDataFolder()
    {
        QFETCH(bool, tickedBefore);
        const DataServer server = m_pg.newDatabase();
        fill(server);
        if (tickedBefore)
            QTest::mouseClick(child<QRadioButton>(u"EngineServer"_s), Qt::LeftButton, {}, QPoint(4, 4));
        m_run->dialogs.answers << true << false; // 宜しいですか → OK; 次回からサーバー → いいえ
        click(u"ServerMigrate"_s);
        QVERIFY2(m_run->dialogs.texts().join(u"|"_s).contains(u"次回の起動からサーバーのデータを使いますか？"_s),
                 qPrintable(m_run->dialogs.texts().join(u"|"_s)));
        // No leaves the file engine ticked, even when the server was ticked before the move.
        QVERIFY(child<QRadioButton>(u"EngineFile"_s)->isChecked());
        click(u"AdvGlassButton2"_s); // 閉じる
        // Closing keeps DBENGINE at 0 and lets the program go on.
        QCOMPARE(m_run->settings.readInteger(u"DBENGINE"_s), 0);
        QVERIFY(!m_dialog->endsProgram());
        // The moved data stays on the server for a later switch.
        Database target;
        QVERIFY(target.openServer(server).ok);
        QCOMPARE(AddressBookStore(target).countContacts(), 3);
    }

    // A move to a server that is not there says so once, in Japanese, with what to do.
    void moveToAnUnreachableServerSaysSoOnce()
    {
        DataServer server = m_pg.newDatabase();
        server.host = QDir(m_root->path()).filePath(u"no-server-here"_s);
        QDir().mkpath(server.host);
        fill(server);
        m_run->dialogs.answers << true;
        click(u"ServerMigrate"_s);
        const QString text = lastMessage().text;
        QVERIFY2(text.startsWith(u"サーバーのデータベース「"_s), qPrintable(text));
        // Only the first line is counted, and it must name the failure exactly once.
        QCOMPARE(text.section(u'\n', 0, 0).count(u"接続できません"_s), 1);
        // The failed move leaves the engine choice on the data folder.
        QCOMPARE(m_run->settings.readInteger(u"DBENGINE"_s), 0);
    }

    void backsUpAndRestoresTheServerItRunsOn()
    {
        const DataServer server = m_pg.newDatabase();
        // The dialog is closed before the run's database switches to the server, so the reopened
        // dialog works on the server with its one contact, code 7.
        ServerChoice::write(m_run->settings, true, server, true);
        m_dialog.reset();
        QVERIFY(m_run->data.openServer(server).ok);
        QVERIFY(AddressBookStore(m_run->data).insertContact(contact(7)).ok);
        openDialog();

        click(u"PictureButton3"_s); // ﾊﾞｯｸｱｯﾌﾟ
        QVERIFY2(lastMessage().text.startsWith(u"バックアップしました"_s), qPrintable(lastMessage().text));
        const QString archive = QDir(m_run->context.paths.backupFolder()).filePath(u"M_2026-12-13.LZH"_s);
        QList<LzhEntry> entries;
        QVERIFY(LzhArchiver().list(archive, &entries).ok);
        // A backup of a server database carries the ServerCopy manifest among its entries.
        QVERIFY(std::any_of(entries.begin(), entries.end(),
                            [](const LzhEntry &entry) { return entry.name == ServerCopy::manifestName(); }));

        // The database it runs on holds data: the restore is refused and nothing changes.
        m_run->dialogs.textAnswers << archive;
        m_run->dialogs.answers << true;
        click(u"RestoreButton"_s);
        // The restore is refused because the server database already holds data, and the one
        // contact stays.
        QVERIFY2(lastMessage().text.contains(u"既にデータがあります"_s), qPrintable(lastMessage().text));
        QVERIFY(!m_dialog->endsProgram());
        QCOMPARE(AddressBookStore(m_run->data).countContacts(), 1);
    }

    void startOpensTheChosenServer()
    {
        const DataServer server = m_pg.newDatabase();
        ServerChoice::write(m_run->settings, true, server, true);
        Database data;
        bool folderOpened = false;
        // The callback would open the data folder; it is not called when the chosen server opens.
        const QString error = ServerChoice::openChosen(data, m_run->settings, m_run->dialogs, [&](Database &) {
            folderOpened = true;
            return QString();
        });
        QCOMPARE(error, QString());
        QVERIFY(!folderOpened);
        QCOMPARE(data.engine(), Database::Engine::Postgres);
    }

    // A server database of the previous version is brought up to date on a worker behind the
    // progress window, then opened on this thread.
    void startUpgradesTheServerOnAWorker()
    {
        const DataServer server = m_pg.newDatabase();
        {
            Database first;
            // Opening once creates the schema at the current version; the admin call below then
            // drops the index and lowers the stored version to 5, so the database looks one
            // version behind.
            QVERIFY(first.openServer(server).ok);
        }
        // 6 is the version that brought the index of the history's bodies.
        QVERIFY2(m_pg.admin(server.database,
                            u"DROP INDEX sorireki_body; UPDATE schema_version SET version = %1"_s.arg(6 - 1)),
                 qPrintable(m_pg.error()));
        ServerChoice::write(m_run->settings, true, server, true);
        QWidget owner;
        // The runner gets an owner widget, and started counts the jobs it begins; the upgrade must
        // be exactly one job.
        JobRunner runner(&owner);
        QSignalSpy started(&runner, &JobRunner::started);
        Database data;
        const QString error = ServerChoice::openChosen(
            data, m_run->settings, m_run->dialogs, [](Database &) { return u"the folder"_s; },
            [&](const DataServer &chosen) { return prepareServerData(chosen, runner); });
        QCOMPARE(error, QString());
        QCOMPARE(int(started.count()), 1);
        QCOMPARE(data.engine(), Database::Engine::Postgres);
        // The DO block raises unless the index is back and the version equals SchemaVersion, so
        // admin succeeds only on an upgraded database.
        QVERIFY(m_pg.admin(server.database, u"DO $$ BEGIN IF to_regclass('sorireki_body') IS NULL OR "
                                            "(SELECT version FROM schema_version) <> %1 THEN RAISE 'not upgraded'; "
                                            "END IF; END $$"_s.arg(Database::SchemaVersion)));
    }

    void startOnTheServerNeedsNoDataFolder()
    {
        const DataServer server = m_pg.newDatabase();
        ServerChoice::write(m_run->settings, true, server, true);
        m_run->settings.writeString(u"FromN"_s, u"me@example.jp"_s);
        // The data folder's network drive is gone: on the server that must not stop the start.
        m_run->settings.writeString(u"DATDR"_s, m_root->path() + u"/gone/Email"_s);
        MainWindow form(m_run->context, PageSet{}, [this](const QString &) {
            return ServerChoice::openChosen(m_run->data, m_run->settings, m_run->dialogs,
                                            [](Database &) { return u"the folder"_s; });
        });
        QVERIFY(form.openDataAtStart());
        QVERIFY(form.loadSettingsAtStart());
        QCOMPARE(m_run->data.engine(), Database::Engine::Postgres);
        // The window title names the server database, not the data folder.
        QVERIFY2(form.windowTitle().contains(server.database), qPrintable(form.windowTitle()));
        QVERIFY(!form.windowTitle().contains(m_run->context.paths.userFolder()));
    }

    void startOnAnUnreachableServerOffersTheWayBack_data()
    {
        QTest::addColumn<bool>("goBack");
        QTest::newRow("back to the data folder") << true;
        QTest::newRow("stay on the server") << false;
    }

    void startOnAnUnreachableServerOffersTheWayBack()
    {
        QFETCH(bool, goBack);
        DataServer server = m_pg.newDatabase();
        // The host folder is never created, so the connection fails.
        server.host = QDir(m_root->path()).filePath(u"gone"_s);
        ServerChoice::write(m_run->settings, true, server, true);
        m_run->dialogs.shown.clear();
        // The answer to the one yes/no question decides whether DBENGINE goes back to 0 or stays
        // at 1.
        m_run->dialogs.answers << goBack;
        Database data;
        const QString error =
            ServerChoice::openChosen(data, m_run->settings, m_run->dialogs, [](Database &) { return QString(); });
        QVERIFY(!error.isEmpty());
        QVERIFY(!data.isOpen());
        // Exactly one box is shown: the yes/no question about the failed connection, with its
        // default on Dialogs::Default::Safe.
        QCOMPARE(m_run->dialogs.shown.size(), 1);
        QCOMPARE(m_run->dialogs.shown.first().kind, u"yesno"_s);
        QCOMPARE(m_run->dialogs.shown.first().defaultButton, Dialogs::Default::Safe);
        QVERIFY(m_run->dialogs.shown.first().text.contains(u"接続できません"_s));
        QCOMPARE(m_run->settings.readInteger(u"DBENGINE"_s), goBack ? 0 : 1);
    }

    void startNeverUsesAnUnreadablePassword()
    {
        ServerChoice::write(m_run->settings, true, m_pg.newDatabase(), true);
        m_run->secrets.setFailing(true, false);
        // The one queued answer is no; the start must then fail, and its texts must mention where
        // the password is kept.
        m_run->dialogs.answers << false;
        Database data;
        const QString error =
            ServerChoice::openChosen(data, m_run->settings, m_run->dialogs, [](Database &) { return QString(); });
        QVERIFY(!error.isEmpty());
        QVERIFY(!data.isOpen()); // the server trusts this socket: an empty password would have connected
        QVERIFY(m_run->dialogs.texts().join(u"|"_s).contains(u"保管場所"_s));
    }
};

QTEST_MAIN(tst_DataDriveDialogServer)
#include "tst_DataDriveDialogServer.moc"
