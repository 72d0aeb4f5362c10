/*
 * Reads an LZH archive held in memory into a list of LzhEntry records, then decodes single entries
 * on request. open walks the archive one header at a time. parseHeader reads the fixed part for
 * its level, follows the chain of extended headers, checks sums and CRCs, and returns the offset
 * just past the packed data, where the next header starts. The reader keeps only a view of the
 * bytes, so they must outlive every later extract call, which feeds all output through a sink that
 * also totals its size and CRC-16.
 */
#include "LzhReader.h"

#include "LzhCrc16.h"

#include <QStringDecoder>
#include <QTimeZone>
#include <QtEndian>

using namespace Qt::StringLiterals;

namespace {

quint16 read16(const uchar *p) { return qFromLittleEndian<quint16>(p); }
quint32 read32(const uchar *p) { return qFromLittleEndian<quint32>(p); }

// Unpacks the MS-DOS word: years since 1980 in bits 25..31, month 21..24, day 16..20, hour 11..15,
// minute 5..10 and halved seconds 0..4, so a low field of 29 gives 58 seconds; the result is local
// time.
QDateTime fromDosTime(quint32 value)
{
    const QDate date(int(value >> 25) + 1980, int(value >> 21) & 0x0F, int(value >> 16) & 0x1F);
    const QTime time(int(value >> 11) & 0x1F, int(value >> 5) & 0x3F, int(value & 0x1F) * 2);
    return QDateTime(date, time, Qt::LocalTime);
}

QDateTime fromUnixTime(quint32 value) { return QDateTime::fromSecsSinceEpoch(qint64(value), Qt::UTC); }

// True when the POSIX file-type bits (mask 0170000) equal those of a symbolic link (0120000).
bool isLinkMode(quint16 mode) { return (mode & 0170000) == 0120000; }

} // namespace

bool LzhReader::isSupportedMethod(const QByteArray &method)
{
    return method == "-lh0-" || method == "-lh5-" || method == "-lh6-" || method == "-lh7-" || method == "-lhd-"
           || method == "-lz4-";
}

QString LzhReader::decodeName(const QByteArray &stored, char osId)
{
    QByteArray bytes = stored;
    bytes.replace('\xFF', '/');
    QString name;
    bool isUtf8 = false;
    {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = utf8(bytes);
        isUtf8 = !utf8.hasError();
        if (isUtf8)
            name = text;
    }
    bool pureAscii = true;
    for (char c : bytes)
        pureAscii = pureAscii && uchar(c) < 0x80;
    // Shift_JIS is tried for non-ASCII names unless they are valid UTF-8 from a writer with OS id
    // 'U'. Its text wins when it decodes cleanly or UTF-8 failed. Without a Shift_JIS codec, names
    // that are not valid UTF-8 fall back to Latin-1.
    if (!pureAscii && !(isUtf8 && osId == 'U')) {
        QStringDecoder sjis("Shift_JIS");
        if (sjis.isValid()) {
            QString text = sjis(bytes);
            if (!sjis.hasError() || !isUtf8)
                name = text;
        } else if (!isUtf8) {
            name = QString::fromLatin1(bytes);
        }
    }
    name.replace(u'\\', u'/');
    return name;
}

bool LzhReader::open(QByteArrayView archive)
{
    m_archive = archive;
    m_entries.clear();
    m_error.clear();
    qint64 offset = 0;
    // A zero byte where a header would start ends the archive, and so does reaching the end of the
    // data. Each entry is kept before the next header is read, so a failure leaves the earlier
    // ones in m_entries.
    while (offset < archive.size() && archive[offset] != 0) {
        LzhEntry entry;
        qint64 next = 0;
        if (!parseHeader(offset, entry, next))
            return false;
        m_entries.append(entry);
        offset = next;
    }
    return true;
}

