#pragma once

#include <QString>

// Whether the data folder can be used now. A folder on a network or optical mount counts only
// when the mount's root lists at least one entry (a stale network mount or an empty drive does not).
bool isDataFolderReady(const QString &folder);

// Whether the folder lies on a network file system (the database then uses a rollback journal).
bool isNetworkFolder(const QString &folder);
