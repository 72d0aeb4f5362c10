/*
 * Writes an LZH archive to a QIODevice one entry at a time and ends it with finish. addFile turns
 * the name into Shift_JIS folder and file parts, tries LzhEncoder and otherwise stores the data,
 * builds a level-2 header, then writes the header and the body. addRaw copies bytes through
 * unchanged. Every write goes through write, which treats a short write as failure.
 */
#include "LzhWriter.h"

#include "LzhCrc16.h"
#include "LzhEncoder.h"

#include <QIODevice>
#include <QStringEncoder>
#include <QtEndian>

using namespace Qt::StringLiterals;

namespace {

void append16(QByteArray &out, quint16 value)
{
    out.append(char(value & 0xFF));
    out.append(char(value >> 8));
}

void append32(QByteArray &out, quint32 value)
{
    append16(out, quint16(value & 0xFFFF));
    append16(out, quint16(value >> 16));
}

// One extended header: type, data, then the size of the next one (patched in later).
void appendExtension(QByteArray &out, char type, const QByteArray &data)
{
    out.append(type);
    out.append(data);
    append16(out, 0);
}

} // namespace

bool LzhWriter::encodeName(const QString &storedName, QByteArray *folderBytes, QByteArray *nameBytes)
{
    QStringEncoder sjis("Shift_JIS");
    if (!sjis.isValid())
        return false;
    // SkipEmptyParts drops empty segments, so "a//b/" gives folder bytes "a" plus 0xFF and name
    // "b". A name made only of slashes has no parts and is refused. The encoder's error state is
    // read once, after all parts are converted.
    const QStringList parts = storedName.split(u'/', Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return false;
    folderBytes->clear();
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        folderBytes->append(QByteArray(sjis(parts[i])));
        folderBytes->append('\xFF');
    }
    *nameBytes = sjis(parts.last());
    return !sjis.hasError();
}

QByteArray LzhWriter::level2Header(const QByteArray &method, qint64 packedSize, qint64 originalSize,
                                   const QDateTime &modified, quint16 crc, const QByteArray &folderBytes,
                                   const QByteArray &nameBytes)
{
    QByteArray header;
    append16(header, 0); // total size, set below
    header.append(method.left(5));
    append32(header, quint32(packedSize));
    append32(header, quint32(originalSize));
    append32(header, quint32(qBound<qint64>(0, modified.toSecsSinceEpoch(), 0xFFFFFFFFLL)));
    header.append(char(0x20));
    header.append(char(2));
    append16(header, crc);
    header.append('M');
    append16(header, 0); // size of the first extended header

    // sizeFields holds the offset of the last next-size field. Each add writes its extension's
    // length there: type byte, data and two size bytes, so a 3-byte name gives 6. It then records
    // its own trailing field. The last extension keeps 0, which ends the chain.
    QList<qsizetype> sizeFields{header.size() - 2};
    auto add = [&](char type, const QByteArray &data) {
        const qsizetype start = header.size();
        appendExtension(header, type, data);
        qToLittleEndian<quint16>(quint16(header.size() - start), header.data() + sizeFields.last());
        sizeFields.append(header.size() - 2);
    };
    add(0x00, QByteArray(2, '\0'));
    // The fixed fields fill bytes 0..25, so the 0x00 extension's type byte is at 26 and its zeroed
    // CRC bytes at 27..28.
    const qsizetype crcField = 27;
    add(0x01, nameBytes);
    if (!folderBytes.isEmpty())
        add(0x02, folderBytes);
    add(0x40, QByteArray("\x20\x00", 2));

    // A header size whose low byte is 0 reads as the end-of-archive mark: one padding byte avoids it.
    if ((header.size() & 0xFF) == 0)
        header.append('\0');
    qToLittleEndian<quint16>(quint16(header.size()), header.data());
    // The CRC is taken after the size is written, while its own field is still zero, matching how
    // LzhReader checks it.
    qToLittleEndian<quint16>(LzhCrc16::update(0, header.constData(), header.size()), header.data() + crcField);
    return header;
}

bool LzhWriter::write(QByteArrayView bytes, QString *error)
{
    if (m_device->write(bytes.data(), bytes.size()) != bytes.size()) {
        if (error)
            *error = u"書庫を書き込めません（%1）"_s.arg(m_device->errorString());
        return false;
    }
    return true;
}

bool LzhWriter::addFile(const QString &storedName, QByteArrayView data, const QDateTime &modified, QString *error)
{
    if (data.size() > 0xFFFFFFFFLL) {
        if (error)
            *error = u"%1 は大きすぎて書庫に入れられません"_s.arg(storedName);
        return false;
    }
    QByteArray folderBytes;
    QByteArray nameBytes;
    if (!encodeName(storedName, &folderBytes, &nameBytes)) {
        if (error)
            *error = u"%1 の名前は Shift_JIS で表せないため書庫に入れられません"_s.arg(storedName);
        return false;
    }
    const quint16 crc = LzhCrc16::update(0, data.data(), data.size());
    QByteArray packed;
    // With stopAbove at size minus 1, the encoder gives up once its output would be no smaller
    // than the input. An empty result, or one not smaller than the data, is stored as -lh0-. Empty
    // data skips the encoder and is stored as well.
    if (data.size() > 0)
        packed = LzhEncoder::compress(data, data.size() - 1);
    const bool stored = packed.isEmpty() || packed.size() >= data.size();
    const QByteArrayView body = stored ? data : QByteArrayView(packed);
    const QByteArray header = level2Header(stored ? "-lh0-"_ba : "-lh5-"_ba, body.size(), data.size(), modified,
                                           crc, folderBytes, nameBytes);
    return write(header, error) && write(body, error);
}

bool LzhWriter::addRaw(QByteArrayView headerAndData, QString *error)
{
    return write(headerAndData, error);
}

bool LzhWriter::finish(QString *error)
{
    // One zero byte is the end mark that LzhReader::open stops at.
    return write(QByteArrayView("\0", 1), error);
}
