/*
 * Gives local file helpers and two background jobs for the work folder. CompressJob packs files of
 * a folder into an LZH archive named after the current minute, and CopyJob copies chosen files
 * into the work folder under names that do not clash. Both report progress and check for
 * cancellation through the JobContext passed to run. Both leave out pipes, sockets and devices
 * that isSpecialFile finds, and collect each name left out, with its reason, in m_skipped. The
 * free functions list entries, reserve unique names, delete, rename, and build the Japanese
 * messages for these.
 */
#include "LocalFileTools.h"

#include "Desktop.h"

#include "Clock.h"
#include "LzhArchiver.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <filesystem>

using namespace Qt::StringLiterals;

namespace LocalFileTools {

namespace {

// A pipe, socket or device: opening one may block, and its bytes are no file's content.
bool isSpecialFile(const QString &path)
{
    // std::filesystem::status follows symlinks, so a link to a regular file counts as regular.
    std::error_code error;
    const auto status = std::filesystem::status(QFile::encodeName(path).toStdString(), error);
    if (error)
        return false; // missing: the caller's own check names it
    return !std::filesystem::is_regular_file(status) && !std::filesystem::is_directory(status);
}

} // namespace

QStringList folderEntries(const QString &folder)
{
    QStringList names;
    if (folder.trimmed().isEmpty())
        return names;
    // Includes hidden and system entries and leaves out "." and "..". It returns bare names in
    // iterator order, unsorted.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext())
        names.append(it.nextFileInfo().fileName());
    return names;
}

QString compressArchivePath(const QString &workFolder, const QDateTime &moment)
{
    // Minute resolution: runs within the same minute give the same archive path.
    return workFolder + u"/COMP_"_s + moment.toString(u"yyyy-MM-dd-HH-mm"_s) + u".LZH"_s;
}

// Example: if "/w/a.txt" exists, the result is "/w/a[0].txt", then "/w/a[1].txt". The extension
// starts at the last dot, so "a.tar.gz" keeps ".gz". The chosen name is reserved by creating an
// empty file, which the caller then fills.
QString makeUniqueFileName(const QString &path, QString *error)
{
    const QFileInfo info(path);
    const QString given = info.fileName();
    QString folder = path.left(path.size() - given.size());
    // A bare name with no folder part resolves in the current directory.
    if (folder.isEmpty())
        folder = QDir::currentPath() + u'/';
    const qsizetype dot = given.lastIndexOf(u'.');
    const QString ext = dot < 0 ? QString() : given.mid(dot);
    QString base = dot < 0 ? given : given.left(dot);
    if (given.isEmpty())
        base = u"untitled"_s;

    QString candidate = folder + base + ext;
    for (int i = 0;; ++i) {
        if (!QFileInfo::exists(candidate)) {
            // NewOnly: a name taken meanwhile by someone else is skipped, never truncated.
            QFile reserve(candidate);
            if (reserve.open(QIODevice::WriteOnly | QIODevice::NewOnly))
                return candidate;
            // The name is still absent, so the failure was not a clash but an error such as a
            // refused create. The function gives up with that error instead of looping.
            if (!QFileInfo::exists(candidate)) {
                if (error)
                    *error = reserve.errorString();
                return {};
            }
        }
        candidate = folder + base + u'[' + QString::number(i) + u']' + ext;
    }
}

bool writeWorkFolderShortcut(const QString &workFolder, const QString &desktopFolder)
{
    if (desktopFolder.isEmpty() || !QFileInfo(desktopFolder).isDir())
        return false;
    return Desktop::createShortcut(workFolder, desktopFolder, u"CompFile"_s);
}

QStringList deleteFiles(const QString &folder, const QStringList &names)
{
    QStringList notDeleted;
    for (const QString &name : names) {
        const QString path = folder + u'/' + name;
        const QFileInfo info(path);
        // Files only: a subfolder stays, as does anything the system refuses to remove.
        if ((info.isDir() && !info.isSymLink()) || !QFile::remove(path))
            notDeleted.append(name);
    }
    return notDeleted;
}

QString deleteMessage(const QStringList &notDeleted)
{
    if (notDeleted.isEmpty())
        return u"削除しました！！"_s;
    return u"削除できなかった項目があります！（フォルダと使用中のファイルは削除しません）\n"_s + notDeleted.join(u'\n');
}

RenameParts splitForRename(const QString &name)
{
    // Splits at the first dot, and the dot stays with the second part: "a.tar.gz" gives "a" and
    // ".tar.gz".
    const qsizetype dot = name.indexOf(u'.');
    if (dot < 0)
        return {QString(), name};
    return {name.left(dot), name.mid(dot)};
}

RenameResult renameEntry(const QString &folder, const QString &name, const QString &answer)
{
    const QString refused = u"変更出来ませんでした！"_s;
    const RenameParts parts = splitForRename(name);
    // An empty answer, or the unchanged base, is refused as no change.
    if (answer.isEmpty() || answer == parts.base)
        return {false, refused};
    // The answer is a name, not a path: it may not lead out of the work folder.
    if (answer.contains(u'/') || answer.contains(u'\\') || answer == u"." || answer == u"..")
        return {false, refused};
    const QString newName = answer + parts.ext;
    const QString target = folder + u'/' + newName;
    // isSymLink also catches a dangling link, which exists() reports as absent because it follows
    // the link.
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
        return {false, refused + u"\n"_s + u"%1 は既にあります。"_s.arg(newName)};
    if (!QFile::rename(folder + u'/' + name, target))
        return {false, refused};
    return {true, u"変更しました！！"_s};
}

CompressJob::CompressJob(QString baseFolder, QStringList names, QString workFolder)
    : m_baseFolder(std::move(baseFolder)), m_names(std::move(names)), m_workFolder(std::move(workFolder))
{
}

JobResult CompressJob::run(JobContext &context)
{
    // An empty base folder means there is nothing to pack, and the job succeeds.
    if (m_baseFolder.trimmed().isEmpty())
        return JobResult::done();
    QDir().mkpath(m_workFolder);
    m_archivePath = compressArchivePath(m_workFolder, Clock::now());
    const QString baseFolder = QString(m_baseFolder + u'/').trimmed();

    std::atomic_bool cancel{false};
    LzhArchiver archiver;
    archiver.setCancelFlag(&cancel);
    // Runs inside archiver.update. A cancel request reaches the archiver through the atomic flag.
    archiver.setProgress([&](int index, int count) {
        context.progress(index, count, QFileInfo(m_archivePath).fileName());
        if (context.cancelled())
            cancel.store(true);
    });
    // A missing folder packs nothing, like a folder without files.
    if (!QFileInfo(baseFolder).isDir())
        return JobResult::done();
    // Pipes, sockets and devices would block or fail the whole archive: they are left out and named, and
    // the rest is packed. With nothing chosen, every regular file directly in the folder is packed.
    QStringList names;
    QStringList unpackable;
    const QString archiveName = QFileInfo(m_archivePath).fileName();
    // When the folder being packed is the work folder itself, the archive being written is
    // skipped.
    const bool archiveHere = QFileInfo(baseFolder).canonicalFilePath() == QFileInfo(m_workFolder).canonicalFilePath();
    const QStringList candidates = m_names.isEmpty() ? folderEntries(baseFolder) : m_names;
    for (const QString &name : candidates) {
        const QString path = baseFolder + name;
        if (m_names.isEmpty()) {
            if (QFileInfo(path).isDir() || (archiveHere && name == archiveName))
                continue;
        }
        if (isSpecialFile(path))
            unpackable.append(u"%1: 通常のファイルではないため入れませんでした"_s.arg(name));
        else
            names.append(name);
    }
    // Fails only when every candidate was special. With no candidates at all, the empty list goes
    // on to the archiver.
    if (names.isEmpty() && !unpackable.isEmpty()) {
        m_skipped = unpackable;
        return JobResult::failed(u"書庫に入れるファイルがありません。"_s);
    }
    // Sorted only for the folder scan; chosen names keep the caller's order.
    if (m_names.isEmpty())
        names.sort();
    const LzhResult result = archiver.update(m_archivePath, baseFolder, names, true);
    m_skipped = result.skipped + unpackable;
    if (!result.ok)
        return cancel.load() ? JobResult::cancelled(result.message) : JobResult::failed(result.message);
    return JobResult::done();
}

CopyJob::CopyJob(QString sourceFolder, QStringList names, QString workFolder)
    : m_sourceFolder(std::move(sourceFolder)), m_names(std::move(names)), m_workFolder(std::move(workFolder))
{
}

// Copies in 1 MiB chunks and checks for cancellation before each chunk, so a large file stops
// quickly.
bool CopyJob::copyOne(const QString &source, const QString &destination, JobContext &context, QString *error)
{
    QFile in(source);
    if (QFileInfo(source).isDir()) {
        *error = u"フォルダはコピーしません"_s;
        return false;
    }
    if (!in.open(QIODevice::ReadOnly)) {
        *error = in.errorString();
        return false;
    }
    QFile out(destination);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = out.errorString();
        return false;
    }
    constexpr qint64 chunk = 1 << 20;
    QByteArray buffer;
    while (!in.atEnd()) {
        if (context.cancelled()) {
            *error = u"中止しました。"_s;
            return false;
        }
        buffer = in.read(chunk);
        if (buffer.isEmpty() && in.error() != QFileDevice::NoError) {
            *error = in.errorString();
            return false;
        }
        if (out.write(buffer) != buffer.size()) {
            *error = out.errorString();
            return false;
        }
    }
    if (in.error() != QFileDevice::NoError) {
        *error = in.errorString();
        return false;
    }
    // close runs inside the condition, so errors that show up only at close are caught too.
    if (!out.flush() || (out.close(), out.error() != QFileDevice::NoError)) {
        *error = out.errorString();
        return false;
    }
    // Copies the source's modification time. The result of setting it is ignored.
    out.setFileTime(in.fileTime(QFileDevice::FileModificationTime), QFileDevice::FileModificationTime);
    return true;
}

