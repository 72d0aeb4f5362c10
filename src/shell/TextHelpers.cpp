/*
 * Helpers for blanks, character width and integers. Trimming walks index by index in from the ends
 * and copies only the final slice. toFullWidth maps each character through fullWidthOf and,
 * through composeKana, joins a half-width kana with a following voiced or semi-voiced mark.
 * parseInteger is the shared integer reader, and parseDecimal narrows it to decimal text.
 */
#include "TextHelpers.h"

using namespace Qt::StringLiterals;

namespace {

constexpr char16_t ideographicSpace = u'\u3000';

// Half-width katakana U+FF61..U+FF9F to their normal-width forms.
constexpr char16_t halfWidthKana[] = {
    u'。', u'「', u'」', u'、', u'・', u'ヲ', u'ァ', u'ィ', u'ゥ', u'ェ', u'ォ', u'ャ', u'ュ', u'ョ', u'ッ', u'ー',
    u'ア', u'イ', u'ウ', u'エ', u'オ', u'カ', u'キ', u'ク', u'ケ', u'コ', u'サ', u'シ', u'ス', u'セ', u'ソ', u'タ',
    u'チ', u'ツ', u'テ', u'ト', u'ナ', u'ニ', u'ヌ', u'ネ', u'ノ', u'ハ', u'ヒ', u'フ', u'ヘ', u'ホ', u'マ', u'ミ',
    u'ム', u'メ', u'モ', u'ヤ', u'ユ', u'ヨ', u'ラ', u'リ', u'ル', u'レ', u'ロ', u'ワ', u'ン', u'゛', u'゜'};
// The table must cover every code point from U+FF61 to U+FF9F, so that fullWidthOf can index it
// with c - 0xFF61.
static_assert(std::size(halfWidthKana) == 0xFF9F - 0xFF61 + 1);

constexpr char16_t voicedMark = u'\uFF9E';
constexpr char16_t semiVoicedMark = u'\uFF9F';

// The composed form of a katakana with a following (semi-)voiced mark, or 0.
char16_t composeKana(char16_t kana, char16_t mark)
{
    static const QString voicedFrom = u"カキクケコサシスセソタチツテトハヒフヘホウワヲ"_s;
    static const QString voicedTo = u"ガギグゲゴザジズゼゾダヂヅデドバビブベボヴヷヺ"_s;
    static const QString semiVoicedFrom = u"ハヒフヘホ"_s;
    static const QString semiVoicedTo = u"パピプペポ"_s;
    const QString &from = mark == voicedMark ? voicedFrom : semiVoicedFrom;
    const QString &to = mark == voicedMark ? voicedTo : semiVoicedTo;
    // Any other mark gives 0, which toFullWidth reads as no composition, so it keeps both
    // characters.
    if (mark != voicedMark && mark != semiVoicedMark)
        return 0;
    // Example: half-width ｶ becomes カ in fullWidthOf, and カ followed by the voiced mark is found
    // at index 0 of voicedFrom, which gives ガ.
    const qsizetype at = from.indexOf(QChar(kana));
    return at < 0 ? 0 : to.at(at).unicode();
}

char16_t fullWidthOf(char16_t c)
{
    if (c == u' ')
        return ideographicSpace;
    // Printable ASCII moves by a fixed offset: 'A' (0x41) becomes 0x41 - 0x21 + 0xFF01 = 0xFF21.
    if (c >= 0x21 && c <= 0x7E)
        return char16_t(c - 0x21 + 0xFF01);
    switch (c) {
    case 0x00A2: return 0xFFE0;
    case 0x00A3: return 0xFFE1;
    case 0x00AC: return 0xFFE2;
    case 0x00AF: return 0xFFE3;
    case 0x00A6: return 0xFFE4;
    case 0x00A5: return 0xFFE5;
    case 0x20A9: return 0xFFE6;
    default: break;
    }
    if (c >= 0xFF61 && c <= 0xFF9F)
        return halfWidthKana[c - 0xFF61];
    return c;
}

} // namespace

