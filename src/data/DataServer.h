#pragma once

#include <QString>

// Where an office keeps its data on a database server (PostgreSQL) instead of the embedded file.
// The password is never stored with the rest: it comes from the secret store when the program starts.
struct DataServer
{
    QString host;     // a name, an address, or a folder holding the server's socket
    int port = 5432;
    QString database;
    QString user;
    QString password;
    QString caFile;   // certificates that vouch for the server; empty: the system's list

    // TLS with a checked certificate is required unless the server is this machine.
    bool requireTls() const;
};
