#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// One member of an LZH archive as its header describes it.
struct LzhEntry
{
    QString name;          // folders joined with '/', as stored (not yet checked for safety)
    QByteArray method;     // "-lh5-", "-lh0-", "-lhd-" ...
    qint64 packedSize = 0;
    qint64 originalSize = 0;
    QDateTime modified;
    quint16 crc = 0;
    int headerLevel = 0;
    char osId = 0;
    qint64 headerOffset = 0; // where the header starts in the archive
    qint64 dataOffset = 0;   // where the packed data starts
    bool isDirectory = false;
    bool isLink = false;

    qint64 endOffset() const { return dataOffset + packedSize; }
};
