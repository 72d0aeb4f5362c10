/*
 * QtTest cases for the address helpers: isValidMailAddress, the addressForm classification with
 * wireAddress, and parseAddressList. Addresses come in three forms. Standard ones pass through as
 * written. Legacy ones, whose local part has runs of dots or a final dot, count as valid but are
 * sent with that local part quoted. Invalid ones come back unchanged. The addressForm slot ties
 * the three calls together on each row, and the parseAddressList rows compare the name and address
 * of each parsed mailbox in order.
 */
#include "MailAddress.h"

#include <QTest>

using namespace Qt::StringLiterals;

using Mailboxes = QList<MailAddress>;

class MailAddressTest : public QObject
{
    Q_OBJECT

private slots:
    void isValidMailAddress_data();
    void isValidMailAddress();
    void addressForm_data();
    void addressForm();
    void parseAddressList_data();
    void parseAddressList();
};

void MailAddressTest::isValidMailAddress_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("valid");

    QTest::newRow("plain, three labels") << u"taro.yamada@mail.example.jp"_s << true;
    QTest::newRow("short domain") << u"a@b.jp"_s << true;
    QTest::newRow("plus sign") << u"user+tag@example.com"_s << true;
    QTest::newRow("quoted local with space") << uR"("taro yamada"@example.com)"_s << true;
    QTest::newRow("quoted local with escaped quote") << uR"("ta\"ro"@example.com)"_s << true;
    // 64 + 1 + 187 + 4 = 256 units is the longest address accepted; the next row adds one b for
    // 257 and is refused.
    QTest::newRow("256 units") << QString(64, u'a') + u'@' + QString(187, u'b') + u".com"_s << true;

    QTest::newRow("257 units") << QString(64, u'a') + u'@' + QString(188, u'b') + u".com"_s << false;
    // Older Japanese carrier accounts: sent in the quoted form (addressForm).
    QTest::newRow("two dots in local") << u"taro..yamada@example.com"_s << true;
    QTest::newRow("leading dot in local") << u".taro@example.com"_s << false;
    QTest::newRow("trailing dot in local") << u"taro.@example.com"_s << true;
    // A local part of 65 units is refused even though the whole address stays far below 256.
    QTest::newRow("local of 65") << QString(65, u'a') + u"@example.com"_s << false;
    QTest::newRow("empty local") << u"@example.com"_s << false;
    QTest::newRow("no at sign") << u"taro.example.com"_s << false;
    // Domain rules these rows expect: at least one dot; b.jp passes while b.c fails as too short;
    // a final label of letters only; no empty label; no hyphen or dot at the start; no hyphen
    // beside a dot; no run of three hyphens; no address literal and no underscore.
    QTest::newRow("domain without dot") << u"taro@localhost"_s << false;
    QTest::newRow("domain too short") << u"a@b.c"_s << false;
    QTest::newRow("last label with digit") << u"taro@example.j1p"_s << false;
    QTest::newRow("last label with hyphen") << u"taro@example.j-p"_s << false;
    QTest::newRow("domain ends in digit") << u"taro@example.jp1"_s << false;
    QTest::newRow("domain begins with hyphen") << u"taro@-example.com"_s << false;
    QTest::newRow("domain begins with dot") << u"taro@.example.com"_s << false;
    QTest::newRow("two dots in domain") << u"taro@example..com"_s << false;
    QTest::newRow("dot followed by hyphen") << u"taro@example.-co.jp"_s << false;
    QTest::newRow("hyphen before dot") << u"taro@example-.co.jp"_s << false;
    QTest::newRow("three hyphens") << u"taro@ex---ample.com"_s << false;
    QTest::newRow("address literal") << u"taro@[192.168.0.1]"_s << false;
    // No trimming: a blank at either end refuses the address.
    QTest::newRow("leading space") << u" taro@example.com"_s << false;
    QTest::newRow("trailing space") << u"taro@example.com "_s << false;
    QTest::newRow("non-ASCII local") << u"山田@example.com"_s << false;
    QTest::newRow("non-ASCII domain") << u"taro@例え.jp"_s << false;
    QTest::newRow("bracket in local") << u"[taro]@example.com"_s << false;
    QTest::newRow("underscore in domain") << u"taro@exa_mple.com"_s << false;
    // Inside a quoted local part a quote must be escaped with a backslash, and a quote opens a
    // quoted string only as the first unit.
    QTest::newRow("bare quote inside quoted local") << uR"("ta"ro"@example.com)"_s << false;
    QTest::newRow("quote not at start") << uR"(a"b"@example.com)"_s << false;
    QTest::newRow("at sign last") << u"taro@example.com@"_s << false;
    QTest::newRow("empty") << QString() << false;
}

void MailAddressTest::isValidMailAddress()
{
    QFETCH(QString, address);
    QFETCH(bool, valid);
    QCOMPARE(::isValidMailAddress(address), valid);
}

