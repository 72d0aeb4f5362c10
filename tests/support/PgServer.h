#pragma once

#include "DataServer.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// A PostgreSQL server of the test's own: a cluster made by initdb in a temporary folder, listening only
// on a socket in that folder, stopped and removed at the end. The program's role ("office") owns every
// database it hands out, as an office's own login would. Run as root, the server runs as "nobody".
class PgServer
{
public:
    PgServer() = default;
    ~PgServer();
    PgServer(const PgServer &) = delete;
    PgServer &operator=(const PgServer &) = delete;

    // False, with error() set, when PostgreSQL is missing or the server does not start. With a TCP port
    // the server listens on 127.0.0.1 as well, and server() names that address (loopback, as for figures).
    bool start(int tcpPort = 0);
    void stop();
    QString error() const { return failure; }
    // Stops the server as an administrator's restart does (open sessions are ended) and keeps its data;
    // resume() starts it again at the same place.
    bool halt();
    bool resume();

    // A new empty database owned by the program's role; database is empty on failure.
    DataServer newDatabase();
    DataServer server(const QString &database) const;
    // SQL as the superuser on database (to look behind the module or to break things on purpose).
    bool admin(const QString &database, const QString &sql);
    QString socketFolder() const;

    // Where the server's programs are: pg_config --bindir, else the newest /usr/lib/postgresql/*/bin,
    // else the PATH; empty when there is no initdb.
    static QString binaries();

private:
    bool run(const QString &program, const QStringList &arguments, QString *output = nullptr);

    std::unique_ptr<QTemporaryDir> folder;
    QString bin;
    QString failure;
    int databases = 0;
    int port = 5432;
    bool tcp = false;
    bool running = false;
    QString options;
};

class Database;
struct DataResult;

// Whether this run keeps the data on a server (EMAIL_TEST_ENGINE=postgres) rather than in a file.
bool testDataOnServer();
// Opens data as a page test's fixture does: the file in folder, or on a server run a new database on the
// run's own server (started at the first call, stopped when the program ends). Any failure is fatal.
void openTestData(Database &data, const QString &folder);
// A second program on the data first has open (another PC).
DataResult openSameData(Database &other, const Database &first);
