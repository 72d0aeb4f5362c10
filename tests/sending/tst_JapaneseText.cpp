/*
 * Table-driven QtTest cases for three free functions: jisSafeText, which swaps listed characters
 * and drops unpaired surrogates; detectKanjiCode, which classifies text held one byte per unit
 * into a KanjiCode; and convertKanjiCode, which rewrites such text into JIS with escape sequences.
 * Each _data slot declares named columns and adds one row per case. QtTest then runs the matching
 * slot once per row, and that slot fetches the columns and compares the function's result.
 */
#include "JapaneseText.h"

#include <QTest>

using namespace Qt::StringLiterals;

// Texts whose units each hold one byte are written as Latin-1 byte strings.
static QString bytes(const QByteArray &data)
{
    // fromLatin1 maps each byte 0x00–0xFF to the code unit of equal value, so \x8a becomes U+008A;
    // this is how raw multibyte bytes reach functions that take a QString.
    return QString::fromLatin1(data);
}

// Places chosen UTF-16 units between two byte runs. Units above 0xFF, such as the lone surrogates
// below, cannot be written as a Latin-1 byte, so they are appended one QChar at a time with no
// check that they pair up.
static QString withUnits(const QByteArray &before, std::initializer_list<char16_t> units, const QByteArray &after)
{
    QString text = bytes(before);
    for (const char16_t unit : units)
        text.append(QChar(unit));
    return text + bytes(after);
}

class JapaneseTextTest : public QObject
{
    Q_OBJECT

private slots:
    void jisSafeText_data();
    void jisSafeText();
    void detectKanjiCode_data();
    void detectKanjiCode();
    void convertKanjiCode_data();
    void convertKanjiCode();
};

void JapaneseTextTest::jisSafeText_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");

    // Each pair holds a code point the rows expect to be replaced, then the code point expected in
    // its place; several sources share one target, such as the three that become ASCII 0x2D.
    const QList<std::pair<char16_t, char16_t>> units = {
        {0x2011, 0x002D}, {0x2012, 0x002D}, {0x2013, 0x002D}, {0x2014, 0x2015}, {0x203E, 0xFFE3},
        {0x2225, 0x2016}, {0xFE58, 0x2212}, {0xFE63, 0x2212}, {0xFF0D, 0x2212}, {0xFF5E, 0x301C},
        {0xFFE0, 0x00A2}, {0xFFE1, 0x00A3}, {0xFFE2, 0x00AC},
    };
    for (const auto &[from, to] : units) {
        QTest::addRow("U+%04X", unsigned(from))
            << u"件名"_s + QChar(from) + u"x"_s << u"件名"_s + QChar(to) + u"x"_s;
    }
    QTest::newRow("kanji 剝") << u"剝離"_s << u"剥離"_s;
    QTest::newRow("kanji 塡") << u"補塡"_s << u"補填"_s;
    QTest::newRow("kanji 頰") << u"頰杖"_s << u"頬杖"_s;
    // U+20B9F is stored as a surrogate pair, so this row expects two input units to come out as
    // one.
    QTest::newRow("kanji U+20B9F") << u"\U00020B9Fる"_s << u"叱る"_s;
    QTest::newRow("other supplementary kept") << u"a\U0001F600b"_s << u"a\U0001F600b"_s;
    // Unpaired surrogates are expected to vanish with no replacement character: a high one before
    // an ordinary unit, a high one as the last unit, a lone low one, and a low one before a high
    // one, which is the order that forms no pair.
    QTest::newRow("lone high surrogate") << withUnits("a", {0xD842}, "b") << u"ab"_s;
    QTest::newRow("lone high at end") << withUnits("a", {0xD842}, "") << u"a"_s;
    QTest::newRow("lone low surrogate") << withUnits("a", {0xDF9F}, "b") << u"ab"_s;
    QTest::newRow("pair in wrong order") << withUnits("a", {0xDF9F, 0xD842}, "b") << u"ab"_s;
    QTest::newRow("nothing listed") << u"見積書 Re: ご案内〜（再送）"_s << u"見積書 Re: ご案内〜（再送）"_s;
    QTest::newRow("empty") << QString() << QString();
}

