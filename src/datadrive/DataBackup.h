#pragma once

#include "DataServer.h"
#include "Job.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <optional>

// Dated backup archives of the database: names, pruning, and the backup and restore jobs.
namespace DataBackup {

constexpr int KeptArchives = 30;

QString archiveName(const QDate &date);           // "M_yyyy-mm-dd.LZH"
QString preRestoreArchiveName(const QDate &date); // "M_yyyy-mm-dd_復元前.LZH"
// Whether name is a dated backup archive "M_yyyy-mm-dd.LZH" (the ones pruning may delete).
bool isDatedArchiveName(const QString &name);
// The date a backup archive's name carries ("M_yyyy-mm-dd….LZH"), if any.
std::optional<QDate> dateInName(const QString &fileName);
// The backup folder on another medium: medium + "/Tarnwick_DATA/Email".
QString mediumBackupFolder(const QString &medium);

// Deletes the dated archives of folder beyond the newest `keep`; returns the names deleted.
QStringList prune(const QString &folder, int keep = KeptArchives);

// Packs a consistent snapshot of dataFolder's database (taken through SQLite, the database stays in use),
// and settingsFile when it lies in dataFolder, into archivePath. The archive is written under a
// temporary name and renamed when complete; a failed or cancelled call leaves archivePath as it was.
JobResult writeArchive(const QString &dataFolder, const QString &settingsFile, const QString &archivePath,
                       JobContext *context = nullptr);
// The same for a server database: its tables as a dump of the program's own (see ServerCopy.h).
JobResult writeServerArchive(const DataServer &server, const QString &dataFolder, const QString &settingsFile,
                             const QString &archivePath, JobContext *context = nullptr);

} // namespace DataBackup

struct BackupRequest
{
    QString testedFolder; // must be ready (the data folder or the medium)
    QString backupFolder; // created when missing
    QString dataFolder;   // holds the database
    QString settingsFile; // packed too when it lies in dataFolder
    QDate date;           // names the archive
    std::optional<DataServer> server; // set when the program runs on a server: its tables are dumped
};

// "ﾊﾞｯｸｱｯﾌﾟ": the day's archive in the backup folder, then pruning of that folder.
class BackupJob final : public Job
{
public:
    explicit BackupJob(BackupRequest request) : m_request(std::move(request)) {}
    JobResult run(JobContext &context) override;
    QString archivePath() const;

private:
    BackupRequest m_request;
};

struct RestoreRequest
{
    QString archivePath;  // the backup chosen
    QString dataFolder;   // whose database is replaced
    QString settingsFile; // packed into the pre-restore backup when it lies in dataFolder
    QString backupFolder; // where the pre-restore backup goes
    QDate date;           // names the pre-restore backup
    // Set when the program runs on a server: the backup is loaded into that database, which must be
    // empty (nothing there to lose, so no pre-restore backup).
    std::optional<DataServer> server;
};

// "復元": checks the archive's database, saves the current one, then replaces it.
class RestoreJob final : public Job
{
public:
    explicit RestoreJob(RestoreRequest request) : m_request(std::move(request)) {}
    JobResult run(JobContext &context) override;
    // Where the current data was saved before it was replaced (empty when there was none).
    QString preRestoreArchive() const { return m_preRestore; }

private:
    JobResult restoreToServer(JobContext &context, const QString &extracted);
    RestoreRequest m_request;
    QString m_preRestore;
};
