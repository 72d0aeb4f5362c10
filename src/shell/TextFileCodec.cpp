/*
 * Turns file bytes into text while remembering the byte-order mark, and turns text back into
 * bytes. decode picks the encoding, encode uses the remembered mark to choose UTF-16 or UTF-8, and
 * readFile and writeFile wrap the two around whole files. splitLines and joinLines convert between
 * that text and list items.
 */
#include "TextFileCodec.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

using namespace Qt::StringLiterals;

namespace TextFileCodec {

namespace {

const QByteArray utf8Mark = "\xEF\xBB\xBF"_ba;
const QByteArray utf16LeMark = "\xFF\xFE"_ba;
const QByteArray utf16BeMark = "\xFE\xFF"_ba;

bool isValidUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    [[maybe_unused]] const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

} // namespace

// Marks are checked before content, so a file that starts with the UTF-8 mark is read as UTF-8
// even if invalid. Empty input counts as valid UTF-8. Shift_JIS is used only when the platform
// offers that decoder; otherwise each byte maps to one Latin-1 character.
DecodedText decode(const QByteArray &bytes)
{
    DecodedText result;
    if (bytes.startsWith(utf8Mark)) {
        result.byteOrderMark = utf8Mark;
        result.encoding = u"UTF-8"_s;
        result.text = QString::fromUtf8(bytes.mid(utf8Mark.size()));
    } else if (bytes.startsWith(utf16LeMark)) {
        result.byteOrderMark = utf16LeMark;
        result.encoding = u"UTF-16LE"_s;
        QStringDecoder decoder(QStringDecoder::Utf16LE);
        result.text = decoder.decode(bytes.mid(2));
    } else if (bytes.startsWith(utf16BeMark)) {
        result.byteOrderMark = utf16BeMark;
        result.encoding = u"UTF-16BE"_s;
        QStringDecoder decoder(QStringDecoder::Utf16BE);
        result.text = decoder.decode(bytes.mid(2));
    } else if (isValidUtf8(bytes)) {
        result.encoding = u"UTF-8"_s;
        result.text = QString::fromUtf8(bytes);
    } else {
        result.encoding = u"Shift_JIS"_s;
        QStringDecoder decoder("Shift_JIS");
        result.text = decoder.isValid() ? decoder.decode(bytes) : QString::fromLatin1(bytes);
    }
    return result;
}

QByteArray encode(const QString &text, const QByteArray &byteOrderMark)
{
    // Any mark other than the two UTF-16 ones, including none or the UTF-8 mark, gives UTF-8; a
    // file read as Shift_JIS is therefore written back as UTF-8 without a mark.
    if (byteOrderMark == utf16LeMark) {
        QStringEncoder encoder(QStringEncoder::Utf16LE);
        return byteOrderMark + QByteArray(encoder.encode(text));
    }
    if (byteOrderMark == utf16BeMark) {
        QStringEncoder encoder(QStringEncoder::Utf16BE);
        return byteOrderMark + QByteArray(encoder.encode(text));
    }
    return byteOrderMark + text.toUtf8();
}

QStringList splitLines(const QString &text)
{
    QString normalised = text;
    normalised.replace(u"\r\n"_s, u"\n"_s);
    normalised.replace(u'\r', u'\n');
    QStringList lines = normalised.split(u'\n');
    // Only one trailing empty item is dropped: "a\r\nb\r\n" gives two items, "a\n\n" gives "a" and
    // an empty item, and empty text gives none.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QString joinLines(const QStringList &lines)
{
    QString text;
    for (const QString &line : lines)
        text += line + u"\r\n"_s;
    return text;
}

bool readFile(const QString &fileName, DecodedText *result)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    *result = decode(file.readAll());
    return true;
}

bool writeFile(const QString &fileName, const QString &text, const QByteArray &byteOrderMark)
{
    // The file is replaced through a temporary one; a file the user made read-only stays refused.
    const QFileInfo existing(fileName);
    if (existing.exists() && !existing.permission(QFileDevice::WriteOwner))
        return false;
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = encode(text, byteOrderMark);
    // A short write cancels, so the temporary file is discarded and the old file stays; only
    // commit replaces it.
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace TextFileCodec
