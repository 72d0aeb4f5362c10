/*
 * Checks how SendRules decides what a run does after each failed recipient. Each case builds
 * MailResult values with the helpers below and feeds them to one SendRules object through
 * afterFailure, together with a journal entry and a clock in milliseconds. It then checks the
 * Outcome's next step, its undeliverable flag and its putBack list. It also checks the retry queue
 * through retriesWaiting, nextRetryMs and takeDueRetry. The object keeps counts across calls, and
 * afterSent clears the row of alike refusals, so the order of calls inside each case is part of
 * what is tested.
 */
#include "SendRules.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Builds a permanent refusal (Failure::Refused) that carries the server reply both inside its text
// and as the reply. atRecipient is set after failure() returns, so it always replaces whatever the
// factory chose.
MailResult refusal(const QString &reply, bool atRecipient)
{
    MailResult result = MailResult::failure(u"拒否されました（%1）"_s.arg(reply), MailResult::Failure::Refused, reply);
    result.atRecipient = atRecipient;
    return result;
}

// Builds a journal entry for seq whose third field is seq zero-padded to six digits (7 gives
// "000007") and whose state is "sending". The braces follow SendJournalEntry's member order.
SendJournalEntry entry(int seq)
{
    return {1, seq, u"%1"_s.arg(seq, 6, 10, QChar(u'0')), u"sending"_s, {}};
}

} // namespace

class SendRulesTest : public QObject
{
    Q_OBJECT

private slots:
    // Table-driven pair: QtTest runs serversWordings once for every row added here.
    void serversWordings_data();
    void serversWordings();
    void addressRefusalsBetweenAlikeOnesBreakTheRow();
    void temporaryFailuresAreRetriedWithGrowingPauses();
    void temporaryInARowStop();
    void inDoubtAndSessionFailures();
};

