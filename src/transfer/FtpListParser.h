#pragma once

#include "RemoteEntry.h"

#include <QDate>
#include <QList>

#include <optional>

// Parsers for the two listing forms: the machine-readable MLSD lines (RFC 3659) and the classic
// LIST lines in the Unix ("ls -l") and DOS/IIS styles. Hand-written because libcurl hands over
// the raw lines and no maintained C/C++ library for these formats is packaged.
namespace FtpListParser {

// One MLSD line; nothing for the current and parent entries and for lines that are not entries.
std::optional<RemoteEntry> parseMlsdLine(QByteArrayView line);

// One LIST line; `today` decides the year of recent Unix entries that show a time instead.
std::optional<RemoteEntry> parseListLine(QByteArrayView line, QDate today);

// A whole listing, CRLF or LF separated; "." and ".." are left out.
QList<RemoteEntry> parse(QByteArrayView listing, bool mlsd, QDate today);

} // namespace FtpListParser
