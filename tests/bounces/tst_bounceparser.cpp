/*
 * Checks BounceParser against stored delivery-failure notices and hand-built messages. parse turns
 * raw message bytes into a BounceReport whose recipients each carry an address, a status,
 * permanence, a Japanese meaning text and a diagnostic. Each data slot builds rows with
 * QTest::newRow, and the matching slot QFETCHes them, reads the fixture through fixture(), parses
 * it and compares fields. summary() flattens the recipient list into one string, so order, status
 * and permanence are checked in a single comparison. Other slots cover the notice's own identity
 * and returned copy, the header-only pre-check headersLookLikeBounce, statusMeaning on its own,
 * and malformed input.
 */
#include "BounceParser.h"

#include <QFile>
#include <QTest>

using namespace Qt::StringLiterals;

class TestBounceParser : public QObject
{
    Q_OBJECT

private:
    // Reads a fixture from the bounces directory under EMAIL_TEST_DATA_DIR, a string literal fixed
    // at build time. A missing file aborts the whole run through qFatal instead of failing one
    // row, so every name listed in the data slots must exist.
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
        // Rows are joined with ';', so two recipients give for example "a@x|5.1.1|P;b@y|4.4.1|T".
        // A report with no recipients gives an empty string, which QString comparison treats as
        // equal to the null QString that the non-bounce rows expect.
        QStringList rows;
        for (const BounceRecipient &recipient : report.recipients)
            rows.append(recipient.address + u'|' + recipient.status + u'|' + (recipient.permanent ? u'P' : u'T'));
        return rows.join(u';');
    }