QString trimLeadingFullWidthBlanks(const QString &text)
{
    qsizetype start = 0;
    while (start < text.size() && text.at(start) == ideographicSpace)
        ++start;
    return text.mid(start);
}

QString trimTrailingFullWidthBlanks(const QString &text)
{
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1) == ideographicSpace)
        --end;
    return text.left(end);
}

QString trimFullWidthBlanks(const QString &text)
{
    return trimTrailingFullWidthBlanks(trimLeadingFullWidthBlanks(text));
}

QString trimBlanks(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    // Everything up to U+0020, tabs and line breaks included, counts as blank; the second loop
    // stops at start, so text that is all blank gives an empty string.
    while (start < end && text.at(start).unicode() <= u' ')
        ++start;
    while (end > start && text.at(end - 1).unicode() <= u' ')
        --end;
    return text.mid(start, end - start);
}

QString toFullWidth(const QString &text)
{
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        const char16_t wide = fullWidthOf(c);
        // Only kana that can take a mark are tried, and only when a next character exists; when
        // they compose, the mark is consumed by advancing i past it.
        if (c >= 0xFF66 && c <= 0xFF9D && i + 1 < text.size()) {
            if (const char16_t composed = composeKana(wide, text.at(i + 1).unicode())) {
                result += QChar(composed);
                ++i;
                continue;
            }
        }
        result += QChar(wide);
    }
    return result;
}

std::optional<int> parseInteger(const QString &text)
{
    qsizetype i = 0;
    // Only ordinary blanks are skipped, and nothing may follow the digits, so " 12" parses but "12
    // " does not.
    while (i < text.size() && text.at(i) == u' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == u'+' || text.at(i) == u'-')) {
        negative = text.at(i) == u'-';
        ++i;
    }
    int base = 10;
    if (i < text.size() && (text.at(i) == u'$' || text.at(i) == u'x' || text.at(i) == u'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text.at(i) == u'0' && (text.at(i + 1) == u'x' || text.at(i + 1) == u'X')) {
        base = 16;
        i += 2;
    }
    const QStringView digits = QStringView(text).mid(i);
    if (digits.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    for (const QChar ch : digits) {
        const int digit = ch.isDigit() && ch.unicode() < 0x80 ? ch.unicode() - u'0'
                          : base == 16 && ch.toLower() >= u'a' && ch.toLower() <= u'f'
                              ? ch.toLower().unicode() - u'a' + 10
                              : -1;
        if (digit < 0)
            return std::nullopt;
        value = value * base + digit;
        // Checking after every digit keeps value far from qint64 overflow and refuses any decimal
        // above 4294967295 early.
        if (value > 0xFFFFFFFFLL)
            return std::nullopt;
    }
    if (base == 16) {
        // Leading zeros count toward the eight-digit limit: "$000000001" is refused although its
        // value is 1.
        if (digits.size() > 8)
            return std::nullopt;
        // Eight hex digits fill the 32 bits, so $FFFFFFFF reads as -1.
        int bits = int(quint32(value));
        // Example: "$FFFFFFFF" gives 0xFFFFFFFF and then -1; "-$10" gives -16.
        return negative ? -bits : bits;
    }
    if (negative)
        value = -value;
    // Decimal text accepts -2147483648 but refuses 2147483648.
    if (value < INT32_MIN || value > INT32_MAX)
        return std::nullopt;
    return int(value);
}

bool isInteger(const QString &text)
{
    return parseInteger(text).has_value();
}

std::optional<int> parseDecimal(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i) == u' ')
        ++i;
    if (i < text.size() && (text.at(i) == u'+' || text.at(i) == u'-'))
        ++i;
    // Only decimal digits may follow: the hex forms of parseInteger are refused here.
    for (qsizetype j = i; j < text.size(); ++j) {
        if (text.at(j).unicode() < u'0' || text.at(j).unicode() > u'9')
            return std::nullopt;
    }
    return parseInteger(text);
}
