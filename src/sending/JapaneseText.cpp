/*
 * Handles two kinds of text: jisSafeText maps a Unicode string through a per-unit replacement
 * table and then a per-code-point one, while the other functions read a QString whose units each
 * hold one byte of a legacy Japanese encoding. detectKanjiCode scans those bytes and classifies
 * the text as JIS, EUC-JP, Shift_JIS, binary or plain ASCII. convertKanjiCode uses that answer to
 * choose toJis's EUC or Shift_JIS branch. toJis writes its output in the same one-byte-per-unit
 * form and switches between ASCII and the two-byte set with escape sequences.
 */
#include "JapaneseText.h"

#include <array>

namespace {

// Maps one UTF-16 unit to another. Surrogates come back unchanged and no result is a surrogate, so
// jisSafeText can apply it to both halves of a pair without breaking the pair.
char16_t firstPassReplacement(char16_t unit)
{
    switch (unit) {
    case 0x2011:
    case 0x2012:
    case 0x2013:
        return 0x002D;
    case 0x2014:
        return 0x2015;
    case 0x203E:
        return 0xFFE3;
    case 0x2225:
        return 0x2016;
    case 0xFE58:
    case 0xFE63:
    case 0xFF0D:
        return 0x2212;
    case 0xFF5E:
        return 0x301C;
    case 0xFFE0:
        return 0x00A2;
    case 0xFFE1:
        return 0x00A3;
    case 0xFFE2:
        return 0x00AC;
    default:
        return unit;
    }
}

char32_t secondPassReplacement(char32_t codePoint)
{
    switch (codePoint) {
    case 0x525D:
        return 0x5265;
    case 0x5861:
        return 0x586B;
    case 0x9830:
        return 0x982C;
    case 0x20B9F:
        return 0x53F1;
    default:
        return codePoint;
    }
}

bool inRange(char16_t unit, char16_t low, char16_t high)
{
    return unit >= low && unit <= high;
}

// Units of the text by 1-based position; positions past either end read as 0 so the scans
// can look ahead without bounds checks of their own.
class Units
{
public:
    explicit Units(const QString &text) : m_text(text) {}
    qsizetype size() const { return m_text.size(); }
    char16_t at(qsizetype position) const
    {
        return position >= 1 && position <= m_text.size() ? m_text.at(position - 1).unicode() : 0;
    }

private:
    const QString &m_text;
};

// JIS X 0201 katakana 0x21..0x5F to its JIS X 0208 code.
constexpr std::array<quint16, 0x3F> kanaToJis0208 = {
    0x2123, 0x2156, 0x2157, 0x2122, 0x2126, 0x2572, 0x2521, 0x2523, 0x2525, 0x2527, 0x2529, 0x2563, 0x2565,
    0x2567, 0x2543, 0x213C, 0x2522, 0x2524, 0x2526, 0x2528, 0x252A, 0x252B, 0x252D, 0x252F, 0x2531, 0x2533,
    0x2535, 0x2537, 0x2539, 0x253B, 0x253D, 0x253F, 0x2541, 0x2544, 0x2546, 0x2548, 0x254A, 0x254B, 0x254C,
    0x254D, 0x254E, 0x254F, 0x2552, 0x2555, 0x2558, 0x255B, 0x255E, 0x255F, 0x2560, 0x2561, 0x2562, 0x2564,
    0x2566, 0x2568, 0x2569, 0x256A, 0x256B, 0x256C, 0x256D, 0x256F, 0x2573, 0x212B, 0x212C,
};

constexpr char16_t voicedMark = 0xFF9E;
constexpr char16_t semiVoicedMark = 0xFF9F;

// Keeps only the low 8 bits as one UTF-16 unit, so the output is a byte string held in a QString;
// e.g. 0x2572 >> 8 gives the unit 0x25.
void appendByte(QString &out, int value)
{
    out.append(QChar(char16_t(value & 0xFF)));
}

void appendEscape(QString &out, char a, char b)
{
    appendByte(out, 0x1B);
    appendByte(out, a);
    appendByte(out, b);
}

// Writes the JIS X 0208 pair of a half-width katakana; mark is the sound mark that follows it
// (0 when none) and the answer tells whether the mark was used up.
bool appendKana(QString &out, int kana, char16_t mark)
{
    // Clearing the high bit lets one path take an EUC kana byte and a Shift_JIS one alike: 0xB3
    // becomes 0x33, which is index 0x12 of kanaToJis0208.
    const int k = kana & 0x7F;
    if (k < 0x21 || k > 0x5F) {
        // Not a katakana at all: the geta mark stands in for it.
        appendByte(out, 0x22);
        appendByte(out, 0x2E);
        return false;
    }
    int code = kanaToJis0208[k - 0x21];
    bool consumed = false;
    // A voiced mark after k 0x33 gets its own code. After k 0x36..0x44 or 0x4A..0x4E it takes code
    // + 1, and a semi-voiced mark after 0x4A..0x4E takes code + 2. Any other pairing leaves the
    // mark to the caller.
    if (mark == voicedMark && k == 0x33) {
        code = 0x2574;
        consumed = true;
    } else if (mark == voicedMark && ((k >= 0x36 && k <= 0x44) || (k >= 0x4A && k <= 0x4E))) {
        code += 1;
        consumed = true;
    } else if (mark == semiVoicedMark && k >= 0x4A && k <= 0x4E) {
        code += 2;
        consumed = true;
    }
    appendByte(out, code >> 8);
    appendByte(out, code);
    return consumed;
}

// Turns a Shift_JIS lead and trail byte into a JIS pair. For example, lead 0x88 with trail 0x9F
// gives j1 = (0x88 - 0x70) * 2 = 0x30 and j2 = 0x9F - 0x7E = 0x21, while trail 0x40 gives j1 0x2F
// and j2 0x40 - 0x1F = 0x21.
void appendShiftJisPairAsJis(QString &out, char16_t first, char16_t second)
{
    const quint8 a = quint8(first);
    const quint8 b = quint8(second);
    quint8 j1 = a < 0xA0 ? quint8((a - 0x70) * 2) : quint8((a - 0xB0) * 2);
    quint8 j2;
    // Trails from 0x9F upward give the even row. Lower trails give the odd row before it, and the
    // value 0x7F is stepped over, so trail 0x80 gives 0x60 and 0x7E gives 0x5F.
    if (b >= 0x9F) {
        j2 = quint8(b - 0x7E);
    } else {
        j1 = quint8(j1 - 1);
        j2 = b > 0x7F ? quint8(b - 0x20) : quint8(b - 0x1F);
    }
    appendByte(out, j1);
    appendByte(out, j2);
}

QString toJis(const QString &text, bool fromEuc)
{
    QString out;
    out.reserve(text.size() * 2);
    bool kanjiMode = false;
    const qsizetype n = text.size();
    const auto unitAt = [&](qsizetype i) -> char16_t { return i < n ? text.at(i).unicode() : 0; };
    qsizetype i = 0;
    while (i < n) {
        const char16_t unit = unitAt(i);
        // Any byte up to 0x7F first leaves two-byte mode with ESC ( J. For example, EUC bytes B0
        // A1 41 become ESC $ B, 30 21, ESC ( J, 41.
        if (unit == 0x0D || unit == 0x0A || unit <= 0x7F) {
            if (kanjiMode)
                appendEscape(out, '(', 'J');
            appendByte(out, unit);
            kanjiMode = false;
            ++i;
            continue;
        }
        if (!kanjiMode) {
            appendEscape(out, '$', 'B');
            kanjiMode = true;
        }
        if (fromEuc) {
            // 0x8E puts an EUC half-width kana byte at i + 1. When a second 0x8E follows, the unit
            // after it is offered as a sound mark, and using that mark advances i by 4 instead of
            // 2.
            if (unit == 0x8E) {
                const bool marked = unitAt(i + 2) == 0x8E;
                const bool used = appendKana(out, unitAt(i + 1), marked ? unitAt(i + 3) : 0);
                i += used ? 4 : 2;
            } else {
                appendByte(out, unit & 0x7F);
                appendByte(out, unitAt(i + 1) & 0x7F);
                i += 2;
            }
        } else if (unit <= 0xA0 || unit >= 0xE0) {
            appendShiftJisPairAsJis(out, unit, unitAt(i + 1));
            i += 2;
        } else {
            // The byte after the kana is offered as its sound mark and is skipped only when
            // appendKana used it.
            const bool used = appendKana(out, unit, unitAt(i + 1));
            i += used ? 2 : 1;
        }
    }
    return out;
}

} // namespace

