#pragma once

#include "LzhEntry.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

// Outcome of an archiver call: ok, or a Japanese message; problems lists entries that were skipped or
// refused while the rest of the work went on.
struct LzhResult
{
    bool ok = true;
    QString message;
    QStringList problems;
    QStringList skipped; // names given to "u" that packed nothing, each with its reason
    int processed = 0;   // entries written or checked

    static LzhResult failure(const QString &text)
    {
        LzhResult result;
        result.ok = false;
        result.message = text;
        return result;
    }
};

// Packs files into and unpacks files from LZH archives, in the way the program's compress, backup and
// network-data actions call the archiver: a command letter, an archive, a folder, names and options.
class LzhArchiver
{
public:
    // Called before each entry with its index and the entry count, and once with index == count at the end.
    using Progress = std::function<void(int index, int count)>;

    void setProgress(Progress progress) { m_progress = std::move(progress); }
    // Checked between entries; when it becomes true the call ends with "中止しました。".
    void setCancelFlag(const std::atomic_bool *cancel) { m_cancel = cancel; }

    // Command "u": adds the files of baseDir that match names (wildcards * and ?) to a new or existing
    // archive, replacing entries of the same name. No names means every file directly in baseDir.
    // A name with folder parts ("sub/a.txt", wildcards in the last part only) packs the matching files
    // of that folder under their path. includeHidden is option a 1; with it off, names starting with
    // '.' are skipped. Names that pack nothing are listed in the result's skipped.
    LzhResult update(const QString &archivePath, const QString &baseDir, const QStringList &names,
                     bool includeHidden = true);

    // Command "x": writes every entry under destDir with its stored folders. Unsafe names and links are
    // refused (listed in problems) while the rest is extracted.
    LzhResult extract(const QString &archivePath, const QString &destDir);

    LzhResult list(const QString &archivePath, QList<LzhEntry> *entries);

    // Decodes every entry and checks its CRC without writing anything.
    LzhResult test(const QString &archivePath);

    // The caller's form: command letter ("u" or "x") and options by letters ("a" -> "1", "n" -> "0", ...).
    // Options other than "a" change nothing here and are accepted.
    LzhResult run(const QString &command, const QString &archivePath, const QString &folder,
                  const QStringList &names, const QMap<QString, QString> &options);

    // The message shown when the archiver cannot work at all on this system.
    static QString unavailableMessage();
    // Whether the archiver can work here (it needs the Shift_JIS converter).
    static bool isAvailable();

    // The files of baseDir that "u" would pack (absolute paths, sorted by name within each folder); the
    // names that match no file are added to skipped with their reason.
    static QStringList matchFiles(const QString &baseDir, const QStringList &names, bool includeHidden,
                                  QStringList *skipped = nullptr);

    // The path under destDir for a stored name, or an empty string when the name would leave destDir
    // (absolute, drive prefix, "..") or is empty.
    static QString safeRelativePath(const QString &storedName);

private:
    bool cancelled() const { return m_cancel && m_cancel->load(); }
    void report(int index, int count) const
    {
        if (m_progress)
            m_progress(index, count);
    }

    Progress m_progress;
    const std::atomic_bool *m_cancel = nullptr;
};