private slots:
    // The columns are the fixture name, whether it is a bounce, whether it is a standard
    // delivery-status report, the returned message's Message-ID, the expected summary() string,
    // and the meaning and a diagnostic substring. The last two are for the first recipient only.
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
        // There are two recipients, kept in the report's order. The second stays temporary (T)
        // with 4.4.1 while the first is permanent, so permanence is decided per recipient and not
        // once for the whole notice.
        QTest::newRow("rfc3464 several recipients")
            << u"rfc3464-multi.eml"_s << true << true << u"20261201093000.1234@office.example.jp"_s
            << u"arathib@vnet.ibm.com|5.1.1|P;Wsnell@SDCC13.UCSD.EDU|4.4.1|T"_s << u"宛先のメールアドレスがありません"_s
            << u"550 5.1.1 <arathib@vnet.ibm.com>... User unknown"_s;
        // Original-Recipient (what the sender wrote) wins over Final-Recipient.
        QTest::newRow("postfix mailbox full")
            << u"postfix-mailbox-full.eml"_s << true << true << u"run7.000042@office.example.jp"_s
            << u"Yamada@Example.ne.jp|5.2.2|P"_s << u"メールボックスがいっぱいです"_s
            << u"552 5.2.2 <yamada@example.ne.jp>: Mailbox full"_s;
        // The diagnostic is matched with contains, so the server's reply may run on for further
        // lines after the one given here.
        QTest::newRow("gmail unknown user")
            << u"gmail-unknown-user.eml"_s << true << true << u"run7.000051@office.example.jp"_s
            << u"sato.no.such@gmail.com|5.1.1|P"_s << u"宛先のメールアドレスがありません"_s
            << u"550-5.1.1 The email account that you tried to reach does not exist."_s;
        // This is not a standard report (standard is false), yet the address and 5.1.1 are still
        // found. The diagnostic is the notice's own sentence with the status in parentheses.
        QTest::newRow("qmail failure notice")
            << u"qmail-failure.eml"_s << true << false << u"run7.000060@office.example.jp"_s
            << u"kato@example.com|5.1.1|P"_s << u"宛先のメールアドレスがありません"_s
            << u"Sorry, no mailbox here by that name. (#5.1.1)"_s;
        // Only a reply code and words: the status comes from them.
        QTest::newRow("exim X-Failed-Recipients")
            << u"exim-failed-recipients.eml"_s << true << false << u"run7.000070@office.example.jp"_s
            << u"ito@example.org|5.2.2|P"_s << u"メールボックスがいっぱいです"_s
            << u"550 Requested action not taken: mailbox full"_s;
        // Exim's report has no Diagnostic-Code: the reason comes from its readable part.
        QTest::newRow("exim report without Diagnostic-Code")
            << u"exim-unrouteable-report.eml"_s << true << true << u"run7.000120@office.example.jp"_s
            << u"watanabe@example.net|5.1.0|P"_s << u"宛先のメールアドレスに問題があります"_s
            << u"Unrouteable address"_s;
        // The notice's text is in ISO-2022-JP. The Japanese diagnostic substring can only match if
        // the parser converted that charset into the QString.
        QTest::newRow("japanese provider iso-2022-jp")
            << u"jp-provider-iso2022jp.eml"_s << true << false << u"run7.000080@office.example.jp"_s
            << u"tanaka@example.ne.jp|5.1.1|P"_s << u"宛先のメールアドレスがありません"_s
            << u"理由: 宛先のメールアドレスが存在しません (550 User unknown)"_s;
        // A delay notice still counts as a bounce. Its 4.2.2 stays temporary (T) and shares its
        // meaning with the permanent 5.2.2.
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
        // Non-bounce rows carry null strings in every later column. parsesNotices checks only
        // isBounce and the empty summary for them and returns before reading the rest.
        QTest::newRow("customer reply") << u"not-a-bounce.eml"_s << false << false << QString() << QString()
                                        << QString() << QString();
        // A report whose only recipient was delivered is not a bounce, and its summary must be
        // empty, as the note on the first rows says.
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

        // QCOMPARE returns on failure, so the front() calls below run only after the summary has
        // shown at least one recipient. The summary is compared before the early return, so a
        // non-bounce must also report no recipients.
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

    // A report without Diagnostic-Code keeps the reason its readable part gives (the words, or the reply it
    // quotes), and its unspecific 5.0.0 becomes as precise as those words allow.
    void reasonFromTheReadablePart_data()
    {
        // Each row gives a whole message, the expected status, a substring of the diagnostic and
        // the meaning. The slot also requires exactly one recipient, and that it is permanent.
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("diagnostic");
        QTest::addColumn<QString>("meaning");
        QTest::newRow("exim, unrouteable") << fixture(u"exim-unrouteable-report.eml"_s) << u"5.1.0"_s
                                           << u"Unrouteable address"_s << u"宛先のメールアドレスに問題があります"_s;
        // A hand-built report whose delivery-status part gives only Status 5.0.0 and no
        // Diagnostic-Code, while its plain-text part quotes a full "550 5.1.1" reply. The parser
        // must take both the reply and the finer 5.1.1 from the text.
        const QByteArray quotedReply =
            "From: Mail Delivery System <Mailer-Daemon@relay.example.net>\n"
            "Subject: Mail delivery failed: returning message to sender\n"
            "Message-Id: <E1sXyZb-000AbD-1E@relay.example.net>\n"
            "Content-Type: multipart/report; report-type=delivery-status; boundary=b\n"
            "MIME-Version: 1.0\n\n"
            "--b\nContent-type: text/plain; charset=us-ascii\n\n"
            "This message was created automatically by mail delivery software.\n\n"
            "A message that you sent could not be delivered to one or more of its\n"
            "recipients. This is a permanent error. The following address(es) failed:\n\n"
            "  nomura@example.net\n"
            "    host mx.example.net [203.0.113.9]\n"
            "    SMTP error from remote mail server after RCPT TO:<nomura@example.net>:\n"
            "    550 5.1.1 <nomura@example.net>: Recipient address rejected: User unknown\n\n"
            "--b\nContent-type: message/delivery-status\n\n"
            "Reporting-MTA: dns; relay.example.net\n\n"
            "Action: failed\nFinal-Recipient: rfc822;nomura@example.net\nStatus: 5.0.0\n\n"
            "--b--\n";
        // The diagnostic substring stops before "Recipient address rejected", so only the start of
        // the quoted reply has to appear.
        QTest::newRow("quoted reply") << quotedReply << u"5.1.1"_s << u"550 5.1.1 <nomura@example.net>"_s
                                      << u"宛先のメールアドレスがありません"_s;
        // The same message, with a Diagnostic-Code inserted right after the Status line. The
        // report's own code is then used: the status stays 5.0.0 and the meaning is the generic
        // one. This shows the readable part is consulted only when the code is absent.
        QByteArray withDiagnostic = quotedReply;
        withDiagnostic.replace("Status: 5.0.0\n", "Status: 5.0.0\nDiagnostic-Code: smtp; 550 mailbox gone\n");
        QTest::newRow("own Diagnostic-Code wins")
            << withDiagnostic << u"5.0.0"_s << u"550 mailbox gone"_s << u"その他の理由で配信できませんでした"_s;
    }

    void reasonFromTheReadablePart()
    {
        QFETCH(QByteArray, message);
        QFETCH(QString, status);
        QFETCH(QString, diagnostic);
        QFETCH(QString, meaning);
        const BounceReport report = BounceParser::parse(message);
        // size_t(1) gives QCOMPARE matching types on both sides. A failure here also returns
        // before front() could run on an empty list.
        QCOMPARE(report.recipients.size(), size_t(1));
        const BounceRecipient &recipient = report.recipients.front();
        QCOMPARE(recipient.status, status);
        QVERIFY2(recipient.diagnostic.contains(diagnostic), qPrintable(recipient.diagnostic));
        QCOMPARE(recipient.meaning, meaning);
        QVERIFY(recipient.permanent);
    }

    // A notice is known again by its own Message-ID, or by a digest of it when it has none; the returned
    // copy's To says where that copy went.
    void noticeIdentityAndCopy_data()
    {
        // noticeId is the notice's own Message-ID as the rows give it, without angle brackets, or
        // a null string when the notice has none. copyTo is the To list of the returned copy,
        // compared in full.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("noticeId");
        QTest::addColumn<QStringList>("copyTo");
        QTest::newRow("exim, attached copy")
            << u"exim-unrouteable-report.eml"_s << u"E1sXyZa-000AbC-0D@relay.example.net"_s
            << QStringList{u"watanabe@example.net"_s};
        // Even when only the headers of the sent message come back, their To address is found.
        // Here it is all lower-case, while the recipient that parsesNotices expects for this
        // fixture keeps capitals.
        QTest::newRow("postfix, returned headers")
            << u"postfix-mailbox-full.eml"_s << u"20261201011502.7C1F1C0043@mx.example.ne.jp"_s
            << QStringList{u"yamada@example.ne.jp"_s};
        QTest::newRow("exim, copy quoted in the text")
            << u"exim-failed-recipients.eml"_s << u"E1abcde-0001Xy-AB@relay.example.org"_s
            << QStringList{u"ito@example.org"_s};
        // There is no fixed value here. A null noticeId makes the slot check the digest fallback
        // instead.
        QTest::newRow("qmail, no Message-ID of its own")
            << u"qmail-failure.eml"_s << QString() << QStringList{u"kato@example.com"_s};
    }

    void noticeIdentityAndCopy()
    {
        QFETCH(QString, file);
        QFETCH(QString, noticeId);
        QFETCH(QStringList, copyTo);
        const QByteArray bytes = fixture(file);
        const BounceReport report = BounceParser::parse(bytes);
        // The whole QStringList is compared, so both the order and any repeats of the copy's
        // addresses matter.
        QCOMPARE(report.copyRecipients, copyTo);
        if (!noticeId.isEmpty()) {
            QCOMPARE(report.noticeId, noticeId);
            return;
        }
        // The fallback ID must start with "sha256:" and be identical on a second parse of the same
        // bytes. Replacing each "Dec" with "Nov" changes the input, and so must change the ID.
        // That check only has force if the fixture contains "Dec".
        QVERIFY2(report.noticeId.startsWith(u"sha256:"_s), qPrintable(report.noticeId));
        QCOMPARE(BounceParser::parse(bytes).noticeId, report.noticeId);
        QByteArray other = bytes;
        other.replace("Dec", "Nov");
        QVERIFY(BounceParser::parse(other).noticeId != report.noticeId);
    }

    // Every bounce fixture must pass the header-only check and the customer's reply must fail it.
    // The delivered report is in neither list.
    void headersDecideWhatIsReadWhole_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("candidate");
        for (const QString &name :
             {u"rfc3464-simple.eml"_s, u"rfc3464-multi.eml"_s, u"postfix-mailbox-full.eml"_s,
              u"gmail-unknown-user.eml"_s, u"qmail-failure.eml"_s, u"exim-failed-recipients.eml"_s,
              u"exim-unrouteable-report.eml"_s, u"jp-provider-iso2022jp.eml"_s, u"jp-delay-utf8.eml"_s,
              u"jp-mixed-shiftjis.eml"_s, u"jp-mobile-reason-only.eml"_s})
            QTest::newRow(qPrintable(name)) << name << true;
        QTest::newRow("customer reply") << u"not-a-bounce.eml"_s << false;
    }

    void headersDecideWhatIsReadWhole()
    {
        QFETCH(QString, file);
        QFETCH(bool, candidate);
        const QByteArray message = fixture(file);
        // The header block ends at the first blank line, and left() keeps only what precedes it.
        // If there is no "\n\n", indexOf gives -1 and left(-1) returns the whole message.
        QCOMPARE(BounceParser::headersLookLikeBounce(message.left(message.indexOf("\n\n"))), candidate);
    }

    // The rows show the fallbacks statusMeaning uses. An unknown detail takes its subject's text
    // (5.1.99 as 5.1.x). An unknown subject takes the class's text (4.9.9 as temporary). Words
    // after the code are ignored, and a string with no code gets the general failure text.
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
        // Each row is malformed in a different way: no bytes at all, a header block of blank
        // lines, a report whose only boundary opens no part, and a status part with an Action but
        // no recipient.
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
        // Only the recipients are checked. For every row, parse must return and report no failed
        // recipient.
        QVERIFY(report.recipients.empty());
    }
};

// The GUI-less main creates only a QCoreApplication, which is all the parser needs.
QTEST_GUILESS_MAIN(TestBounceParser)
#include "tst_bounceparser.moc"