// Replies as the servers' public documentation gives them; "%s" is each recipient's own address, so
// that three refusals in a row differ the way they do on a real server.
void SendRulesTest::serversWordings_data()
{
    // Each row gives a reply, whether it came at the recipient step, whether it should mark the
    // contact, and whether three alike ones stop the run.
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("atRecipient");
    QTest::addColumn<bool>("marked");   // the contact gets the 不達 mark
    QTest::addColumn<bool>("stopsRun"); // three in a row stop the run

    // Postfix
    QTest::newRow("Postfix: unknown local user")
        << u"550 5.1.1 <%s>: Recipient address rejected: User unknown in local recipient table"_s << true << true
        << false;
    QTest::newRow("Postfix: unknown virtual user")
        << u"550 5.1.1 <%s>: Recipient address rejected: User unknown in virtual mailbox table"_s << true << true
        << false;
    QTest::newRow("Postfix: relay access denied") << u"554 5.7.1 <%s>: Relay access denied"_s << true << false << true;
    // A sender rejection given at the recipient step is neither marked nor counted as an address
    // refusal: the wording decides, not the step.
    QTest::newRow("Postfix: sender's domain unknown, said at RCPT")
        << u"553 5.1.8 <taro@example.jp>: Sender address rejected: Domain not found"_s << true << false << true;
    QTest::newRow("Postfix: unlisted sender")
        << u"550 5.1.0 <taro@example.jp>: Sender address rejected: User unknown in local recipient table"_s << true
        << false << true;
    QTest::newRow("Postfix: client blocked")
        << u"554 5.7.1 Service unavailable; Client host [192.0.2.10] blocked using zen.spamhaus.org"_s << true << false
        << true;
    // Neither marked nor stopping: the %s makes the three replies differ, and a full mailbox is
    // not about the address.
    QTest::newRow("Postfix: mailbox full (LMTP)") << u"552 5.2.2 <%s>: Mailbox is full"_s << false << false << false;
    // Exim: no enhanced codes by default
    QTest::newRow("Exim: unrouteable address") << u"550 Unrouteable address"_s << true << true << false;
    QTest::newRow("Exim: unknown user") << u"550 Unknown user"_s << true << true << false;
    // A policy-like word inside the address must not turn an unknown-user reply into a policy
    // refusal.
    QTest::newRow("Exim: unknown user, the address naming a policy word")
        << u"550 Unknown user spam.sender@example.jp"_s << true << true << false;
    QTest::newRow("Exim: relay not permitted") << u"550 relay not permitted"_s << true << false << true;
    QTest::newRow("Exim: administrative prohibition") << u"550 Administrative prohibition"_s << true << false << true;
    QTest::newRow("Exim: sender verify failed") << u"550 Sender verify failed"_s << true << false << true;
    // Stops the run although it was not at the recipient step and the text has no per-recipient
    // part.
    QTest::newRow("Exim: message too big") << u"552 Message size exceeds maximum permitted"_s << false << false << true;
    // Sendmail
    QTest::newRow("Sendmail: user unknown") << u"550 5.1.1 <%s>... User unknown"_s << true << true << false;
    // A 551 reply is marked like the 550 unknown-user replies.
    QTest::newRow("Sendmail: user not local")
        << u"551 User not local; please try <other@example.org>"_s << true << true << false;
    QTest::newRow("Sendmail: relaying denied") << u"550 5.7.1 <%s>... Relaying denied"_s << true << false << true;
    QTest::newRow("Sendmail: sender's domain does not exist")
        << u"553 5.1.8 <taro@example.jp>... Domain of sender address taro@example.jp does not exist"_s << true << false
        << true;
    QTest::newRow("Sendmail: mailbox full") << u"552 5.2.2 <%s>... Mailbox full"_s << true << false << false;
    QTest::newRow("Sendmail: service unavailable") << u"554 5.0.0 Service unavailable"_s << false << false << true;
    // Microsoft Exchange and Exchange Online (Microsoft 365)
    QTest::newRow("Exchange: recipient not found")
        << u"550 5.1.10 RESOLVER.ADR.RecipientNotFound; Recipient not found by SMTP address lookup"_s << true << true
        << false;
    QTest::newRow("Exchange: RecipNotFound")
        << u"550 5.1.1 RESOLVER.ADR.RecipNotFound; not found"_s << true << true << false;
    // This 5.4.1 "Access denied" is marked, while the 5.7.x access refusals in the next rows stop
    // the run instead.
    QTest::newRow("Exchange Online: directory-based edge blocking")
        << u"550 5.4.1 Recipient address rejected: Access denied. AS(201806281)"_s << true << true << false;
    QTest::newRow("Exchange: not authorized")
        << u"550 5.7.1 RESOLVER.RST.NotAuthorized; not authorized"_s << true << false << true;
    QTest::newRow("Exchange Online: IP not accepted")
        << u"550 5.7.708 Service unavailable. Access denied, traffic not accepted from this IP."_s << true << false
        << true;
    QTest::newRow("Exchange: quota exceeded")
        << u"554 5.2.2 mailbox full; STOREDRV.Deliver.Exception:QuotaExceededException"_s << false << false << false;
    // Gmail (the last line of its multi-line replies, and a first line)
    QTest::newRow("Gmail: no such user")
        << u"550 5.1.1 https://support.google.com/mail/?p=NoSuchUser d2si1234567abc.45 - gsmtp"_s << true << true
        << false;
    // A first line of a multi-line reply, with "-" after the code, has to be read the same as a
    // final line.
    QTest::newRow("Gmail: no such user, first line")
        << u"550-5.1.1 The email account that you tried to reach does not exist. Please try"_s << true << true << false;
    QTest::newRow("Gmail: account disabled")
        << u"550 5.2.1 The email account that you tried to reach is disabled."_s << true << true << false;
    // Over quota is an address-step refusal that neither marks nor stops.
    QTest::newRow("Gmail: over quota") << u"552 5.2.2 The email account that you tried to reach is over quota."_s
                                       << true << false << false;
    QTest::newRow("Gmail: not a valid address")
        << u"553 5.1.3 The recipient address <%s> is not a valid RFC 5321 address."_s << true << true << false;
    // Stops although %s makes each reply differ, so deciding whether replies are alike cannot rest
    // on comparing the whole text.
    QTest::newRow("Gmail: unsolicited mail, with a queue id each time")
        << u"550 5.7.1 https://support.google.com/mail/?p=UnsolicitedMessageError %s.42 - gsmtp"_s << false << false
        << true;
    QTest::newRow("Gmail: sender unauthenticated")
        << u"550 5.7.26 This mail has been blocked because the sender is unauthenticated."_s << false << false << true;
    // RFC 5321's own wording without an enhanced status
    QTest::newRow("bare 550 at RCPT, RFC 5321 text")
        << u"550 Requested action not taken: mailbox unavailable"_s << true << true << false;
    QTest::newRow("bare 553 at RCPT") << u"553 Requested action not taken: mailbox name not allowed"_s << true << true
                                      << false;
    QTest::newRow("bare 550 after the data") << u"550 Message rejected"_s << false << false << true;
    QTest::newRow("bare 554 after the data") << u"554 Transaction failed"_s << false << false << true;
    QTest::newRow("the peer's message refusal") << u"554 5.7.1 Message refused by policy"_s << false << false << true;
}

