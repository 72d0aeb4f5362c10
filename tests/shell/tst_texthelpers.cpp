/*
 * Data-driven QTest cases for the text helpers: trimming full-width blanks from the left, right or
 * both ends, converting text to full-width forms (including joining half-width kana with their
 * voicing marks), and checking and parsing integers. Each *_data slot declares named columns and
 * adds rows. The slot of the same name fetches those columns by name and compares every helper's
 * result for each row.
 */
#include "TextHelpers.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestTextHelpers : public QObject
{
    Q_OBJECT
private slots:
    void trimming_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("right");
        QTest::addColumn<QString>("both");
        // Only U+3000 is trimmed, and only at the ends. The one between the two names must survive
        // all three trims.
        QTest::newRow("inner blank kept") << u"\u3000山田\u3000太郎\u3000"_s << u"山田\u3000太郎\u3000"_s
                                          << u"\u3000山田\u3000太郎"_s << u"山田\u3000太郎"_s;
        // ASCII spaces are not full-width blanks, so every trim returns this text unchanged.
        QTest::newRow("ordinary blanks untouched") << u" ab "_s << u" ab "_s << u" ab "_s << u" ab "_s;
        // A text made only of full-width blanks trims to empty from either side alone, not just
        // from both.
        QTest::newRow("only full-width blanks") << u"\u3000\u3000"_s << u""_s << u""_s << u""_s;
        QTest::newRow("empty") << u""_s << u""_s << u""_s << u""_s;
    }
    void trimming()
    {
        QFETCH(QString, text);
        QFETCH(QString, left);
        QFETCH(QString, right);
        QFETCH(QString, both);
        // All three helpers run on the same input, so a row pins left, right and both trims
        // together.
        QCOMPARE(trimLeadingFullWidthBlanks(text), left);
        QCOMPARE(trimTrailingFullWidthBlanks(text), right);
        QCOMPARE(trimFullWidthBlanks(text), both);
    }

    void fullWidth_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("digits") << u"2017"_s << u"\uFF12\uFF10\uFF11\uFF17"_s;
        // A base kana followed by a separate voicing mark becomes one composed character: three
        // code units in, two out.
        QTest::newRow("voiced kana composed") << u"\uFF76\uFF9E\uFF7D"_s << u"ガス"_s;
        QTest::newRow("letters and blank") << u"A b"_s << u"\uFF21\u3000\uFF42"_s;
        QTest::newRow("semi-voiced") << u"\uFF8A\uFF9F\uFF8B\uFF9E"_s << u"パビ"_s;
        QTest::newRow("te and to voiced") << u"\uFF83\uFF9E\uFF84\uFF9E\uFF82\uFF9E"_s << u"デドヅ"_s;
        QTest::newRow("vu") << u"\uFF73\uFF9E"_s << u"ヴ"_s;
        QTest::newRow("wa and wo voiced") << u"\uFF9C\uFF9E\uFF66\uFF9E"_s << u"ヷヺ"_s;
        // Per this row, when the base has no voiced form the mark is not dropped; it stays as its
        // own full-width mark after the converted base.
        QTest::newRow("mark alone") << u"\uFF71\uFF9E"_s << u"ア゛"_s;
        QTest::newRow("signs") << u"\u00A5\u00AC\u20A9"_s << u"\uFFE5\uFFE2\uFFE6"_s;
        QTest::newRow("kanji unchanged") << u"漢字"_s << u"漢字"_s;
        QTest::newRow("empty") << u""_s << u""_s;
    }
    void fullWidth()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(toFullWidth(text), expected);
    }

    void integers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("value");
        QTest::newRow("12") << u"12"_s << true << 12;
        QTest::newRow("leading blank") << u" 12"_s << true << 12;
        // A leading blank is accepted, but a trailing one makes the whole text invalid.
        QTest::newRow("trailing blank") << u"12 "_s << false << 0;
        QTest::newRow("plus") << u"+5"_s << true << 5;
        QTest::newRow("minus") << u"-7"_s << true << -7;
        QTest::newRow("dollar hex") << u"$1F"_s << true << 31;
        QTest::newRow("0x hex") << u"0x10"_s << true << 16;
        QTest::newRow("x hex") << u"X10"_s << true << 16;
        // Eight hex digits fill 32 bits and come back as a signed int, so FFFFFFFF gives -1. A
        // ninth digit no longer fits and is rejected.
        QTest::newRow("eight hex digits") << u"$FFFFFFFF"_s << true << -1;
        QTest::newRow("nine hex digits") << u"$1FFFFFFFF"_s << false << 0;
        QTest::newRow("empty") << u""_s << false << 0;
        QTest::newRow("sign only") << u"-"_s << false << 0;
        QTest::newRow("decimal point") << u"1.5"_s << false << 0;
        QTest::newRow("too large") << u"99999999999"_s << false << 0;
        QTest::newRow("int max") << u"2147483647"_s << true << 2147483647;
        // -2147483648 written as a plain literal would be unary minus on a value too big for int,
        // so it is built from a long long and narrowed.
        QTest::newRow("int min") << u"-2147483648"_s << true << int(-2147483648LL);
        QTest::newRow("beyond int max") << u"2147483648"_s << false << 0;
        // Full-width digits are rejected even though toFullWidth produces them from ASCII digits.
        QTest::newRow("full-width digits") << u"\uFF11\uFF12"_s << false << 0;
    }
    void integers()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(isInteger(text), valid);
        QFETCH(int, value);
        // An invalid text yields an empty optional, and value_or(0) turns it into the 0 listed on
        // every invalid row.
        QCOMPARE(parseInteger(text).value_or(0), value);
    }
};

QTEST_GUILESS_MAIN(TestTextHelpers)
#include "tst_texthelpers.moc"