void MailAddressTest::addressForm_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<AddressForm>("form");
    QTest::addColumn<QString>("wire"); // as the envelope and the To header carry it

    QTest::newRow("plain") << u"taro.yamada@docomo.ne.jp"_s << AddressForm::Standard
                           << u"taro.yamada@docomo.ne.jp"_s;
    QTest::newRow("two dots in a row") << u"taro..yamada@docomo.ne.jp"_s << AddressForm::Legacy
                                       << u"\"taro..yamada\"@docomo.ne.jp"_s;
    QTest::newRow("dot before @") << u"hanako.@ezweb.ne.jp"_s << AddressForm::Legacy << u"\"hanako.\"@ezweb.ne.jp"_s;
    QTest::newRow("both") << u"a..b.@softbank.ne.jp"_s << AddressForm::Legacy << u"\"a..b.\"@softbank.ne.jp"_s;
    QTest::newRow("three dots") << u"x...y@docomo.ne.jp"_s << AddressForm::Legacy << u"\"x...y\"@docomo.ne.jp"_s;
    // An already quoted local part counts as Standard, so wireAddress does not wrap it again.
    QTest::newRow("already quoted") << u"\"taro..yamada\"@docomo.ne.jp"_s << AddressForm::Standard
                                    << u"\"taro..yamada\"@docomo.ne.jp"_s;
    // Invalid addresses come back from wireAddress unchanged, and a blank before the dots keeps an
    // address Invalid rather than Legacy.
    QTest::newRow("dot first") << u".hanako@ezweb.ne.jp"_s << AddressForm::Invalid << u".hanako@ezweb.ne.jp"_s;
    QTest::newRow("only a dot") << u".@docomo.ne.jp"_s << AddressForm::Invalid << u".@docomo.ne.jp"_s;
    QTest::newRow("two dots in the domain") << u"taro@docomo..ne.jp"_s << AddressForm::Invalid
                                            << u"taro@docomo..ne.jp"_s;
    QTest::newRow("two dots and a blank") << u"taro ..yamada@docomo.ne.jp"_s << AddressForm::Invalid
                                          << u"taro ..yamada@docomo.ne.jp"_s;
}

void MailAddressTest::addressForm()
{
    QFETCH(QString, address);
    QFETCH(AddressForm, form);
    QFETCH(QString, wire);
    QCOMPARE(::addressForm(address), form);
    // Legacy addresses must also pass isValidMailAddress, so the validator and the classifier
    // agree on every row.
    QCOMPARE(::isValidMailAddress(address), form != AddressForm::Invalid);
    QCOMPARE(::wireAddress(address), wire);
    // The quoted form is a standard address again, so it is never quoted twice.
    QCOMPARE(::addressForm(wire), form == AddressForm::Invalid ? AddressForm::Invalid : AddressForm::Standard);
}

void MailAddressTest::parseAddressList_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Mailboxes>("expected");

    // Expected names carry no quotes. A quoted name keeps its comma without splitting the list, a
    // trailing comment becomes the name, and a group label is dropped while its members are
    // listed.
    QTest::newRow("bare") << u"a@x.jp"_s << Mailboxes{{QString(), u"a@x.jp"_s}};
    QTest::newRow("named") << u"山田 太郎 <taro@x.jp>"_s << Mailboxes{{u"山田 太郎"_s, u"taro@x.jp"_s}};
    QTest::newRow("quoted name with comma") << uR"("Sato, K" <k@y.jp>, b@z.jp)"_s
                                            << Mailboxes{{u"Sato, K"_s, u"k@y.jp"_s}, {QString(), u"b@z.jp"_s}};
    QTest::newRow("semicolons") << u"a@x.jp; b@y.jp"_s << Mailboxes{{QString(), u"a@x.jp"_s}, {QString(), u"b@y.jp"_s}};
    QTest::newRow("comment as name") << u"taro@x.jp (Taro)"_s << Mailboxes{{u"Taro"_s, u"taro@x.jp"_s}};
    QTest::newRow("group") << u"Team: a@x.jp, b@y.jp;"_s
                           << Mailboxes{{QString(), u"a@x.jp"_s}, {QString(), u"b@y.jp"_s}};
    QTest::newRow("quoted local part kept as written") << uR"("taro yamada"@example.com, b@y.jp)"_s
                                                       << Mailboxes{{QString(), uR"("taro yamada"@example.com)"_s},
                                                                    {QString(), u"b@y.jp"_s}};
    QTest::newRow("escaped quote in a quoted local part") << uR"("ta\"ro"@x.jp)"_s
                                                          << Mailboxes{{QString(), uR"("ta\"ro"@x.jp)"_s}};
    // Inside angle brackets a quoted local part may hold a comma and a closing bracket without
    // ending the address, and its escapes are kept as written.
    QTest::newRow("quoted local part in angle brackets") << uR"(Taro <"ta\"ro, >"@x.jp>)"_s
                                                         << Mailboxes{{u"Taro"_s, uR"("ta\"ro, >"@x.jp)"_s}};
    // A line break inside the brackets stays in the address, for the writer to refuse.
    QTest::newRow("line break in angle brackets kept") << u"x <a@b.jp\r\nBcc: c@d.jp>"_s
                                                       << Mailboxes{{u"x"_s, u"a@b.jp\r\nBcc: c@d.jp"_s}};
    QTest::newRow("line break in a bare address kept") << u"a@b.jp\nc@d.jp"_s
                                                       << Mailboxes{{QString(), u"a@b.jp\nc@d.jp"_s}};
    // A CR LF inside a quoted name is expected to become one space.
    QTest::newRow("line break in a quoted name") << u"\"山田\r\n太郎\" <a@b.jp>"_s
                                                 << Mailboxes{{u"山田 太郎"_s, u"a@b.jp"_s}};
    // Separators with only blanks between them yield no mailbox.
    QTest::newRow("empty entries") << u" , ,"_s << Mailboxes{};
    QTest::newRow("empty") << QString() << Mailboxes{};
}

void MailAddressTest::parseAddressList()
{
    QFETCH(QString, text);
    QFETCH(Mailboxes, expected);
    const Mailboxes actual = ::parseAddressList(text);
    // Sizes are compared first so the index loop stays within expected.
    QCOMPARE(actual.size(), expected.size());
    for (qsizetype i = 0; i < actual.size(); ++i) {
        QCOMPARE(actual.at(i).name, expected.at(i).name);
        QCOMPARE(actual.at(i).address, expected.at(i).address);
    }
}

QTEST_APPLESS_MAIN(MailAddressTest)
#include "tst_MailAddress.moc"
