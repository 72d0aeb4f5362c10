#pragma once

#include "Database.h"
#include "DriveCheck.h"

#include <QString>

#include <functional>
#include <memory>

class QApplication;
class QLockFile;
struct Paths;
class MainWindow;
struct AppContext;
struct PageSet;

// Builds the pages of the other subsystems for the main window.
using PageFactory = std::function<PageSet(const AppContext &)>;

// Sets up Japanese texts, the font and the shared services, then runs the main window's
// life: creation, first showing, the event loop, closing. `whenShown` runs once the window is
// on screen (the start-up benchmark uses it).
int runEmail(QApplication &app, const PageFactory &makePages, const std::function<void(MainWindow &)> &whenShown = {});

// Japanese translations of Qt's own texts, a Japanese font, and "*" as the password mask.
void prepareApplication(QApplication &app);

// The journal for a data folder: the write-ahead log only in the default per-user folder on a
// local disk; the rollback journal (DELETE) anywhere else, since any other folder may be shared
// by several PCs now or later, and SQLite's WAL does not work over SMB or NFS. A test passes a mount
// table of its own.
Database::JournalMode journalModeFor(const QString &dataFolder, const Paths &paths,
                                     const QString &mountTable = systemMountTable());

class JobRunner;

// Opens the database of dataFolder in module. When an older file has first to be brought up to this
// version and that may take a while, the upgrade runs on a worker behind the runner's progress window
// ("データを新しい形式に変換しています…"); the module is then opened here as usual. Empty on success,
// else the message to show; for a damaged file it names the newest backup in backupFolder to restore.
QString openDataFolder(Database &module, const QString &dataFolder, Database::JournalMode mode, JobRunner &runner,
                       const QString &backupFolder = {});

// The same for a server: its tables are created or brought up to date on a worker (a new index over a
// long history takes a while), behind the progress window when that lasts. Empty on success.
QString prepareServerData(const DataServer &server, JobRunner &runner);

// One running copy per user: the lock file in the per-user folder, held until the result is
// destroyed; nullptr when another running copy holds it. A lock left by a copy that is no longer
// running is taken over.
std::unique_ptr<QLockFile> claimSingleRun(const Paths &paths);
