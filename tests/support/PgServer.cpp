/*
 * Runs a private PostgreSQL cluster for tests. It finds the server programs, runs initdb into a
 * temporary folder and starts the server with pg_ctl on a socket in that folder, and optionally on
 * loopback TCP. It then creates the program's role and hands out new databases owned by that role.
 * Every external program goes through run(), which leaves its error text in failure. The running
 * flag guards halt, resume and stop, and stop also deletes the folder. The free functions at the
 * end pick a server or a file per an environment variable and share one static server per process.
 */
#include "PgServer.h"

#include "Database.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>

#include <pwd.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The role that owns each database handed out and that server() names as user; superUser is the
// cluster's initdb superuser, used by admin().
const QString programRole = u"office"_s;
const QString superUser = u"postgres"_s;

bool isRoot()
{
    return ::geteuid() == 0;
}

} // namespace

PgServer::~PgServer()
{
    stop();
}

QString PgServer::binaries()
{
    // pg_config's folder is taken only when both initdb and pg_ctl are executable there, since
    // start and stop need both.
    QProcess config;
    config.start(u"pg_config"_s, {u"--bindir"_s});
    if (config.waitForFinished(10000) && config.exitCode() == 0) {
        const QString dir = QString::fromLocal8Bit(config.readAllStandardOutput()).trimmed();
        if (QFileInfo(dir + u"/initdb"_s).isExecutable() && QFileInfo(dir + u"/pg_ctl"_s).isExecutable())
            return dir;
    }
    // Folder names are versions. Numeric collation sorted descending puts "16" before "9", where
    // plain string order would put "9" first.
    QStringList versions = QDir(u"/usr/lib/postgresql"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QCollator numeric;
    numeric.setNumericMode(true);
    std::sort(versions.begin(), versions.end(),
              [&](const QString &a, const QString &b) { return numeric.compare(a, b) > 0; });
    for (const QString &version : versions) {
        const QString dir = u"/usr/lib/postgresql/"_s + version + u"/bin"_s;
        // This fallback checks only initdb.
        if (QFileInfo(dir + u"/initdb"_s).isExecutable())
            return dir;
    }
    const QString initdb = QStandardPaths::findExecutable(u"initdb"_s);
    // Last resort is the PATH, giving the folder that holds initdb, or empty when none is found.
    return initdb.isEmpty() ? QString() : QFileInfo(initdb).absolutePath();
}

bool PgServer::run(const QString &program, const QStringList &arguments, QString *output)
{
    QProcess process;
    // Merged channels put stderr into the same text, so the server's error messages reach failure.
    process.setProcessChannelMode(QProcess::MergedChannels);
    QString command = bin + u'/' + program;
    QStringList all = arguments;
    // The prepends build "runuser -u nobody -- <program> <arguments>", so the program runs as
    // nobody.
    if (isRoot()) {
        // initdb and postgres refuse to run as root.
        all.prepend(command);
        all.prepend(u"--"_s);
        all.prepend(u"nobody"_s);
        all.prepend(u"-u"_s);
        command = QFileInfo::exists(u"/usr/sbin/runuser"_s) ? u"/usr/sbin/runuser"_s : u"/sbin/runuser"_s;
    }
    process.start(command, all);
    // Waits up to 60 seconds; a timeout counts as failure like a nonzero exit.
    const bool finished = process.waitForFinished(60000);
    const QString text = QString::fromLocal8Bit(process.readAll());
    if (output)
        *output = text;
    if (!finished || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        // Prefers the program's own output; when that is blank (for example the program never
        // started), uses QProcess's error string.
        failure = u"%1 failed: %2"_s.arg(program, text.trimmed().isEmpty() ? process.errorString() : text.trimmed());
        return false;
    }
    return true;
}

bool PgServer::start(int tcpPort)
{
    // Repeated starts are harmless and keep the first cluster.
    if (running)
        return true;
    bin = binaries();
    if (bin.isEmpty()) {
        failure = u"PostgreSQL (initdb, pg_ctl) is not installed"_s;
        return false;
    }
    if (!QSqlDatabase::isDriverAvailable(u"QPSQL"_s)) {
        failure = u"Qt's QPSQL driver is not installed"_s;
        return false;
    }
    // A short path: the socket's full name must fit in about a hundred bytes.
    folder = std::make_unique<QTemporaryDir>(u"/tmp/emailpg-XXXXXX"_s);
    if (!folder->isValid()) {
        failure = u"no temporary folder"_s;
        return false;
    }
    // The cluster runs as nobody under root, so nobody must own the folder to write the data and
    // socket there.
    if (isRoot()) {
        const passwd *nobody = ::getpwnam("nobody");
        if (!nobody || ::chown(QFile::encodeName(folder->path()).constData(), nobody->pw_uid, nobody->pw_gid) != 0) {
            failure = u"cannot hand the temporary folder to nobody"_s;
            return false;
        }
    }
    const QString data = folder->filePath(u"data"_s);
    // Trust authentication lets every connection in without a password; --no-sync skips flushing
    // to disk, as the data is thrown away.
    if (!run(u"initdb"_s, {u"-D"_s, data, u"-A"_s, u"trust"_s, u"-U"_s, superUser, u"-E"_s, u"UTF8"_s,
                           u"--locale=C.UTF-8"_s, u"--no-sync"_s}))
        return false;
    // Without a TCP port, 5432 is still needed: the socket file's name includes the port, and this
    // folder holds only this cluster's socket.
    tcp = tcpPort > 0;
    port = tcp ? tcpPort : 5432;
    // An empty listen_addresses turns TCP off. The durability settings are off for speed. options
    // is kept so resume() restarts with the same settings.
    options = u"-c listen_addresses='%1' -c port=%2 -c unix_socket_directories=%3 -c fsync=off "
                            "-c synchronous_commit=off -c full_page_writes=off"_s.arg(
                                tcp ? u"127.0.0.1"_s : QString(), QString::number(port), folder->path());
    if (!run(u"pg_ctl"_s,
             {u"-D"_s, data, u"-l"_s, folder->filePath(u"server.log"_s), u"-w"_s, u"-o"_s, options, u"start"_s}))
        return false;
    // Set before admin() so that stop() on a failed role creation actually shuts down the server
    // just started.
    running = true;
    if (!admin(u"postgres"_s, u"CREATE ROLE %1 LOGIN"_s.arg(programRole))) {
        stop();
        return false;
    }
    return true;
}

bool PgServer::halt()
{
    if (!running)
        return false;
    // Fast mode ends open sessions; the data folder is kept for resume().
    return run(u"pg_ctl"_s, {u"-D"_s, folder->filePath(u"data"_s), u"-m"_s, u"fast"_s, u"-w"_s, u"stop"_s});
}

bool PgServer::resume()
{
    if (!running)
        return false;
    return run(u"pg_ctl"_s, {u"-D"_s, folder->filePath(u"data"_s), u"-l"_s, folder->filePath(u"server.log"_s),
                             u"-w"_s, u"-o"_s, options, u"start"_s});
}

void PgServer::stop()
{
    if (!running)
        return;
    // Cleared first so a failing pg_ctl still leaves the object stopped; the result of run is
    // ignored, and resetting the QTemporaryDir removes the cluster's files.
    running = false;
    run(u"pg_ctl"_s, {u"-D"_s, folder->filePath(u"data"_s), u"-m"_s, u"immediate"_s, u"-w"_s, u"stop"_s});
    folder.reset();
}

QString PgServer::socketFolder() const
{
    // Empty before start and after stop.
    return folder ? folder->path() : QString();
}

DataServer PgServer::server(const QString &database) const
{
    DataServer server;
    // Without TCP the socket folder's path is the host, which libpq takes as the socket directory.
    server.host = tcp ? u"127.0.0.1"_s : socketFolder();
    server.port = port;
    server.database = database;
    server.user = programRole;
    return server;
}

DataServer PgServer::newDatabase()
{
    // The counter rises before the attempt, so names (email1, email2, ...) are never reused, even
    // after a failure.
    const QString name = u"email%1"_s.arg(++databases);
    if (!admin(u"postgres"_s, u"CREATE DATABASE %1 OWNER %2"_s.arg(name, programRole)))
        return server(QString());
    return server(name);
}

bool PgServer::admin(const QString &database, const QString &sql)
{
    // The inner block ends every use of the connection before removeDatabase, as Qt requires for a
    // connection to be removed cleanly.
    const QString name = u"PgServerAdmin"_s;
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QPSQL"_s, name);
        // Always the socket, even when the server also listens on TCP.
        db.setHostName(socketFolder());
        db.setPort(port);
        db.setDatabaseName(database);
        db.setUserName(superUser);
        if (!db.open()) {
            failure = db.lastError().text();
        } else {
            QSqlQuery query(db);
            ok = query.exec(sql);
            if (!ok)
                failure = query.lastError().text();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

bool testDataOnServer()
{
    return qEnvironmentVariable("EMAIL_TEST_ENGINE") == u"postgres"_s;
}

void openTestData(Database &data, const QString &folder)
{
    OpenResult opened;
    if (testDataOnServer()) {
        // Function-local statics: the server starts once, at the first call; a failed start is
        // remembered rather than retried; the destructor stops it at program exit.
        static PgServer server;
        static const bool started = server.start();
        if (!started)
            qFatal("test server not started: %s", qPrintable(server.error()));
        const DataServer database = server.newDatabase();
        // An empty name means newDatabase failed, with the reason in error().
        if (database.database.isEmpty())
            qFatal("test database not made: %s", qPrintable(server.error()));
        opened = data.openServer(database);
    } else {
        opened = data.open(folder, Database::JournalMode::Wal);
    }
    if (!opened.ok)
        qFatal("database not opened: %s", qPrintable(opened.message));
}

DataResult openSameData(Database &other, const Database &first)
{
    if (first.engine() == Database::Engine::Postgres)
        return other.openServer(first.serverSettings());
    // A file-based second program opens the folder that holds the first program's database file.
    return other.open(QFileInfo(first.databaseFile()).absolutePath(), Database::JournalMode::Wal);
}