// All levels share the method at bytes 2..6, packed size at 7, original size at 11, time at 15 and
// level at 20, all little-endian. On success next is dataOffset plus the packed size. On failure
// m_error names the offset or, once known, the entry name.
bool LzhReader::parseHeader(qint64 offset, LzhEntry &entry, qint64 &next)
{
    const qint64 size = m_archive.size();
    const auto all = reinterpret_cast<const uchar *>(m_archive.data());
    const uchar *h = all + offset;
    const qint64 left = size - offset;
    auto fail = [&](const QString &name, const QString &reason) {
        m_error = name.isEmpty() ? u"書庫が壊れています（位置 %1: %2）"_s.arg(offset).arg(reason)
                                 : u"書庫が壊れています（%1: %2）"_s.arg(name, reason);
        return false;
    };
    const QString truncated = u"途中で切れています"_s;
    if (left < 22)
        return fail({}, truncated);

    entry.headerOffset = offset;
    entry.method = QByteArray(reinterpret_cast<const char *>(h + 2), 5);
    entry.headerLevel = h[20];
    if (!entry.method.startsWith("-l") || entry.method.at(4) != '-')
        return fail({}, u"見出しがありません"_s);
    qint64 packed = read32(h + 7);
    entry.originalSize = read32(h + 11);
    QByteArray nameBytes;
    QByteArray folderBytes;
    quint16 unixMode = 0;
    bool hasUnixMode = false;
    qint64 headerEnd = 0;
    qint64 extPos = 0;
    qint64 extEnd = 0;
    quint16 nextExt = 0;
    qint64 headerCrcAt = -1;

    // Levels 0 and 1 keep the base size in byte 0 (counted from byte 2) and in byte 1 an 8-bit sum
    // of those bytes. The name length is at 21, the name at 22 and the data CRC right after it.
    if (entry.headerLevel == 0 || entry.headerLevel == 1) {
        const int baseSize = h[0];
        headerEnd = 2 + baseSize;
        if (headerEnd > left)
            return fail({}, truncated);
        quint8 sum = 0;
        for (int i = 2; i < headerEnd; ++i)
            sum = quint8(sum + h[i]);
        if (sum != h[1])
            return fail({}, u"見出しの検査値が一致しません"_s);
        const int nameLength = h[21];
        if (22 + nameLength + 2 > headerEnd)
            return fail({}, u"見出しの長さが不正です"_s);
        nameBytes = QByteArray(reinterpret_cast<const char *>(h + 22), nameLength);
        entry.crc = read16(h + 22 + nameLength);
        entry.modified = fromDosTime(read32(h + 15));
        const int extra = int(headerEnd) - (24 + nameLength);
        if (extra >= 1)
            entry.osId = char(h[24 + nameLength]);
        if (entry.headerLevel == 0) {
            // Optional Unix extension: OS id, version, mtime, mode, uid, gid.
            if (extra >= 12 && entry.osId == 'U') {
                entry.modified = fromUnixTime(read32(h + 26 + nameLength));
                unixMode = read16(h + 30 + nameLength);
                hasUnixMode = true;
            }
        } else {
            // The level-1 base header ends with the size of the first extension, so the OS id and
            // those two bytes must be present. The extensions that follow are bounded only by the
            // archive end.
            if (extra < 3)
                return fail({}, u"見出しの長さが不正です"_s);
            nextExt = read16(h + headerEnd - 2);
            extPos = headerEnd;
            extEnd = left; // bounded by the archive; the sizes are subtracted from the packed size below
        }
    } else if (entry.headerLevel == 2) {
        // The level-2 size covers the whole header, extensions included; 26 reaches the first
        // extension size at bytes 24..25.
        headerEnd = read16(h);
        if (headerEnd < 26)
            return fail({}, u"見出しの長さが不正です"_s);
        if (headerEnd > left)
            return fail({}, truncated);
        entry.crc = read16(h + 21);
        entry.osId = char(h[23]);
        entry.modified = fromUnixTime(read32(h + 15));
        nextExt = read16(h + 24);
        extPos = 26;
        extEnd = headerEnd;
    } else {
        return fail({}, u"見出しのレベル %1 には対応していません"_s.arg(entry.headerLevel));
    }

    // Extended headers: type byte, data, size of the next one.
    qint64 extTotal = 0;
    bool wide = false;
    // An extension size counts its type byte, its data and the two-byte size of the next one,
    // hence the minimum of 3. A later extension of the same type overrides an earlier one, and
    // unknown types are skipped. headerCrcAt is relative to h.
    while (nextExt != 0) {
        if (nextExt < 3 || extPos + nextExt > extEnd)
            return fail({}, u"拡張見出しが不正です"_s);
        const uchar *ext = h + extPos;
        const int dataSize = nextExt - 3;
        const uchar *data = ext + 1;
        switch (ext[0]) {
        case 0x00:
            if (dataSize >= 2)
                headerCrcAt = extPos + 1;
            break;
        case 0x01:
            nameBytes = QByteArray(reinterpret_cast<const char *>(data), dataSize);
            break;
        case 0x02:
            folderBytes = QByteArray(reinterpret_cast<const char *>(data), dataSize);
            break;
        case 0x42:
            if (dataSize >= 16) {
                packed = qint64(qFromLittleEndian<quint64>(data));
                entry.originalSize = qint64(qFromLittleEndian<quint64>(data + 8));
                wide = true;
            }
            break;
        case 0x50:
            if (dataSize >= 2) {
                unixMode = read16(data);
                hasUnixMode = true;
            }
            break;
        case 0x54:
            if (dataSize >= 4)
                entry.modified = fromUnixTime(read32(data));
            break;
        default:
            break;
        }
        extTotal += nextExt;
        extPos += nextExt;
        nextExt = read16(ext + dataSize + 1);
    }

    // Level-1 packed sizes include the extensions, so their total is subtracted unless a 0x42
    // extension gave the sizes; a field of 1000 with one 20-byte extension leaves 980 data bytes.
    // headerEnd moves past the extensions so that the data offset and header CRC cover them.
    if (entry.headerLevel == 1) {
        headerEnd = extPos;
        if (!wide)
            packed -= extTotal;
    }

    if (!folderBytes.isEmpty()) {
        folderBytes.replace('\xFF', '/');
        if (!folderBytes.endsWith('/'))
            folderBytes.append('/');
        nameBytes = folderBytes + nameBytes;
    }
    entry.name = decodeName(nameBytes, entry.osId);
    entry.isDirectory = entry.method == "-lhd-";
    entry.isLink = (hasUnixMode && isLinkMode(unixMode)) || (entry.isDirectory && entry.name.contains(u'|'));
    if (entry.isDirectory && entry.name.endsWith(u'/'))
        entry.name.chop(1);

    // The CRC runs over the whole header with its own two stored bytes zeroed, the way LzhWriter
    // computes it.
    if (headerCrcAt >= 0) {
        QByteArray copy(reinterpret_cast<const char *>(h), qsizetype(headerEnd));
        const quint16 stored = read16(h + headerCrcAt);
        copy[headerCrcAt] = 0;
        copy[headerCrcAt + 1] = 0;
        if (LzhCrc16::update(0, copy.constData(), copy.size()) != stored)
            return fail(entry.name, u"見出しの CRC が一致しません"_s);
    }
    if (packed < 0)
        return fail(entry.name, u"見出しの長さが不正です"_s);
    entry.packedSize = packed;
    entry.dataOffset = offset + headerEnd;
    if (entry.dataOffset + packed > size)
        return fail(entry.name, truncated);
    next = entry.dataOffset + packed;
    return true;
}

