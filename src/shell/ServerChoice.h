#pragma once

#include "DataServer.h"

#include <QString>

#include <functional>

class Dialogs;
class Settings;
class Database;

// Which engine holds the data, as the settings file records it (DBENGINE 0: the data folder's file,
// 1: a database server; DBHOST, DBPORT, DBNAME, DBUSER, DBCAFILE; the password DBPASS in the secret
// store). Read at start; the data-drive dialog writes it for the next start.
namespace ServerChoice {

bool serverChosen(Settings &settings);

// The server fields; the password comes from the secret store. passwordUnreadable: the store is
// there but did not answer, and password is then not the user's (never use it as empty).
DataServer read(Settings &settings, bool *passwordUnreadable = nullptr);

// Writes the choice and the fields; the password only when writePassword (an unreadable one that
// the user did not retype is left as it is).
void write(Settings &settings, bool server, const DataServer &fields, bool writePassword);

// Opens the data the settings choose: the data folder's file, or the server. On a server that cannot
// be reached, the user may go back to the data folder from the next start. Empty on success, else
// the message of the open-failure path (the program then ends). prepareServer, when given, runs first
// with the server's fields (the program brings the server's tables up to date there, off the window's
// thread); a failure it returns is treated as a server that cannot be reached.
QString openChosen(Database &data, Settings &settings, Dialogs &dialogs,
                   const std::function<QString(Database &)> &openFolder,
                   const std::function<QString(const DataServer &)> &prepareServer = {});

} // namespace ServerChoice
