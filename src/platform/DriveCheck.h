#pragma once

#include <QByteArray>
#include <QString>

// The mount that holds a path, as the system's mount table lists it.
struct MountEntry
{
    QString mountPoint;
    QByteArray type;
    bool found = false;
};

// The system's mount table (/proc/self/mounts); a test passes a file of its own in the same form.
QString systemMountTable();

// The entry of `mountTable` whose mount point holds `path` most closely; not found when no entry does
// (a chroot or container whose "/" is no mount point).
MountEntry mountOf(const QString &path, const QString &mountTable = systemMountTable());

// Whether the data folder can be used now: it exists, is a folder and can be written. A folder on a
// network or optical mount counts only when the mount's root lists at least one entry (a stale network
// mount or an empty drive does not).
bool isDataFolderReady(const QString &folder, const QString &mountTable = systemMountTable());

// Whether the folder lies on a network file system (the database then uses a rollback journal).
bool isNetworkFolder(const QString &folder, const QString &mountTable = systemMountTable());
