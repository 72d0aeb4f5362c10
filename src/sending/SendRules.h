#pragma once

#include "MailResult.h"
#include "SendJournalRecords.h"

#include <QHash>
#include <QList>
#include <QString>

#include <deque>
#include <optional>

// The rules of a bulk run that decide by what the server said: what a refusal is about, when a
// recipient is tried again and after how long, and when the whole run stops. The job keeps only
// the loop; one SendRules lives for one job.
class SendRules
{
public:
    static constexpr int maxAttempts = 3;         // per recipient in one run
    static constexpr int temporaryInARow = 5;     // then the run stops
    static constexpr int alikeRefusalsInARow = 3; // then the run stops
    static constexpr qint64 retryPauseMs = 5000;  // times the attempts so far

    // What a reply is about.
    enum class Subject
    {
        NotFinal, // no reply, or a temporary one: nothing is refused for good
        Address,  // the mailbox does not exist or takes no mail, for good: the contact is marked 不達
        Mailbox,  // the recipient's own mailbox for now (full, over quota): not marked, not the run's fault
        Message,  // the message, the sender or the account (policy, spam, relay, size, sender address)
    };

    // One classification for the 不達 mark and the run's stop: the enhanced status when it says
    // enough (x.1.x but the sender's x.1.7/x.1.8, x.2.1; x.2.2 a full mailbox; x.3 to x.7 the
    // message or the sender), then the readable words servers write without a code ("User unknown",
    // "Unrouteable address", "mailbox unavailable", "relay not permitted"), then a bare 550, 551 or
    // 553 at RCPT as the address's own.
    static Subject subjectOf(const QString &reply, bool atRecipient);
    // A refusal of this recipient's address for good.
    static bool marksUndeliverable(const MailResult &result);
    // What makes two refusals of the message "alike": the reply without addresses and without words
    // holding digits (queue ids, addresses of hosts). Empty for a refusal that is not the message's.
    static QString alikeKey(const QString &reply, bool atRecipient);

    // What the loop does after a failed attempt.
    enum class Next
    {
        Refused,       // refused for this recipient: not sent again; the run goes on
        RetryLater,    // a temporary failure: tried again once the pause is over
        LeaveToSend,   // a temporary failure with the attempts used up: left "to send"
        InDoubt,       // the message may have arrived: left "sending" for the user's answer
        StopAlike,     // refusals in a row alike: the message or the account is refused
        StopTemporary, // temporary failures in a row: the server takes nothing now
        StopSession,   // nothing else can succeed now (connection, TLS, login)
    };
    struct Outcome
    {
        Next next = Next::StopSession;
        bool markUndeliverable = false; // Refused: the contact gets the 不達 mark
        QList<int> putBack;             // StopAlike: the recipients (by Seq) of the row, to send again
        int inARow = 0;                 // StopAlike, StopTemporary: how many in a row
    };

    // Decides after a failed attempt for entry at the steady time nowMs; a RetryLater is queued.
    Outcome afterFailure(const SendJournalEntry &entry, const MailResult &result, qint64 nowMs);
    // A message accepted: the rows in a row start again.
    void afterSent();

    // The first queued retry whose pause is over, taken off the queue.
    std::optional<SendJournalEntry> takeDueRetry(qint64 nowMs);
    bool retriesWaiting() const { return !m_retries.empty(); }
    // When the first queued retry is due (steady clock); only with retries waiting.
    qint64 nextRetryMs() const;
    int attempts(int seq) const { return m_attempts.value(seq); }

    // The texts of a stopped run; the server's reply (result.message) as the detail line.
    static QString stopText(const Outcome &outcome, const MailResult &result);

private:
    struct Retry
    {
        SendJournalEntry entry;
        qint64 dueMs = 0;
    };

    std::deque<Retry> m_retries; // by due time
    QHash<int, int> m_attempts;  // by Seq
    int m_temporaryRow = 0;
    QString m_alikeKey;
    QList<int> m_alikeRow; // Seqs of the refusals in a row that look alike
};
