#pragma once

#include "DriveCheck.h"

#include <QString>

struct NetworkDataOutcome
{
    bool ok = false;
    bool fresh = false; // no master archive: an empty database was made instead
    QString dataFolder; // the new data folder, when ok
    QString message;
};

// "ネットワークドライブ": makes networkFolder + "/Email" from the master archive, or with a fresh empty
// database when no master archive is installed. Succeeds only when the new folder holds a database
// that opens; on failure the folder this call made is removed again. The database is left with the
// rollback journal when the folder is on a network file system (a test passes a mount table of its own).
NetworkDataOutcome createNetworkData(const QString &networkFolder, const QString &masterArchive,
                                     const QString &mountTable = systemMountTable());

// The installed master archive: per-user folder + "/Master/Master.LZH".
QString masterArchivePath(const QString &userFolder);