// Applies the first pass to each unit, pairs surrogates, then applies the second pass to each code
// point. A high surrogate with no low one after it is dropped, and the next unit is handled on its
// own; a stray low surrogate is dropped as well.
QString jisSafeText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t unit = firstPassReplacement(text.at(i).unicode());
        char32_t codePoint = unit;
        if (QChar::isHighSurrogate(unit)) {
            const char16_t next = i + 1 < n ? firstPassReplacement(text.at(i + 1).unicode()) : 0;
            if (!QChar::isLowSurrogate(next))
                continue;
            codePoint = QChar::surrogateToUcs4(unit, next);
            ++i;
        } else if (QChar::isLowSurrogate(unit)) {
            continue;
        }
        codePoint = secondPassReplacement(codePoint);
        if (QChar::requiresSurrogates(codePoint)) {
            out.append(QChar(QChar::highSurrogate(codePoint)));
            out.append(QChar(QChar::lowSurrogate(codePoint)));
        } else {
            out.append(QChar(char16_t(codePoint)));
        }
    }
    return out;
}

// Uses 1-based positions through Units. A first look at up to 512 units treats a byte below 0x08,
// or 0xFF, as binary. The main scan then stops at the first decisive answer and keeps going only
// while the text is still ASCII or could be either EUC-JP or Shift_JIS.
int detectKanjiCode(const QString &text)
{
    const Units units(text);
    const qsizetype n = units.size();
    for (qsizetype i = 1; i <= 512 && i < n; ++i) {
        const char16_t u = units.at(i);
        if (u < 0x08 || u == 0xFF)
            return KanjiCode::Binary;
    }

    int code = KanjiCode::Ascii;
    qsizetype i = 1;
    while ((code == KanjiCode::Ascii || code == KanjiCode::EucOrShiftJis) && i < n) {
        const char16_t u = units.at(i);
        // ESC $ B gives Jis83 and ESC $ @ gives Jis78. Any other escape leaves the answer as it
        // was.
        if (u == 0x1B) {
            ++i;
            if (units.at(i) == 0x24) {
                ++i;
                if (units.at(i) == 0x42)
                    code = KanjiCode::Jis83;
                else if (units.at(i) == 0x40)
                    code = KanjiCode::Jis78;
            }
        } else if (u < 0x08 || u == 0xFF) {
            code = KanjiCode::Binary;
        } else if (u <= 0x7F) {
            // plain ASCII
        } else if (inRange(u, 0x81, 0x8D) || inRange(u, 0x8F, 0x9F)) {
            code = KanjiCode::ShiftJis;
        } else if (u == 0x8E) {
            const char16_t w = units.at(++i);
            if (inRange(w, 0x40, 0x7E) || inRange(w, 0x80, 0xA0) || inRange(w, 0xE0, 0xFC))
                code = KanjiCode::ShiftJis;
            else if (inRange(w, 0xA1, 0xDF))
                code = KanjiCode::EucOrShiftJis;
        } else if (inRange(u, 0xA1, 0xDF)) {
            // A lead byte in 0xA1..0xDF can be a Shift_JIS kana or the first byte of an EUC pair,
            // so the unit after it settles the case when it can.
            const char16_t w = units.at(++i);
            if (inRange(w, 0xF0, 0xFE)) {
                code = KanjiCode::EucJp;
            } else if (inRange(w, 0xA1, 0xDF)) {
                code = KanjiCode::EucOrShiftJis;
            } else if (inRange(w, 0xE0, 0xEF)) {
                code = KanjiCode::EucOrShiftJis;
                // An E0..EF trail stays ambiguous, so units of 0x40 and above are read on until
                // one fits only Shift_JIS (0x81..0x8D, 0x8F..0x9C) or only EUC-JP (0xFD, 0xFE).
                while (i <= n && units.at(i) >= 0x40 && code == KanjiCode::EucOrShiftJis) {
                    const char16_t v = units.at(i);
                    if (inRange(v, 0x81, 0x8D) || inRange(v, 0x8F, 0x9C))
                        code = KanjiCode::ShiftJis;
                    else if (inRange(v, 0xFD, 0xFE))
                        code = KanjiCode::EucJp;
                    ++i;
                }
            } else if (w <= 0x9F) {
                code = KanjiCode::ShiftJis;
            }
        } else if (inRange(u, 0xE0, 0xEF)) {
            const char16_t w = units.at(++i);
            if (inRange(w, 0x40, 0x7E) || inRange(w, 0x80, 0xA0))
                code = KanjiCode::ShiftJis;
            else if (inRange(w, 0xFD, 0xFE))
                code = KanjiCode::EucJp;
            else if (inRange(w, 0xA1, 0xFC))
                code = KanjiCode::EucOrShiftJis;
        } else if (inRange(u, 0xF0, 0xFE)) {
            code = KanjiCode::EucJp;
        }
        ++i;
    }
    return code;
}

QString convertKanjiCode(const QString &text, int target)
{
    // The text comes back unchanged when it is ASCII or binary, already in the target code, or
    // could be either EUC-JP or Shift_JIS. It also comes back unchanged for any target other than
    // Jis83, and JIS 1978 text is left as it is.
    const int code = detectKanjiCode(text);
    if (code <= KanjiCode::Binary || code == target || code == KanjiCode::EucOrShiftJis)
        return text;
    if (target != KanjiCode::Jis83)
        return text;
    if (code == KanjiCode::EucJp)
        return toJis(text, true);
    if (code == KanjiCode::ShiftJis)
        return toJis(text, false);
    return text;
}
