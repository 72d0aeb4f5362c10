/*
 * Decides whether a data folder can be used now and whether it lies on a network file system. On
 * Unix it reads a mount table in /proc/self/mounts form line by line, unescapes each mount point
 * and keeps the longest one that holds the path. On Windows, QStorageInfo supplies the file-system
 * type and root instead. The file-system type then decides whether the mount's root must list
 * entries before the folder counts as ready.
 */
#include "DriveCheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

using namespace Qt::StringLiterals;

namespace {

bool isNetworkType(const QByteArray &type)
{
    static const QByteArrayList network = {"nfs"_ba, "nfs4"_ba, "cifs"_ba, "smb3"_ba, "smbfs"_ba, "sshfs"_ba,
                                           "fuse.sshfs"_ba, "9p"_ba, "afs"_ba, "ncpfs"_ba, "davfs"_ba, "fuse"_ba};
    // Any type beginning with "fuse." counts as network, whatever file system lies behind it.
    return network.contains(type) || type.startsWith("fuse."_ba);
}

bool isOpticalType(const QByteArray &type)
{
    return type == "iso9660"_ba || type == "udf"_ba;
}

// Mount points escape blanks and backslashes as octal (\040, \134).
QString unescapeMountPoint(const QByteArray &field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        // Three characters must follow the backslash. For example, "My\040Docs" gives "My Docs". A
        // code of 256 or more, such as \777, is copied through as plain text.
        if (field.at(i) == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int code = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok && code < 256) {
                out.append(char(code));
                i += 3;
                continue;
            }
        }
        out.append(field.at(i));
    }
    return QFile::decodeName(out);
}

bool holds(const QString &mountPoint, const QString &path)
{
    // The root holds every absolute path. Any other point must match whole path components, so
    // "/mnt/a" holds "/mnt/a/x" but not "/mnt/ab".
    if (mountPoint == u"/")
        return path.startsWith(u'/');
    return path == mountPoint || path.startsWith(mountPoint + u'/');
}

} // namespace

QString systemMountTable()
{
    return u"/proc/self/mounts"_s;
}

MountEntry mountOf(const QString &path, const QString &mountTable)
{
    MountEntry best;
    QFile table(mountTable);
    // An unreadable table gives an entry whose found flag is false.
    if (!table.open(QIODevice::ReadOnly))
        return best;
    QFileInfo info(path);
    // An existing path is resolved through symbolic links so that it matches the real mount. A
    // missing path is only made absolute and cleaned.
    const QString canonical = info.exists() ? info.canonicalFilePath() : QDir::cleanPath(info.absoluteFilePath());
    // /proc files report no size: read line by line until the end.
    while (!table.atEnd()) {
        const QList<QByteArray> fields = table.readLine().simplified().split(' ');
        // Lines with fewer than the device, mount point and type fields are skipped.
        if (fields.size() < 3)
            continue;
        const QString mountPoint = unescapeMountPoint(fields.at(1));
        // A later entry on the same point covers an earlier one, so ">=" keeps the last.
        if (holds(mountPoint, canonical) && (!best.found || mountPoint.size() >= best.mountPoint.size()))
            best = {mountPoint, fields.at(2), true};
    }
    return best;
}

bool isDataFolderReady(const QString &folder, const QString &mountTable)
{
#ifdef Q_OS_WIN
    // Windows keeps the drive-letter meaning: a drive letter is required.
    if (folder.isEmpty() || !folder.at(0).isLetter())
        return false;
    Q_UNUSED(mountTable);
    const QStorageInfo storage(folder);
    if (!storage.isValid() || !storage.isReady())
        return false;
    const QByteArray type = storage.fileSystemType();
    const QString root = storage.rootPath();
#else
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder))
        return false;
#endif
    // The folder itself answers whether it can be used; the mount table only tells what kind of drive it is on.
    const QFileInfo info(folder);
    if (!info.exists() || !info.isDir() || !info.isWritable())
        return false;
#ifndef Q_OS_WIN
    const MountEntry mount = mountOf(folder, mountTable);
    // With no mount entry, the folder's own checks above decide, so it counts as ready.
    if (!mount.found)
        return true;
    const QByteArray type = mount.type;
    const QString root = mount.mountPoint;
#endif
    if (isNetworkType(type) || isOpticalType(type)) {
        const QDir rootDir(root);
        // Hidden and system entries count as well, so a root holding only dot files still makes
        // the folder ready.
        return !rootDir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty();
    }
    return true;
}

bool isNetworkFolder(const QString &folder, const QString &mountTable)
{
#ifdef Q_OS_WIN
    Q_UNUSED(mountTable);
    const QStorageInfo storage(folder);
    return storage.isValid() && isNetworkType(storage.fileSystemType());
#else
    const MountEntry mount = mountOf(folder, mountTable);
    return mount.found && isNetworkType(mount.type);
#endif
}
