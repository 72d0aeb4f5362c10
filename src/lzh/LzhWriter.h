#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>

class QIODevice;

// Writes entries with level-2 headers: -lh5- when that is smaller, -lh0- otherwise.
class LzhWriter
{
public:
    explicit LzhWriter(QIODevice *device) : m_device(device) { }

    // Packs data under storedName ('/' between folders). False with *error when the name cannot be written
    // or the device fails.
    bool addFile(const QString &storedName, QByteArrayView data, const QDateTime &modified, QString *error);

    // Copies an entry (header and packed data) of another archive unchanged.
    bool addRaw(QByteArrayView headerAndData, QString *error);

    // Writes the end-of-archive mark.
    bool finish(QString *error);

    // The level-2 header for an entry; exposed so that its layout can be checked on its own.
    static QByteArray level2Header(const QByteArray &method, qint64 packedSize, qint64 originalSize,
                                   const QDateTime &modified, quint16 crc, const QByteArray &folderBytes,
                                   const QByteArray &nameBytes);

    // Shift_JIS bytes of a stored name split into folder part (0xFF after each folder) and file name.
    // False when a character has no Shift_JIS form.
    static bool encodeName(const QString &storedName, QByteArray *folderBytes, QByteArray *nameBytes);

private:
    bool write(QByteArrayView bytes, QString *error);

    QIODevice *m_device;
};
