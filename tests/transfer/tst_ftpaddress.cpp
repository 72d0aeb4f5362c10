// The FTP server as typed in the host field: name, port, or a refusal.
#include "FtpAddress.h"

#include <QTest>

using namespace Qt::StringLiterals;

// Each data row gives the typed text, the expected host and port, and whether the text is
// accepted.
class TestFtpAddress : public QObject
{
    Q_OBJECT

private slots:
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("valid");
        QTest::newRow("name") << u"ftp.example.jp"_s << u"ftp.example.jp"_s << 21 << true;
        QTest::newRow("name and port") << u"nas.local:2121"_s << u"nas.local"_s << 2121 << true;
        QTest::newRow("blanks around") << u"  192.168.1.10:990 "_s << u"192.168.1.10"_s << 990 << true;
        // A colon with nothing after it is expected to fall back to port 21 and still be valid.
        QTest::newRow("empty port") << u"ftp.example.jp:"_s << u"ftp.example.jp"_s << 21 << true;
        QTest::newRow("pasted address") << u"ftp://ftp.example.jp:2121/"_s << u"ftp.example.jp"_s << 2121 << true;
        // Without brackets, an IPv6 address is expected to be taken whole as the host, with port
        // 21.
        QTest::newRow("bare IPv6") << u"fe80::1"_s << u"fe80::1"_s << 21 << true;
        QTest::newRow("bracketed IPv6 and port") << u"[::1]:2121"_s << u"::1"_s << 2121 << true;
        QTest::newRow("bracketed IPv6") << u"[::1]"_s << u"::1"_s << 21 << true;
        // Invalid rows still expect the host to be split off; only the port is rejected.
        QTest::newRow("port too large") << u"ftp.example.jp:65536"_s << u"ftp.example.jp"_s << 21 << false;
        QTest::newRow("port zero") << u"ftp.example.jp:0"_s << u"ftp.example.jp"_s << 21 << false;
        QTest::newRow("port not a number") << u"ftp.example.jp:ftp"_s << u"ftp.example.jp"_s << 21 << false;
        QTest::newRow("signed port") << u"ftp.example.jp:+21"_s << u"ftp.example.jp"_s << 21 << false;
        // Only ASCII digits count as a port number.
        QTest::newRow("full-width digits") << u"ftp.example.jp:２１"_s << u"ftp.example.jp"_s << 21 << false;
    }
    void parse()
    {
        QFETCH(QString, text);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(bool, valid);
        const FtpAddress address = FtpAddress::parse(text);
        QCOMPARE(address.valid, valid);
        QCOMPARE(address.host, host);
        // Only valid rows check the port, so invalid rows may return any port.
        if (valid)
            QCOMPARE(address.port, port);
    }

    void refusalSaysWhatToType()
    {
        // The refusal quotes the user's own text and shows the form to type ("サーバ名:ポート番号", server
        // name:port).
        const QString message = FtpAddress::invalidMessage(u"nas:99999"_s);
        QVERIFY(message.contains(u"nas:99999"_s));
        QVERIFY(message.contains(u"サーバ名:ポート番号"_s));
    }
};

QTEST_GUILESS_MAIN(TestFtpAddress)
#include "tst_ftpaddress.moc"
