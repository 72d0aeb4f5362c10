#pragma once

#include <QString>

#include <optional>

// Trimming of the full-width blank U+3000 only; ordinary blanks are kept.
QString trimLeadingFullWidthBlanks(const QString &text);
QString trimTrailingFullWidthBlanks(const QString &text);
QString trimFullWidthBlanks(const QString &text);
// Blanks and control characters (U+0000..U+0020) at both ends; unlike QString::trimmed, the
// full-width blank U+3000 stays.
QString trimBlanks(const QString &text);

// The full-width form of a text: ASCII to U+FF01..U+FF5E, blank to U+3000, the six signs to
// U+FFE0..U+FFE6, half-width katakana to katakana with voiced marks composed.
QString toFullWidth(const QString &text);

// An integer as the program's integer parser reads it: leading blanks, a sign, decimal digits in
// the signed 32-bit range or up to eight hex digits after "$", "x" or "0x"; nothing after.
std::optional<int> parseInteger(const QString &text);
bool isInteger(const QString &text);
// The same for decimal text only (leading blanks, a sign, digits): what the settings file holds.
std::optional<int> parseDecimal(const QString &text);
