/*
 * Reads and writes line lists through TextFileCodec, which does the decoding, line splitting and
 * joining. write keeps a byte-order mark by looking at the first bytes of the file before that
 * file is replaced.
 */
#include "ListFile.h"

#include "TextFileCodec.h"

#include <QFile>

namespace ListFile {

namespace {

QByteArray existingMark(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Three bytes are enough to detect a mark. A missing or unreadable file gives an empty mark,
    // so a new file is written without one.
    return TextFileCodec::decode(file.read(3)).byteOrderMark;
}

} // namespace

std::optional<QStringList> read(const QString &fileName)
{
    DecodedText decoded;
    if (!TextFileCodec::readFile(fileName, &decoded))
        return std::nullopt;
    return TextFileCodec::splitLines(decoded.text);
}

bool write(const QString &fileName, const QStringList &lines)
{
    return TextFileCodec::writeFile(fileName, TextFileCodec::joinLines(lines), existingMark(fileName));
}

std::optional<QString> readText(const QString &fileName)
{
    const std::optional<QStringList> lines = read(fileName);
    if (!lines)
        return std::nullopt;
    return lines->join(u'\n');
}

bool writeText(const QString &fileName, const QString &text)
{
    // Empty text writes an empty list, because splitting it would give one empty line.
    if (text.isEmpty())
        return write(fileName, {});
    QString normalised = text;
    // CR LF is folded to LF first, so text with either line ending splits into the same lines.
    normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return write(fileName, normalised.split(u'\n'));
}

} // namespace ListFile
