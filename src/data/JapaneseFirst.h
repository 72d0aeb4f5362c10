#pragma once

#include <QString>

namespace DataFailure {

// Whether the first line of a text says something in Japanese (kana or kanji), as every text shown
// to the user must; an engine's or a driver's text alone does not.
bool hasJapaneseFirstLine(const QString &text);
// The text as it may be shown: unchanged when it starts in Japanese, else a Japanese first sentence
// with the text as its detail line.
QString japaneseFirst(const QString &text);

} // namespace DataFailure
