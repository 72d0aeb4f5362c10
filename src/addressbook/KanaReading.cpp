/*
 * Converts readings to half-width katakana with a table built once from toFullWidth, and tells
 * whether text can be a reading.
 */
#include "KanaReading.h"

#include "TextHelpers.h"

#include <QHash>

namespace {

// The half-width forms are the inverse of the shell's full-width mapping, so that both directions
// agree on every character.
QHash<char16_t, QString> buildHalfWidthForms()
{
    QHash<char16_t, QString> forms;
    const auto learn = [&forms](const QString &halfWidth) {
        const QString full = toFullWidth(halfWidth);
        // Only mappings to a single, different character are kept, so characters without a
        // full-width form and pairs that do not fuse are skipped.
        if (full.size() == 1 && full != halfWidth)
            forms.insert(full.at(0).unicode(), halfWidth);
    };
    for (char16_t c = 0x20; c <= 0x7E; ++c)
        learn(QString(QChar(c)));
    for (char16_t c = 0xFF61; c <= 0xFF9F; ++c)
        learn(QString(QChar(c)));
    // The voiced and semi-voiced pairs make full-width ガ map back to the two characters ｶﾞ.
    for (char16_t c = 0xFF66; c <= 0xFF9D; ++c) {
        for (char16_t mark : {u'\uFF9E', u'\uFF9F'})
            learn(QString(QChar(c)) + QChar(mark));
    }
    return forms;
}

char16_t katakanaOf(char16_t c)
{
    // Hiragana, the two iteration marks included, sit 0x60 below their katakana.
    if ((c >= 0x3041 && c <= 0x3096) || c == 0x309D || c == 0x309E)
        return char16_t(c + 0x60);
    return c;
}

} // namespace

namespace KanaReading {

QString toHalfWidthKatakana(const QString &text)
{
    static const QHash<char16_t, QString> forms = buildHalfWidthForms();
    QString result;
    // Room for two characters each, since a voiced kana becomes two.
    result.reserve(text.size() * 2);
    for (const QChar c : text) {
        const char16_t kana = katakanaOf(c.unicode());
        const auto found = forms.constFind(kana);
        if (found != forms.constEnd())
            result += *found;
        else
            result += QChar(kana);
    }
    return result;
}

bool isReading(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (const char32_t codePoint : text.toUcs4()) {
        if (QChar::script(codePoint) == QChar::Script_Han)
            return false;
    }
    return true;
}

} // namespace KanaReading
