/*
 * Runs VCardReader over exported files and small inline cards: which properties fill each Card
 * field, how duplicates and extras land in notRead or unreadProperties, how charsets, escapes and
 * folding are undone, and when a card counts as complete. Fixture files are read whole from the
 * test data folder and handed to parse as bytes. looksLikeVCard, the quick check on the start of
 * the data, is tested apart from parse.
 */
#include "VCardReader.h"

#include <QFile>
#include <QStringEncoder>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

QByteArray fixture(const QString &name)
{
    QFile file(QStringLiteral(EMAIL_TEST_DATA_DIR) + u"/addressbook/import/"_s + name);
    // A missing fixture stops the whole run with qFatal rather than failing one test, so a wrong
    // data folder shows at once.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("no fixture %s", qPrintable(name));
    return file.readAll();
}

} // namespace

class TestVCardReader : public QObject
{
    Q_OBJECT

private slots:
    // What an iPhone (3.0) and a 4.0 writer export: several cards, folding, types and preferences.
    void readsVersion3And4Cards()
    {
        const QByteArray bytes = fixture(u"phone-v3-v4.vcf"_s);
        QVERIFY(VCardReader::looksLikeVCard(bytes));
        const VCardReader::Result result = VCardReader::parse(bytes);
        QCOMPARE(result.cards.size(), size_t(2));

        const VCardReader::Card &first = result.cards[0];
        QCOMPARE(first.line, 1);
        QCOMPARE(first.person, u"山田 太郎"_s);
        QCOMPARE(first.company, u"株式会社甲商事"_s);
        QCOMPARE(first.unit, u"営業部"_s);
        QCOMPARE(first.reading, u"かぶしきがいしゃこうしょうじ"_s);
        QCOMPARE(first.mail, u"yamada@kou.example.jp"_s); // the preferred one, unfolded
        QCOMPARE(first.tel, u"03-1111-2222"_s);           // work before home
        QCOMPARE(first.fax, u"03-1111-2223"_s);
        QCOMPARE(first.mobile, u"090-1111-2222"_s);
        QCOMPARE(first.postalCode, u"104-0061"_s);
        QCOMPARE(first.address, u"東京都中央区銀座1-2-3 銀座ビル5F"_s);

        const VCardReader::Card &second = result.cards[1];
        QCOMPARE(second.line, 22);
        QCOMPARE(second.person, u"鈴木 花子"_s);
        QCOMPARE(second.company, u"有限会社乙工業"_s);
        QCOMPARE(second.reading, u"おつこうぎょう"_s);
        QCOMPARE(second.tel, u"045-111-2222"_s);
        QCOMPARE(second.mobile, u"080-3333-4444"_s);
        QCOMPARE(second.mail, u"suzuki@otsu.example.jp"_s);
        QCOMPARE(second.address, u"神奈川県横浜市西区みなとみらい2-2-1"_s);
        QCOMPARE(second.postalCode, u"220-0012"_s);

        // unreadProperties holds the names of properties no Card field takes, not their values.
        QCOMPARE(result.unreadProperties, (QStringList{u"NOTE"_s, u"BDAY"_s, u"URL"_s}));
    }

    // Japanese feature phones: 2.1, Shift_JIS, quoted-printable with a soft line break.
    void readsShiftJisQuotedPrintable()
    {
        const VCardReader::Result result = VCardReader::parse(fixture(u"feature-phone-v21.vcf"_s));
        QCOMPARE(result.cards.size(), size_t(1));
        const VCardReader::Card &card = result.cards[0];
        QCOMPARE(card.person, u"伊藤 三郎"_s);
        QCOMPARE(card.company, u"丙物産株式会社"_s);
        QCOMPARE(card.tel, u"011-222-3333"_s);
        QCOMPARE(card.mobile, u"090-5555-6666"_s);
        QCOMPARE(card.mail, u"ito@hei.example.jp"_s);
        QCOMPARE(result.unreadProperties, QStringList{u"SOUND"_s});
    }

