#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// One entry of a remote folder listing.
struct RemoteEntry
{
    enum class Kind
    {
        Directory,
        File,
        Other
    };

    QString name;     // for display and comparison
    QByteArray wire;  // the name's bytes as the server sent them; used to address the entry
    qint64 size = -1; // bytes; -1 when the listing gives none
    QDateTime modified;
    Kind kind = Kind::File;
    // A symbolic link: whether it leads to a folder is only learned by trying to open it.
    bool link = false;

    bool isDirectory() const { return kind == Kind::Directory; }
};
