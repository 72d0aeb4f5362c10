/*
 * Checks refusesMailbox, which decides from an SMTP reply whether the server refused the mailbox
 * itself. It is called both on the reply text, with a flag saying whether the reply answered a
 * recipient command, and on a MailResult. Each row runs three checks: the text overload, a Refused
 * result built from the same reply, and that result recast as Stop.
 */
#include "MailboxRefusal.h"

#include <QTest>

using namespace Qt::StringLiterals;

class MailboxRefusalTest : public QObject
{
    Q_OBJECT

private slots:
    void replies_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("atRecipient");
        QTest::addColumn<bool>("mailbox");
        // With an enhanced code, 5.1.x and 5.2.1 count as mailbox refusals at either step, while
        // 5.2.2 and 5.7.1 do not. A bare 550 or 553 counts only at the recipient step, and no row
        // with a 4xx code or an empty reply counts.
        QTest::newRow("user unknown") << u"550 5.1.1 <a@example.jp>: Recipient address rejected"_s << true << true;
        QTest::newRow("bad domain") << u"550 5.1.2 bad destination system"_s << true << true;
        QTest::newRow("moved") << u"551 5.1.6 user has moved"_s << true << true;
        QTest::newRow("disabled, after the data") << u"550 5.2.1 mailbox disabled"_s << false << true;
        // A continuation line, with a hyphen after the code, is read like a final one.
        QTest::newRow("multi-line") << u"550-5.1.1 The email account does not exist."_s << true << true;
        QTest::newRow("bare 550 on RCPT") << u"550 User unknown"_s << true << true;
        QTest::newRow("bare 553 on RCPT") << u"553 sorry, no mailbox here by that name"_s << true << true;
        QTest::newRow("bare 550 after the data") << u"550 Message rejected"_s << false << false;
        QTest::newRow("bare 554 on RCPT") << u"554 Transaction failed"_s << true << false;
        QTest::newRow("full mailbox") << u"552 5.2.2 mailbox full"_s << true << false;
        QTest::newRow("policy on RCPT") << u"550 5.7.1 Relaying denied"_s << true << false;
        QTest::newRow("spam") << u"554 5.7.1 Message rejected as spam"_s << false << false;
        QTest::newRow("temporary") << u"450 4.1.1 try later"_s << true << false;
        QTest::newRow("temporary bare") << u"451 local error"_s << true << false;
        QTest::newRow("no reply") << QString() << true << false;
    }
    void replies()
    {
        QFETCH(QString, reply);
        QFETCH(bool, atRecipient);
        QFETCH(bool, mailbox);
        QCOMPARE(refusesMailbox(reply, atRecipient), mailbox);
        MailResult result = MailResult::failure(u"拒否されました"_s, MailResult::Failure::Refused, reply);
        result.atRecipient = atRecipient;
        QCOMPARE(refusesMailbox(result), mailbox);
        // Only a refusal counts, never a stop of the session with the same words.
        result.kind = MailResult::Failure::Stop;
        QVERIFY(!refusesMailbox(result));
    }
};

QTEST_GUILESS_MAIN(MailboxRefusalTest)
#include "tst_MailboxRefusal.moc"
