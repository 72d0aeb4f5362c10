// The desktop's secret store on a private session bus: a desktop without a secret service has no store
// (passwords go to the protected file), one whose service fails is a store whose reads fail.
#include "SecretStore.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

class TestSecretStore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void storeFollowsTheBus();

    void eachKindIsAskedOncePerStart();

private:
    QString promptLog() const { return m_dir.filePath(u"prompts.log"_s); }
    int unlockDialogs() const
    {
        QFile log(promptLog());
        return log.open(QIODevice::ReadOnly) ? int(log.readAll().count('\n')) : 0;
    }

    QString m_case;
    QTemporaryDir m_dir;
    QProcess m_bus;
};

void TestSecretStore::initTestCase()
{
    // One bus per process (Qt and the keychain library keep their first session connection): CTest runs
    // this test once per case.
    m_case = qEnvironmentVariable("SECRET_STORE_CASE");
    QVERIFY2(m_case == u"none" || m_case == u"failing" || m_case == u"nobus" || m_case == u"locked" ||
                 m_case == u"nokeyring",
             qPrintable(m_case));
    QVERIFY(m_dir.isValid());
    if (m_case == u"nobus") {
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(m_dir.filePath(u"none"_s)));
        return;
    }
    QDir(m_dir.path()).mkpath(u"services"_s);
    if (m_case == u"failing") {
        // A secret service that can be started but dies at once.
        QFile service(m_dir.filePath(u"services/org.freedesktop.secrets.service"_s));
        QVERIFY(service.open(QIODevice::WriteOnly));
        service.write("[D-BUS Service]\nName=org.freedesktop.secrets\nExec=/bin/false\n");
    }
    if (m_case == u"locked" || m_case == u"nokeyring") {
        // A keyring that is there and locked, its unlock prompt dismissed; or none at all yet (Debian's
        // Python, as the other peers).
        QFile service(m_dir.filePath(u"services/org.freedesktop.secrets.service"_s));
        QVERIFY(service.open(QIODevice::WriteOnly));
        service.write("[D-BUS Service]\nName=org.freedesktop.secrets\nExec=/usr/bin/python3 " FAKE_SECRET_SERVICE
                      " 60 " +
                      m_case.toLatin1() + ' ' + QFile::encodeName(promptLog()) + "\n");
    }
    QFile config(m_dir.filePath(u"bus.conf"_s));
    QVERIFY(config.open(QIODevice::WriteOnly));
    const QString text =
        u"<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
        u" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        u"<busconfig><type>session</type><listen>unix:dir=%1</listen><servicedir>%2</servicedir>"
        u"<auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
        u"<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n"_s.arg(m_dir.path(),
                                                                                  m_dir.filePath(u"services"_s));
    config.write(text.toUtf8());
    config.close();
    m_bus.start(u"dbus-daemon"_s, {u"--nofork"_s, u"--print-address=1"_s, u"--config-file="_s + config.fileName()});
    QVERIFY2(m_bus.waitForStarted(), "dbus-daemon is not installed");
    QTRY_VERIFY_WITH_TIMEOUT(m_bus.canReadLine(), 10000);
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus.readLine().trimmed());
}

void TestSecretStore::cleanupTestCase()
{
    m_bus.kill();
    m_bus.waitForFinished();
}

void TestSecretStore::storeFollowsTheBus()
{
    KeychainSecretStore store(u"Email test"_s);
    QList<SecretPrompt> notices;
    store.setBeforePrompt([&notices](SecretPrompt kind) { notices.append(kind); });
    const SecretRead read = store.read(u"ftp"_s);
    if (m_case == u"failing") {
        QVERIFY(store.available());
        QCOMPARE(read.status, SecretRead::Status::Failed);
    } else if (m_case == u"locked") {
        // A dismissed unlock is "could not be read", never "no password": nothing may go on as if the
        // password were empty.
        QVERIFY(store.available());
        QCOMPARE(read.status, SecretRead::Status::Failed);
        QVERIFY(read.secret.isEmpty());
        QCOMPARE(store.read(u"DBPASS"_s).status, SecretRead::Status::Failed);
        // The program said why it needs the store before the unlock dialog, and only once.
        QCOMPARE(notices, QList<SecretPrompt>{SecretPrompt::Unlock});
    } else if (m_case == u"nokeyring") {
        // Nothing stored yet: reads are plain "none" and ask nothing; the first write would create the
        // keyring, so the program speaks first.
        QVERIFY(store.available());
        QCOMPARE(read.status, SecretRead::Status::Missing);
        QVERIFY(notices.isEmpty());
        store.write(u"ftp"_s, u"secret"_s);
        QCOMPARE(notices, QList<SecretPrompt>{SecretPrompt::NewKeyring});
    } else {
        // No service: no store, so an unset password is simply missing (never "could not be read").
        QVERIFY(!store.available());
        QCOMPARE(read.status, SecretRead::Status::Missing);
        QVERIFY(!store.write(u"ftp"_s, u"secret"_s));
        QVERIFY(notices.isEmpty());
    }
}

// After a dismissed unlock the store's answer stands for the run: each kind of password costs the user
// one dialog per start, not one per use, until the program is told to ask again.
void TestSecretStore::eachKindIsAskedOncePerStart()
{
    if (m_case != u"locked")
        QSKIP("only a locked keyring shows unlock dialogs");
    KeychainSecretStore store(u"Email once"_s);
    const int before = unlockDialogs();
    QCOMPARE(store.read(u"ADD\\07"_s).status, SecretRead::Status::Failed);
    // What one read of a locked entry costs (the library may ask more than once for it).
    const int perRead = unlockDialogs() - before;
    QVERIFY(perRead > 0);
    for (int use = 0; use < 4; ++use) {
        QCOMPARE(store.read(u"ADD\\07"_s).status, SecretRead::Status::Failed);
        QCOMPARE(store.read(u"Server\\06"_s).status, SecretRead::Status::Failed);
    }
    QCOMPARE(unlockDialogs() - before, 2 * perRead);
    store.forgetReads();
    QCOMPARE(store.read(u"ADD\\07"_s).status, SecretRead::Status::Failed);
    QCOMPARE(unlockDialogs() - before, 3 * perRead);
}

QTEST_GUILESS_MAIN(TestSecretStore)
#include "tst_secretstore.moc"