// Sends alikeRefusalsInARow replies in a row for one row of the table. The putBack and stop-text
// checks assume that constant is 3.
void SendRulesTest::serversWordings()
{
    QFETCH(QString, reply);
    QFETCH(bool, atRecipient);
    QFETCH(bool, marked);
    QFETCH(bool, stopsRun);

    SendRules rules;
    for (int seq = 1; seq <= SendRules::alikeRefusalsInARow; ++seq) {
        // Works on a copy because replace() changes the string in place. Without the copy the
        // first pass would remove %s, and the later passes would send identical replies.
        const QString text = QString(reply).replace(u"%s"_s, u"user%1@example.jp"_s.arg(seq));
        const MailResult result = refusal(text, atRecipient);
        // The static check and the Outcome flag must agree for every one of the three replies.
        QCOMPARE(SendRules::marksUndeliverable(result), marked);
        const SendRules::Outcome outcome = rules.afterFailure(entry(seq), result, 0);
        QCOMPARE(outcome.markUndeliverable, marked);
        const bool last = seq == SendRules::alikeRefusalsInARow;
        // Only the last reply of a stopping row gives StopAlike. Earlier replies, and every reply
        // of a non-stopping row, stay Refused.
        QCOMPARE(outcome.next, last && stopsRun ? SendRules::Next::StopAlike : SendRules::Next::Refused);
        if (outcome.next == SendRules::Next::StopAlike) {
            // putBack lists the seqs of all three alike refusals, not only the one that stopped
            // the run.
            QCOMPARE(outcome.putBack, (QList<int>{1, 2, 3}));
            QVERIFY2(SendRules::stopText(outcome, result).contains(u"3 件続けて同じ理由"_s),
                     qPrintable(SendRules::stopText(outcome, result)));
        }
    }
    // The same reply as a temporary one, or with no reply at all, is never about the address.
    QVERIFY(!SendRules::marksUndeliverable(MailResult::failure(u"x"_s, MailResult::Failure::Temporary, reply)));
    // Changing the first digit to 4 turns the reply into a 4xx one, for example "550 …" into "450
    // …". It must then be NotFinal at either step.
    QCOMPARE(SendRules::subjectOf(QString(reply).replace(0, 1, u"4"_s), atRecipient), SendRules::Subject::NotFinal);
}

// Exim's three dead neighbours between two message refusals: the row of alike refusals starts again.
void SendRulesTest::addressRefusalsBetweenAlikeOnesBreakTheRow()
{
    // The row is policy, policy, dead ×3, policy, policy. The three dead replies are address
    // refusals, so they neither stop the run nor continue the policy row.
    SendRules rules;
    const MailResult policy = refusal(u"554 5.7.1 Message refused by policy"_s, false);
    const MailResult dead = refusal(u"550 Unrouteable address"_s, true);
    int seq = 0;
    // None of the seven results reaches StopAlike. The dead replies reset the row, so each pair of
    // policy replies counts only to two.
    for (const MailResult &result : {policy, policy, dead, dead, dead, policy, policy}) {
        const SendRules::Outcome outcome = rules.afterFailure(entry(++seq), result, 0);
        QCOMPARE(outcome.next, SendRules::Next::Refused);
        // Only the address refusals carry the undeliverable mark.
        QCOMPARE(outcome.markUndeliverable, result.reply == dead.reply);
    }
    // Before this call two policy refusals are pending. afterSent clears them, so seq 8 and 9
    // count as one and two, and only seq 10 stops the run with putBack {8, 9, 10}.
    rules.afterSent();
    QCOMPARE(rules.afterFailure(entry(++seq), policy, 0).next, SendRules::Next::Refused);
    QCOMPARE(rules.afterFailure(entry(++seq), policy, 0).next, SendRules::Next::Refused);
    const SendRules::Outcome third = rules.afterFailure(entry(++seq), policy, 0);
    QCOMPARE(third.next, SendRules::Next::StopAlike);
    QCOMPARE(third.putBack, (QList<int>{seq - 2, seq - 1, seq}));
}