void JapaneseTextTest::jisSafeText()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    // The leading :: reaches the free function; without it the name would resolve to this slot.
    QCOMPARE(::jisSafeText(input), expected);
}

void JapaneseTextTest::detectKanjiCode_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("expected");

    QTest::newRow("empty") << QString() << int(KanjiCode::Ascii);
    QTest::newRow("ascii") << u"report.pdf"_s << int(KanjiCode::Ascii);
    QTest::newRow("above 0xFF only") << u"見積書.pdf"_s << int(KanjiCode::Ascii);
    QTest::newRow("control unit inside") << bytes("ab\x01" "cd") << int(KanjiCode::Binary);
    QTest::newRow("0xFF inside") << bytes("ab\xff" "cd") << int(KanjiCode::Binary);
    QTest::newRow("control unit last is not examined") << bytes("abcd\x01") << int(KanjiCode::Ascii);
    // ESC $ B and ESC $ @ are the ISO-2022-JP escapes into the two JIS kanji sets the row names
    // give. An escape that opens neither, like ESC ( J, leaves the result Ascii.
    QTest::newRow("JIS 1983") << bytes("\x1b$B4A;z\x1b(B") << int(KanjiCode::Jis83);
    QTest::newRow("JIS 1978") << bytes("\x1b$@4A;z\x1b(B") << int(KanjiCode::Jis78);
    QTest::newRow("other escape") << bytes("\x1b(Jabc") << int(KanjiCode::Ascii);
    QTest::newRow("Shift_JIS kanji") << bytes("\x8a\xbf\x8e\x9a.txt") << int(KanjiCode::ShiftJis);
    QTest::newRow("EUC-JP kanji") << bytes("\xb4\xc1\xbb\xfa.txt") << int(KanjiCode::EucJp);
    QTest::newRow("EUC lead 0xF0-0xFE") << bytes("\xf5\xa1x") << int(KanjiCode::EucJp);
    // A pair that fits both encodings with nothing after it gives EucOrShiftJis, and so does 0x8E
    // before a kana-range byte. 0x8E before ASCII cannot be an EUC-JP kana prefix, so that row is
    // expected as ShiftJis.
    QTest::newRow("undecided pair") << bytes("\xb4\xc1x") << int(KanjiCode::EucOrShiftJis);
    QTest::newRow("0x8E then kana") << bytes("\x8e\xb1x") << int(KanjiCode::EucOrShiftJis);
    QTest::newRow("0x8E then ASCII") << bytes("\x8e" "Ax") << int(KanjiCode::ShiftJis);
    QTest::newRow("kana unit then ASCII") << bytes("\xd6" "B") << int(KanjiCode::ShiftJis);
    // The opening pair fits both encodings, so the next pair decides. A trail of 0x88 lies below
    // the EUC-JP range starting at 0xA1, giving ShiftJis. A trail of 0xFD lies above the Shift_JIS
    // trail range ending at 0xFC, giving EucJp.
    QTest::newRow("look-ahead finds Shift_JIS") << bytes("\xb0\xe0\xc0\x88xx") << int(KanjiCode::ShiftJis);
    QTest::newRow("look-ahead finds EUC") << bytes("\xb0\xe0\xc0\xfdxx") << int(KanjiCode::EucJp);
    QTest::newRow("0xE0 lead then EUC trail") << bytes("\xe0\xfdx") << int(KanjiCode::EucJp);
    QTest::newRow("0xE0 lead then 0x40") << bytes("\xe0\x40x") << int(KanjiCode::ShiftJis);
    QTest::newRow("last unit alone") << bytes("abc\x8a") << int(KanjiCode::Ascii);
}

void JapaneseTextTest::detectKanjiCode()
{
    QFETCH(QString, input);
    QFETCH(int, expected);
    QCOMPARE(::detectKanjiCode(input), expected);
}

