#include "DriveCheck.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

using namespace Qt::StringLiterals;

namespace {

bool isNetworkType(const QByteArray &type)
{
    static const QByteArrayList network = {"nfs"_ba, "nfs4"_ba, "cifs"_ba, "smb3"_ba, "smbfs"_ba, "sshfs"_ba,
                                           "fuse.sshfs"_ba, "9p"_ba, "afs"_ba, "ncpfs"_ba, "davfs"_ba, "fuse"_ba};
    return network.contains(type) || type.startsWith("fuse."_ba);
}

bool isOpticalType(const QByteArray &type)
{
    return type == "iso9660"_ba || type == "udf"_ba;
}

} // namespace

bool isDataFolderReady(const QString &folder)
{
#ifdef Q_OS_WIN
    // Windows keeps the drive-letter meaning: a drive letter is required.
    if (folder.isEmpty() || !folder.at(0).isLetter())
        return false;
#else
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder))
        return false;
#endif
    const QFileInfo info(folder);
    if (!info.exists() || !info.isDir())
        return false;
    const QStorageInfo storage(folder);
    if (!storage.isValid() || !storage.isReady())
        return false;
    const QByteArray type = storage.fileSystemType();
    if (isNetworkType(type) || isOpticalType(type)) {
        const QDir root(storage.rootPath());
        return !root.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty();
    }
    return true;
}

bool isNetworkFolder(const QString &folder)
{
    const QStorageInfo storage(folder);
    return storage.isValid() && isNetworkType(storage.fileSystemType());
}