// Traces one entry through three temporary failures. At 1000 its retry falls due at 1000 +
// retryPauseMs and is not handed out a millisecond earlier. At 20000 the pause is doubled, because
// the entry's attempt count survives both takeDueRetry and afterSent.
void SendRulesTest::temporaryFailuresAreRetriedWithGrowingPauses()
{
    SendRules rules;
    const MailResult later =
        MailResult::failure(u"後で"_s, MailResult::Failure::Temporary, u"451 4.3.0 Temporary lookup failure"_s);
    QCOMPARE(rules.afterFailure(entry(1), later, 1000).next, SendRules::Next::RetryLater);
    QVERIFY(rules.retriesWaiting());
    QCOMPARE(rules.nextRetryMs(), 1000 + SendRules::retryPauseMs);
    QVERIFY(!rules.takeDueRetry(1000 + SendRules::retryPauseMs - 1));
    std::optional<SendJournalEntry> due = rules.takeDueRetry(1000 + SendRules::retryPauseMs);
    QVERIFY(due);
    QCOMPARE(due->seq, 1);
    QVERIFY(!rules.retriesWaiting());
    rules.afterSent(); // another recipient went through meanwhile

    QCOMPARE(rules.afterFailure(entry(1), later, 20000).next, SendRules::Next::RetryLater);
    QCOMPARE(rules.nextRetryMs(), 20000 + 2 * SendRules::retryPauseMs);
    // Succeeds only if 2 × retryPauseMs is at most 20000 ms.
    QVERIFY(rules.takeDueRetry(40000));
    // The third failure of entry 1 reaches maxAttempts, so the entry is left to be sent later
    // rather than queued again.
    QCOMPARE(rules.afterFailure(entry(1), later, 40000).next, SendRules::Next::LeaveToSend);
    QCOMPARE(rules.attempts(1), SendRules::maxAttempts);
    QVERIFY(!rules.retriesWaiting());
}

// Each temporary failure uses a different seq, so the count runs across recipients and not across
// attempts of one entry. The stop text assumes temporaryInARow is 5.
void SendRulesTest::temporaryInARowStop()
{
    SendRules rules;
    const MailResult later = MailResult::failure(u"後で"_s, MailResult::Failure::Temporary, u"451 4.7.1 Try later"_s);
    for (int seq = 1; seq < SendRules::temporaryInARow; ++seq)
        QCOMPARE(rules.afterFailure(entry(seq), later, 0).next, SendRules::Next::RetryLater);
    const SendRules::Outcome last = rules.afterFailure(entry(SendRules::temporaryInARow), later, 0);
    QCOMPARE(last.next, SendRules::Next::StopTemporary);
    QVERIFY(SendRules::stopText(last, later).contains(u"5 回続けて"_s));

    // A refusal between them starts the count again.
    SendRules other;
    for (int seq = 1; seq < SendRules::temporaryInARow; ++seq)
        other.afterFailure(entry(seq), later, 0);
    // A permanent refusal of another entry comes after four temporary failures. The next temporary
    // failure is then RetryLater, not StopTemporary, because the count started again.
    other.afterFailure(entry(10), refusal(u"550 Unrouteable address"_s, true), 0);
    QCOMPARE(other.afterFailure(entry(11), later, 0).next, SendRules::Next::RetryLater);
}

// InDoubt results map to Next::InDoubt and Stop results to StopSession, both built without a reply
// text.
void SendRulesTest::inDoubtAndSessionFailures()
{
    SendRules rules;
    QCOMPARE(rules.afterFailure(entry(1), MailResult::failure(u"x"_s, MailResult::Failure::InDoubt), 0).next,
             SendRules::Next::InDoubt);
    QCOMPARE(rules.afterFailure(entry(2), MailResult::failure(u"x"_s, MailResult::Failure::Stop), 0).next,
             SendRules::Next::StopSession);
}

// No application object is created. SendRules is used here without an event loop.
QTEST_APPLESS_MAIN(SendRulesTest)
#include "tst_SendRules.moc"