JobResult CopyJob::run(JobContext &context)
{
    QDir().mkpath(m_workFolder);
    const qint64 count = m_names.size();
    // One entry that cannot be copied does not stop the others; each is listed with its reason.
    for (qint64 i = 0; i < count; ++i) {
        const QString &name = m_names[i];
        if (context.cancelled())
            return JobResult::cancelled(cancelledMessage());
        context.progress(i, count, name);
        const QString source = m_sourceFolder + u'/' + name;
        if (QFileInfo(source).isDir()) {
            m_skipped.append(u"%1: フォルダはコピーしません"_s.arg(name));
            continue;
        }
        if (isSpecialFile(source)) {
            m_skipped.append(u"%1: 通常のファイルではないためコピーしません"_s.arg(name));
            continue;
        }
        QString error;
        // Reserves the target name, for example "a[0].txt" when "a.txt" already exists.
        const QString destination = makeUniqueFileName(m_workFolder + u'/' + name, &error);
        if (destination.isEmpty()) {
            m_skipped.append(u"%1: %2"_s.arg(name, error));
            continue;
        }
        if (!copyOne(source, destination, context, &error)) {
            // The reserved or partly written file is removed even on a cancel.
            QFile::remove(destination); // no partial or empty file that looks like a copy
            if (context.cancelled())
                return JobResult::cancelled(cancelledMessage());
            m_skipped.append(u"%1: %2"_s.arg(name, error));
            continue;
        }
        m_copied.append(destination);
    }
    // A final count/count call marks the progress as complete.
    context.progress(count, count, QString());
    if (m_skipped.isEmpty())
        return JobResult::done(u"コピーしました。"_s);
    const QString list = u"\n次の項目はコピーしていません:\n"_s + m_skipped.join(u'\n');
    // Fails only when nothing was copied. A partial success still reports done, with the list of
    // skipped names.
    if (m_copied.isEmpty())
        return JobResult::failed(u"コピーに失敗しました！！ コピーできるファイルを選んで、もう一度「Copyする」を押してください。"_s + list);
    return JobResult::done(u"%1件コピーしました。"_s.arg(m_copied.size()) + list);
}

QString CopyJob::cancelledMessage() const
{
    QString text = u"中止しました。"_s;
    if (!m_copied.isEmpty())
        text += u"\n中止までに%1件コピーしました。"_s.arg(m_copied.size());
    return text;
}

} // namespace LocalFileTools
