#pragma once

#include <QString>

// Codes answered by detectKanjiCode and taken as the target of convertKanjiCode.
namespace KanjiCode {
enum : int {
    Ascii = 0,
    Binary = 1,
    Jis83 = 2,
    Jis78 = 3,
    EucJp = 4,
    ShiftJis = 5,
    EucOrShiftJis = 6,
};
}

// Replaces the Japanese-Windows forms of dashes, tildes, currency signs and four kanji variants by
// the JIS X 0208 forms Japanese mail readers expect; drops unpaired surrogates.
QString jisSafeText(const QString &text);

// Classifies a text whose 16-bit units each hold one byte of a legacy Japanese code.
int detectKanjiCode(const QString &text);

// Converts such a text to the target code (only JIS, KanjiCode::Jis83, converts); every other case
// returns the text unchanged. Output units hold one byte value each.
QString convertKanjiCode(const QString &text, int target);
