#pragma once

#include <QString>

// Readings of company names: the reading field holds half-width katakana.
namespace KanaReading {

// Hiragana to katakana, then every character that has a half-width form to that form
// (voiced kana become the kana and its separate mark; full-width ASCII and U+3000 become ASCII).
QString toHalfWidthKatakana(const QString &text);

// True when the text can be a reading: not empty and without any Han ideograph.
bool isReading(const QString &text);

} // namespace KanaReading