bool LzhReader::extract(const LzhEntry &entry, const LzhDecoder::Sink &sink, QString *error) const
{
    auto fail = [&](const QString &reason) {
        if (error)
            *error = u"%1: %2"_s.arg(entry.name, reason);
        return false;
    };
    if (entry.isDirectory)
        return true;
    if (!isSupportedMethod(entry.method))
        return fail(u"圧縮方式 %1 には対応していません"_s.arg(QString::fromLatin1(entry.method)));
    if (entry.endOffset() > m_archive.size())
        return fail(u"途中で切れています"_s);
    const QByteArrayView packed = m_archive.sliced(entry.dataOffset, entry.packedSize);
    quint16 crc = 0;
    qint64 produced = 0;
    auto checkedSink = [&](QByteArrayView chunk) {
        crc = LzhCrc16::update(crc, chunk.data(), chunk.size());
        produced += chunk.size();
        return sink(chunk);
    };
    // Stored methods need equal sizes and go to the sink in slices of at most 1 MiB. A sink
    // returning false stops the work with the error cleared, marking a stop rather than a damaged
    // entry.
    if (entry.method == "-lh0-" || entry.method == "-lz4-") {
        if (entry.packedSize != entry.originalSize)
            return fail(u"大きさが一致しません"_s);
        constexpr qsizetype step = 1 << 20;
        for (qsizetype at = 0; at < packed.size(); at += step) {
            if (!checkedSink(packed.sliced(at, std::min(step, packed.size() - at)))) {
                if (error)
                    error->clear();
                return false;
            }
        }
    } else {
        // Only -lh5-, -lh6- and -lh7- get here: -lhd- entries are directories and the stored
        // methods took the branch above, so 16 bits apply to -lh7- alone. A decoder failure with
        // an empty reason counts as a sink stop.
        const int windowBits = entry.method == "-lh5-" ? 13 : entry.method == "-lh6-" ? 15 : 16;
        QString reason;
        if (!LzhDecoder::decode(packed, windowBits, entry.originalSize, checkedSink, &reason)) {
            if (reason.isEmpty()) {
                if (error)
                    error->clear();
                return false;
            }
            return fail(reason);
        }
    }
    if (produced != entry.originalSize)
        return fail(u"大きさが一致しません"_s);
    if (crc != entry.crc)
        return fail(u"CRC が一致しません"_s);
    return true;
}
