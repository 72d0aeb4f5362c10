#include "BounceParser.h"

#include <QFile>
#include <QTest>

using namespace Qt::StringLiterals;

class TestBounceParser : public QObject
{
    Q_OBJECT

private:
    static QByteArray fixture(const QString &name)
    {
        QFile file(QStringLiteral(EMAIL_TEST_DATA_DIR "/bounces/") + name);
        if (!file.open(QIODevice::ReadOnly))
            qFatal("missing fixture %s", qPrintable(name));
        return file.readAll();
    }

    // "address|status|P" for permanent, "T" for temporary, in the notice's order.
    static QString summary(const BounceReport &report)
    {
        QStringList rows;
        for (const BounceRecipient &recipient : report.recipients)
            rows.append(recipient.address + u'|' + recipient.status + u'|' + (recipient.permanent ? u'P' : u'T'));
        return rows.join(u';');
    }

private slots:
    void parsesNotices_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("isBounce");
        QTest::addColumn<bool>("standard");
        QTest::addColumn<QString>("messageId");
        QTest::addColumn<QString>("recipients");
        QTest::addColumn<QString>("firstMeaning");
        QTest::addColumn<QString>("firstDiagnostic");

        // RFC 3464's examples: "failed" is permanent even with a 4.x.x status; "delivered" is not listed.
        QTest::newRow("rfc3464 simple") << u"rfc3464-simple.eml"_s << true << true
                                        << u"199407022110.RAA13001@CS.UTK.EDU"_s
                                        << u"louisl@larry.slip.umd.edu|4.0.0|P"_s
                                        << u"その他の理由で配信できませんでした"_s << u"426 connection timed out"_s;
        QTest::newRow("rfc3464 several recipients")
            << u"rfc3464-multi.eml"_s << true << true << u"20261201093000.1234@office.example.jp"_s
            << u"arathib@vnet.ibm.com|5.1.1|P;Wsnell@SDCC13.UCSD.EDU|4.4.1|T"_s << u"宛先のメールアドレスがありません"_s
            << u"550 5.1.1 <arathib@vnet.ibm.com>... User unknown"_s;
        // Original-Recipient (what the sender wrote) wins over Final-Recipient.
        QTest::newRow("postfix mailbox full")
            << u"postfix-mailbox-full.eml"_s << true << true << u"run7.000042@office.example.jp"_s
            << u"Yamada@Example.ne.jp|5.2.2|P"_s << u"メールボックスがいっぱいです"_s
            << u"552 5.2.2 <yamada@example.ne.jp>: Mailbox full"_s;
        QTest::newRow("gmail unknown user")
            << u"gmail-unknown-user.eml"_s << true << true << u"run7.000051@office.example.jp"_s
            << u"sato.no.such@gmail.com|5.1.1|P"_s << u"宛先のメールアドレスがありません"_s
            << u"550-5.1.1 The email account that you tried to reach does not exist."_s;
        QTest::newRow("qmail failure notice")
            << u"qmail-failure.eml"_s << true << false << u"run7.000060@office.example.jp"_s
            << u"kato@example.com|5.1.1|P"_s << u"宛先のメールアドレスがありません"_s
            << u"Sorry, no mailbox here by that name. (#5.1.1)"_s;
        // Only a reply code and words: the status comes from them.
        QTest::newRow("exim X-Failed-Recipients")
            << u"exim-failed-recipients.eml"_s << true << false << u"run7.000070@office.example.jp"_s
            << u"ito@example.org|5.2.2|P"_s << u"メールボックスがいっぱいです"_s
            << u"550 Requested action not taken: mailbox full"_s;
        QTest::newRow("japanese provider iso-2022-jp")
            << u"jp-provider-iso2022jp.eml"_s << true << false << u"run7.000080@office.example.jp"_s
            << u"tanaka@example.ne.jp|5.1.1|P"_s << u"宛先のメールアドレスがありません"_s
            << u"理由: 宛先のメールアドレスが存在しません (550 User unknown)"_s;
        QTest::newRow("japanese delay notice utf-8")
            << u"jp-delay-utf8.eml"_s << true << false << u"run7.000090@office.example.jp"_s
            << u"suzuki@example.co.jp|4.2.2|T"_s << u"メールボックスがいっぱいです"_s << u"452 4.2.2 Mailbox full"_s;
        // A plain multipart/mixed notice in Shift_JIS with the returned copy attached.
        QTest::newRow("japanese provider shift_jis")
            << u"jp-mixed-shiftjis.eml"_s << true << false << u"run7.000100@office.example.jp"_s
            << u"kobayashi@example.or.jp|5.1.1|P"_s << u"宛先のメールアドレスがありません"_s
            << u"550 5.1.1 ユーザーが存在しません"_s;
        // Only the reason in the text: the returned copy's one recipient is the failed one.
        QTest::newRow("japanese mobile, reason only")
            << u"jp-mobile-reason-only.eml"_s << true << false << u"run7.000110@office.example.jp"_s
            << u"takahashi@mobile.example.ne.jp|5.1.1|P"_s << u"宛先のメールアドレスがありません"_s
            << u"550 Unknown user"_s;
        QTest::newRow("customer reply") << u"not-a-bounce.eml"_s << false << false << QString() << QString()
                                        << QString() << QString();
        QTest::newRow("delivered report")
            << u"delivered-report.eml"_s << false << false << QString() << QString() << QString() << QString();
    }

    void parsesNotices()
    {
        QFETCH(QString, file);
        QFETCH(bool, isBounce);
        QFETCH(bool, standard);
        QFETCH(QString, messageId);
        QFETCH(QString, recipients);
        QFETCH(QString, firstMeaning);
        QFETCH(QString, firstDiagnostic);

        const BounceReport report = BounceParser::parse(fixture(file));
        QCOMPARE(report.isBounce, isBounce);
        QCOMPARE(summary(report), recipients);
        if (!isBounce)
            return;
        QCOMPARE(report.standard, standard);
        QCOMPARE(report.originalMessageId, messageId);
        QCOMPARE(report.recipients.front().meaning, firstMeaning);
        QVERIFY2(report.recipients.front().diagnostic.contains(firstDiagnostic),
                 qPrintable(report.recipients.front().diagnostic));
    }

    void headersDecideWhatIsReadWhole_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("candidate");
        for (const QString &name : {u"rfc3464-simple.eml"_s, u"rfc3464-multi.eml"_s, u"postfix-mailbox-full.eml"_s,
                                    u"gmail-unknown-user.eml"_s, u"qmail-failure.eml"_s,
                                    u"exim-failed-recipients.eml"_s, u"jp-provider-iso2022jp.eml"_s,
                                    u"jp-delay-utf8.eml"_s, u"jp-mixed-shiftjis.eml"_s, u"jp-mobile-reason-only.eml"_s})
            QTest::newRow(qPrintable(name)) << name << true;
        QTest::newRow("customer reply") << u"not-a-bounce.eml"_s << false;
    }

    void headersDecideWhatIsReadWhole()
    {
        QFETCH(QString, file);
        QFETCH(bool, candidate);
        const QByteArray message = fixture(file);
        QCOMPARE(BounceParser::headersLookLikeBounce(message.left(message.indexOf("\n\n"))), candidate);
    }

    void statusMeanings_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("meaning");
        QTest::newRow("5.1.1") << u"5.1.1"_s << u"宛先のメールアドレスがありません"_s;
        QTest::newRow("5.2.2") << u"5.2.2"_s << u"メールボックスがいっぱいです"_s;
        QTest::newRow("4.2.2 temporary full") << u"4.2.2"_s << u"メールボックスがいっぱいです"_s;
        QTest::newRow("5.1.2") << u"5.1.2"_s << u"宛先のドメインが見つかりません"_s;
        QTest::newRow("5.7.26") << u"5.7.26"_s << u"送信元の認証（SPF・DKIM・DMARC）に失敗したため拒否されました"_s;
        QTest::newRow("unknown detail, known subject") << u"5.1.99"_s << u"宛先のメールアドレスに問題があります"_s;
        QTest::newRow("unknown subject, temporary") << u"4.9.9"_s << u"一時的な理由で配信が遅れています"_s;
        QTest::newRow("comment after code")
            << u"5.2.1 (mailbox disabled)"_s << u"宛先のメールボックスは受信を停止しています"_s;
        QTest::newRow("no code") << u"failed"_s << u"配信できませんでした"_s;
    }

    void statusMeanings()
    {
        QFETCH(QString, status);
        QFETCH(QString, meaning);
        QCOMPARE(BounceParser::statusMeaning(status), meaning);
    }

    void survivesBrokenInput_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("no headers") << QByteArray("\n\n\n");
        QTest::newRow("report without parts")
            << QByteArray("From: MAILER-DAEMON@x\nContent-Type: multipart/report; report-type=delivery-status; "
                          "boundary=b\n\n--b\n");
        QTest::newRow("status without recipient")
            << QByteArray("From: MAILER-DAEMON@x\nContent-Type: multipart/report; report-type=delivery-status; "
                          "boundary=b\n\n--b\nContent-Type: message/delivery-status\n\nAction: failed\n--b--\n");
    }

    void survivesBrokenInput()
    {
        QFETCH(QByteArray, bytes);
        const BounceReport report = BounceParser::parse(bytes);
        QVERIFY(report.recipients.empty());
    }
};

QTEST_GUILESS_MAIN(TestBounceParser)
#include "tst_bounceparser.moc"