    void escapesAndNamesWithoutFn_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("company");
        QTest::addColumn<QString>("person");
        QTest::newRow("escaped comma and semicolon")
            << "BEGIN:VCARD\nVERSION:3.0\nORG:A\\, B\\; C;D\nN:X;Y\nEND:VCARD\n"_ba << u"A, B; C"_s << u"X Y"_s;
        QTest::newRow("lower-case names, grouped")
            << "begin:vcard\nversion:4.0\nitem2.org:Kou\nfn:Taro\nend:vcard\n"_ba << u"Kou"_s << u"Taro"_s;
        QTest::newRow("Shift_JIS file without charset")
            << QByteArray(
                   QStringEncoder("Shift_JIS").encode(u"BEGIN:VCARD\r\nORG:株式会社丁\r\nFN:高橋\r\nEND:VCARD\r\n"_s))
            << u"株式会社丁"_s << u"高橋"_s;
        QTest::newRow("card without END is still read") << "BEGIN:VCARD\nORG:Last\n"_ba << u"Last"_s << QString();
        // With N present, person is built from N in family-then-given order, not taken from FN.
        QTest::newRow("N before a western-order FN")
            << u"BEGIN:VCARD\nFN:太郎 山田\nN:山田;太郎;;;\nORG:甲\nEND:VCARD\n"_s.toUtf8() << u"甲"_s
            << u"山田 太郎"_s;
        // An N whose components are all empty falls back to FN.
        QTest::newRow("FN when N is empty") << "BEGIN:VCARD\nN:;;;;\nFN:Taro\nEND:VCARD\n"_ba << QString() << u"Taro"_s;
    }
    void escapesAndNamesWithoutFn()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, company);
        QFETCH(QString, person);
        const VCardReader::Result result = VCardReader::parse(bytes);
        QCOMPARE(result.cards.size(), size_t(1));
        QCOMPARE(result.cards[0].company, company);
        QCOMPARE(result.cards[0].person, person);
    }

    // Phones and addresses beyond the contact's fields are named; a card cut short is marked.
    void whatACardCannotPlaceIsListed()
    {
        const VCardReader::Result result = VCardReader::parse(
            "BEGIN:VCARD\nTEL;TYPE=HOME:03-0\nTEL;TYPE=WORK:03-1\nTEL;TYPE=WORK:03-2\nTEL;TYPE=CELL:090-1\n"
            "TEL;TYPE=CELL:090-2\nTEL;TYPE=FAX:03-9\nEMAIL:a@x\nEMAIL;TYPE=PREF:b@x\nEMAIL:c@x\nEMAIL:b@x\nEND:VCARD\n"
            "BEGIN:VCARD\nFN:A\nBEGIN:VCARD\nFN:B\n"_ba);
        // Trace of the first card: 03-1 is the first WORK number and wins tel over the earlier
        // HOME 03-0, leaving 03-0 and 03-2 over; 090-1 takes mobile and 090-2 is left; the FAX
        // number fills fax and is not listed; the PREF mail wins, the other two are listed and its
        // repeat is not. The second BEGIN cuts card A short, and card B runs to the end of the
        // data.
        QCOMPARE(result.cards.size(), size_t(3));
        const VCardReader::Card &card = result.cards[0];
        QCOMPARE(card.tel, u"03-1"_s);
        QCOMPARE(card.mobile, u"090-1"_s);
        QCOMPARE(card.mail, u"b@x"_s);
        QCOMPARE(card.notRead,
                 (QStringList{u"電話 03-0"_s, u"電話 03-2"_s, u"携帯 090-2"_s, u"メール a@x"_s, u"メール c@x"_s}));
        QVERIFY(card.complete);
        QVERIFY(!result.cards[1].complete); // the next BEGIN came first
        QCOMPARE(result.cards[1].person, u"A"_s);
        QVERIFY(!result.cards[2].complete); // the file ended
    }

    void aCsvFileIsNoVCard()
    {
        QVERIFY(!VCardReader::looksLikeVCard("コード,会社名\n1,甲\n"_ba));
        // A UTF-8 byte-order mark and a blank line before BEGIN still pass the check.
        QVERIFY(VCardReader::looksLikeVCard("\xEF\xBB\xBF\r\nBEGIN:VCARD\r\n"_ba));
        // END without any BEGIN yields no card at all.
        QVERIFY(VCardReader::parse("garbage\n:\n;;;\nEND:VCARD\n"_ba).cards.empty());
    }
};

QTEST_GUILESS_MAIN(TestVCardReader)
#include "tst_vcardreader.moc"