void JapaneseTextTest::convertKanjiCode_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");

    QTest::newRow("unicode name unchanged") << u"見積書.pdf"_s << u"見積書.pdf"_s;
    QTest::newRow("ascii unchanged") << u"report.pdf"_s << u"report.pdf"_s;
    QTest::newRow("binary unchanged") << bytes("a\x02\x8a\xbfz") << bytes("a\x02\x8a\xbfz");
    QTest::newRow("already JIS unchanged") << bytes("\x1b$B4A\x1b(B") << bytes("\x1b$B4A\x1b(B");
    QTest::newRow("undecided unchanged") << bytes("\xb4\xc1x") << bytes("\xb4\xc1x");
    QTest::newRow("Shift_JIS kanji") << bytes("\x8a\xbf\x8e\x9a.txt") << bytes("\x1b$B4A;z\x1b(J.txt");
    QTest::newRow("EUC-JP kanji") << bytes("\xb4\xc1\xbb\xfa.txt") << bytes("\x1b$B4A;z\x1b(J.txt");
    QTest::newRow("Shift_JIS level-2 kanji, lead 0xE0-0xEF") << bytes("\x8a\xbf\xea\xa1\xea\xa4.txt")
                                                             << bytes("\x1b$B4At#t&\x1b(J.txt");
    QTest::newRow("kana then capital B") << bytes("\xd6" "B") << bytes("\x1b$B%h\x1b(JB");
    QTest::newRow("ends in kanji mode") << bytes("a\x8a\xbf") << bytes("a\x1b$B4A");
    QTest::newRow("line break leaves kanji mode") << bytes("\x8a\xbf\r\nx") << bytes("\x1b$B4A\x1b(J\r\nx");
    // The mark arrives as a Unicode unit above 0xFF, not as a byte, and is expected to merge with
    // the kana before it into one two-byte JIS character.
    QTest::newRow("kana and voiced mark") << withUnits("\x8a\xbf\xb6", {0xFF9E}, "a") << bytes("\x1b$B4A%,\x1b(Ja");
    QTest::newRow("kana and semi-voiced mark") << withUnits("\x8a\xbf\xca", {0xFF9F}, "a")
                                               << bytes("\x1b$B4A%Q\x1b(Ja");
    // The ﾊ row takes both marks: ﾊﾞﾋﾞﾌﾞﾍﾞﾎﾞ and ﾊﾟﾋﾟﾌﾟﾍﾟﾎﾟ each become one full-width letter.
    const char *haRow[] = {"\xca", "\xcb", "\xcc", "\xcd", "\xce"};
    // voiced[i] and semiVoiced[i] are the expected second JIS byte for haRow[i] with each mark;
    // the first byte % is shared.
    const char voiced[] = {'P', 'S', 'V', 'Y', '\\'};
    const char semiVoiced[] = {'Q', 'T', 'W', 'Z', ']'};
    for (int i = 0; i < 5; ++i) {
        QTest::addRow("ha row %d voiced", i) << withUnits(QByteArray("\x8a\xbf") + haRow[i], {0xFF9E}, "a")
                                             << bytes(QByteArray("\x1b$B4A%") + voiced[i] + "\x1b(Ja");
        QTest::addRow("ha row %d semi-voiced", i) << withUnits(QByteArray("\x8a\xbf") + haRow[i], {0xFF9F}, "a")
                                                  << bytes(QByteArray("\x1b$B4A%") + semiVoiced[i] + "\x1b(Ja");
    }
    QTest::newRow("u and voiced mark") << withUnits("\x8a\xbf\xb3", {0xFF9E}, "") << bytes("\x1b$B4A%t");
    QTest::newRow("long vowel and punctuation") << bytes("\x8a\xbf\xb0\xa1\xa4") << bytes("\x1b$B4A!<!#!\"");
    QTest::newRow("EUC kana with voiced mark") << withUnits("\xb4\xc1\xbb\xfa\x8e\xb6\x8e", {0xFF9E}, "z")
                                               << bytes("\x1b$B4A;z%,\x1b(Jz");
    QTest::newRow("EUC kana alone") << bytes("\xb4\xc1\xbb\xfa\x8e\xb1z") << bytes("\x1b$B4A;z%\"\x1b(Jz");
}

void JapaneseTextTest::convertKanjiCode()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    // Every row asks for Jis83, which is why each kanji run opens with ESC $ B.
    QCOMPARE(::convertKanjiCode(input, KanjiCode::Jis83), expected);
}

QTEST_APPLESS_MAIN(JapaneseTextTest)
#include "tst_JapaneseText.moc"
