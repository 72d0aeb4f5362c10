#pragma once

#include <QString>

// Opening files and addresses with the desktop, and starting helper scripts.
namespace Desktop {

// Opens a file or a web address with the desktop's default application; false when that fails.
bool open(const QString &fileOrUrl);

// True when an office suite holds the file open: its lock file lies beside it (LibreOffice
// ".~lock.NAME#", Microsoft Office "~$NAME").
bool isOpenInOfficeSuite(const QString &file);

// The signed-in operating-system user's login name: two users of one terminal server share the host
// name, not their send runs.
QString userName();

// Starts a shell script detached, without waiting for it ("SetNetworkDr.sh").
bool runScriptDetached(const QString &script);

// The script run when the data folder is not ready.
QString networkScriptName();

// `CreateShortcut`: a desktop shortcut to a folder or file, named `name` (empty: the target's last
// part + "へのショートカット"), replacing an earlier one. A shell link (.lnk) on Windows, a
// symbolic link elsewhere. Never replaces a real file or folder of that name.
bool createShortcut(const QString &target, const QString &folder, const QString &name);

} // namespace Desktop
