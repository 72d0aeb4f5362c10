#pragma once

#include "Job.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

// The local file tools of the file page: the chosen folder's entries, compress into a dated archive in
// the work folder, copy under free names, delete and rename in the work folder. No widgets here.
namespace LocalFileTools {

// Names of every entry of folder (files and subfolders, hidden ones too) in the order the file system
// gives them, without "." and ".."; a missing folder gives none.
QStringList folderEntries(const QString &folder);

// workFolder + "/COMP_yyyy-mm-dd-HH-NN.LZH" for the moment given.
QString compressArchivePath(const QString &workFolder, const QDateTime &moment);

// A free name for path: name.ext, else name[0].ext, name[1].ext, ...; an empty name becomes "untitled".
// The name is reserved by creating an empty file there. Empty with error set when that fails.
QString makeUniqueFileName(const QString &path, QString *error = nullptr);

// The desktop link "CompFile" to the work folder (a symbolic link on this platform); false on failure.
bool writeWorkFolderShortcut(const QString &workFolder, const QString &desktopFolder);

// Deletes the named files of folder. Subfolders and files that cannot be removed stay; their names come back.
QStringList deleteFiles(const QString &folder, const QStringList &names);
// The message after a delete: "削除しました！！", or the entries that stayed.
QString deleteMessage(const QStringList &notDeleted);

// The rename of a work-folder entry to a delivery date: base is the name up to its first ".", ext the rest.
struct RenameParts
{
    QString base;
    QString ext;
};
RenameParts splitForRename(const QString &name);

struct RenameResult
{
    bool ok = false;
    QString message;
};
// Renames folder/name to folder/(answer + ext). Refused when the answer is empty or unchanged, names
// another folder, or the new name exists already (nothing is replaced).
RenameResult renameEntry(const QString &folder, const QString &name, const QString &answer);

// Packs the chosen entries of baseFolder (none chosen: every file directly in it) into the archive named
// for the clock's current minute in the work folder; a second run in the same minute adds to it.
class CompressJob final : public Job
{
public:
    CompressJob(QString baseFolder, QStringList names, QString workFolder);
    JobResult run(JobContext &context) override;

    QString archivePath() const { return m_archivePath; }
    // Chosen entries that packed nothing (subfolders, vanished files), each with its reason.
    QStringList skipped() const { return m_skipped; }

private:
    QString m_baseFolder;
    QStringList m_names;
    QString m_workFolder;
    QString m_archivePath;
    QStringList m_skipped;
};

// Copies the chosen entries of sourceFolder into the work folder under free names. A folder or a file
// that fails is skipped (a partial destination is removed) and the copy goes on; the message lists each
// skipped entry with its reason. Fails only when nothing was copied and something was skipped.
class CopyJob final : public Job
{
public:
    CopyJob(QString sourceFolder, QStringList names, QString workFolder);
    JobResult run(JobContext &context) override;

    // Destinations written in full, in order.
    QStringList copied() const { return m_copied; }
    // Chosen entries not copied, each as "name: reason", in order.
    QStringList skipped() const { return m_skipped; }

private:
    QString cancelledMessage() const;
    bool copyOne(const QString &source, const QString &destination, JobContext &context, QString *error);

    QString m_sourceFolder;
    QStringList m_names;
    QString m_workFolder;
    QStringList m_copied;
    QStringList m_skipped;
};

} // namespace LocalFileTools
