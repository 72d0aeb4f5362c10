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

    // False, with error() set, when PostgreSQL is missing or the server does not start.
    bool start();
    void stop();
    QString error() const { return failure; }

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
    bool running = false;
};
