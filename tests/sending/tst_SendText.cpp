#include "SendText.h"

#include <QTest>

using namespace Qt::StringLiterals;

class SendTextTest : public QObject
{
    Q_OBJECT

private slots:
    void salutations_data();
    void salutations();
    void throughCp932_data();
    void throughCp932();
    void signature_data();
    void signature();
    void historyRecord();
    void settingsComplete();
    void cannotSendText_data();
    void cannotSendText();
};

void SendTextTest::salutations_data()
{
    QTest::addColumn<QString>("com1");
    QTest::addColumn<QString>("tan1");
    QTest::addColumn<QString>("single");
    QTest::addColumn<QString>("bulk");
    QTest::newRow("company and person") << u" 株式会社アルファ "_s << u"佐藤 一郎"_s
                                        << u"株式会社アルファ  佐藤 一郎様"_s << u"株式会社アルファ 佐藤 一郎様"_s;
    QTest::newRow("no person") << u"ベータ商事"_s << u"  "_s << u"ベータ商事様"_s << u"ベータ商事様"_s;
    QTest::newRow("person kept as stored") << u"ガンマ"_s << u" 鈴木"_s << u"ガンマ   鈴木様"_s << u"ガンマ  鈴木様"_s;
    QTest::newRow("CP932 lacks the character") << u"𠮟責堂"_s << u"髙橋"_s << u"𠮟責堂  髙橋様"_s << u"?責堂 髙橋様"_s;
}

void SendTextTest::salutations()
{
    QFETCH(QString, com1);
    QFETCH(QString, tan1);
    QFETCH(QString, single);
    QFETCH(QString, bulk);
    QCOMPARE(SendText::singleSalutation(com1, tan1), single);
    QCOMPARE(SendText::bulkSalutation(com1, tan1), bulk);
}

void SendTextTest::throughCp932_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("kanji and kana") << u"山田商店 ﾔﾏﾀﾞ ①"_s << u"山田商店 ﾔﾏﾀﾞ ①"_s;
    QTest::newRow("emoji") << u"花😀屋"_s << u"花?屋"_s;
    QTest::newRow("accented latin") << u"Café"_s << u"Caf?"_s;
    QTest::newRow("Windows extension (NEC/IBM)") << u"髙﨑"_s << u"髙﨑"_s;
}

void SendTextTest::throughCp932()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(SendText::throughCp932(text), expected);
}

void SendTextTest::signature_data()
{
    QTest::addColumn<int>("choice");
    QTest::addColumn<QString>("expected");
    QTest::newRow("none") << 0 << u"本文\n二行目"_s;
    QTest::newRow("signature 1: three empty lines") << 1 << u"本文\n二行目\n\n\n\n署名一"_s;
    QTest::newRow("signature 2: four empty lines") << 2 << u"本文\n二行目\n\n\n\n\nA\nB\nC\nD\nE"_s;
}

void SendTextTest::signature()
{
    QFETCH(int, choice);
    QFETCH(QString, expected);
    QCOMPARE(SendText::withSignature(u"本文\n二行目"_s, choice, u"署名一"_s, u"A\nB\nC\nD\nE"_s), expected);
}

void SendTextTest::historyRecord()
{
    const QDateTime now(QDate(2026, 3, 5), QTime(9, 7, 30));
    const HistoryRecord record =
        SendText::historyRecord(now, u"000123"_s, u"会社"_s, u"担当"_s, u"件名"_s, {u"一行目"_s, u"二行目"_s});
    QCOMPARE(record.soday, u"2026/03/05"_s);
    QCOMPARE(record.sotime, u"09:07"_s);
    QCOMPARE(record.daytime, u"202603050907"_s);
    QCOMPARE(record.memo, u"一行目\r\n二行目\r\n"_s);
    QCOMPARE(SendText::historyRecord(now, {}, {}, {}, {}, {u"  "_s}).memo, QString());
}

void SendTextTest::settingsComplete()
{
    MailServerSettings server{u"smtp.example.jp"_s, u"587"_s, QString(), u"pw"_s, u"a@example.jp"_s, 0};
    QVERIFY(SendText::mailSettingsComplete(server, u"名前"_s));
    QVERIFY(!SendText::mailSettingsComplete(server, QString()));
    server.password.clear();
    QVERIFY(!SendText::mailSettingsComplete(server, u"名前"_s));
}

void SendTextTest::cannotSendText_data()
{
    QTest::addColumn<QString>("emptied");
    QTest::addColumn<QString>("expected");
    const QString tail = u"が空です。入力して「保存」を押してから、もう一度送信してください。"_s;
    QTest::newRow("complete") << QString() << u"送信出来ません！！"_s;
    QTest::newRow("password") << u"password"_s
                              << u"送信出来ません！！\n「設定」ページの「Password」（メールサーバーのパスワード）"_s +
                                     tail;
    QTest::newRow("from address and port")
        << u"from port"_s
        << u"送信出来ません！！\n「設定」ページの「FromName」（差出人のメールアドレス）、「PORT」（ポート番号）"_s +
               tail;
    QTest::newRow("locked keyring")
        << u"unreadable"_s
        << u"送信出来ません！！\nメールサーバーのパスワードを保管場所（キーリング）から読み出せませんでした。"
           "キーリングのロックを解除するか、「設定」ページの「Password」に入れ直して「保存」を押してから、"
           "もう一度送信してください。"_s;
}

void SendTextTest::cannotSendText()
{
    QFETCH(QString, emptied);
    QFETCH(QString, expected);
    MailServerSettings server{u"smtp.example.jp"_s, u"587"_s, QString(), u"pw"_s, u"a@example.jp"_s, 0};
    const QStringList fields = emptied.split(u' ', Qt::SkipEmptyParts);
    if (fields.contains(u"password"_s))
        server.password.clear();
    if (fields.contains(u"from"_s))
        server.fromAddress.clear();
    if (fields.contains(u"port"_s))
        server.port.clear();
    if (fields.contains(u"unreadable"_s)) {
        server.password.clear();
        server.passwordUnreadable = true;
    }
    QCOMPARE(SendText::cannotSendText(server, u"名前"_s), expected);
}

QTEST_GUILESS_MAIN(SendTextTest)
#include "tst_SendText.moc"
