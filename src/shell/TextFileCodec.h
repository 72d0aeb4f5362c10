#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// How the program's small text files are read and written: a byte-order mark wins; otherwise
// valid UTF-8 is UTF-8 and anything else is Shift_JIS (CP932), as written on Japanese Windows.
// Files are written back with the mark they had, else in the system's encoding (UTF-8 here).
struct DecodedText
{
    QString text;
    QByteArray byteOrderMark; // empty when the file had none
    QString encoding;         // "UTF-8", "UTF-16LE", "UTF-16BE" or "Shift_JIS"
};

namespace TextFileCodec {

DecodedText decode(const QByteArray &bytes);
QByteArray encode(const QString &text, const QByteArray &byteOrderMark);

// Lines of a list file, CR LF or LF; a last empty line is not an item.
QStringList splitLines(const QString &text);
QString joinLines(const QStringList &lines); // CR LF after every line

// Whole-file helpers; writing goes through a temporary file so a failure leaves the old file.
bool readFile(const QString &fileName, DecodedText *result);
bool writeFile(const QString &fileName, const QString &text, const QByteArray &byteOrderMark);

} // namespace TextFileCodec
