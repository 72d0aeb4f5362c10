#pragma once

#include "Database.h"
#include "Job.h"
#include "MailMessage.h"
#include "MailServerSettings.h"
#include "MergeFields.h"
#include "SendJournal.h"
#include "SendPace.h"
#include "SendRules.h"

#include <QList>
#include <QString>
#include <optional>

class MailTransport;

// Where a send job finds the database and the server, all taken on the user-interface thread
// when the run starts.
struct SendSetup
{
    Database::Place data; // the data folder's file, or the server
    MailServerSettings server;
    QString senderName; // "Sender" (REPLE)
    SendPace pace;
    bool includeUndeliverable = false; // "不達の連絡先にも送る": contacts marked 不達 are tried again
    MergeFields::NoPerson noPerson = MergeFields::NoPerson::Onchu; // what {敬称} reads without a person
    QString claimToken;                // who holds the run and its recipients; empty: this program
};

struct SkippedRecipient
{
    QString code;
    QString company;
    QString reason;

    // "送信しませんでした: 000123 会社名 — アドレスが不正です"
    QString statusLine() const;
};

// Reasons a run gives for a contact it does not send to because of the contact's marks.
inline const QString optOutReason = QStringLiteral("配信停止");
inline const QString undeliverableReason = QStringLiteral("不達");

// A recipient the server refused: "送れませんでした: 000123 会社名 <a@example.jp> — 宛先 … が拒否されました！（550 …）"
struct RefusedRecipient
{
    QString code;
    QString company;
    QString address;
    QString reason; // Japanese, with the server's reply quoted

    QString statusLine() const;
};

// Where a run stands in the journal, over all its parts.
struct SendRunCounts
{
    int sent = 0;      // 送信済み
    int refused = 0;   // 送れなかった
    int skipped = 0;   // 送信しなかった (no address, a bad one, or not sent again by the user's choice)
    int inDoubt = 0;   // 不明: the server may or may not have the message
    int undecided = 0; // of those, still to be asked about ("sending")
    int waiting = 0;   // still to send ("残りを送信")

    int optedOut = 0;            // of the skipped: 配信停止
    int undeliverable = 0;       // of the skipped: marked 不達 before the run
    int markedUndeliverable = 0; // of the refused: the address refused for good, now marked 不達

    int total() const { return sent + refused + skipped + inDoubt + waiting; }
    bool allSent() const { return sent == total(); }
    // "送信済み 4 件、送れなかった 1 件、送信しなかった 2 件、不明 0 件", then what the skipped and refused were
    // when the marks played a part: "（送信しなかったうち 配信停止 1 件、不達 1 件）（不達として記録 1 件）"
    QString text() const;
};

// The bulk run: sends the run's message to every recipient of the journal still "to send", in
// list order, through one SMTP session (reopened after the pace's messages per connection),
// writing the history record as soon as the server has accepted each message. It reads the
// run from the journal, so a run cut short continues through the same job.
//
// Each attempt ends by what the server said: refused for the recipient (the run goes on), a
// temporary failure (retried later in the run a few times, then left to send), a reply lost after
// the whole message went out (left in doubt, never sent again unasked), or a failure of the
// session (the run stops). A run also stops after several temporary failures in a row, and after
// a few refusals of the message in a row that look alike: then the message or the account is
// refused. A refusal about the address never stops the run. SendRules holds these decisions.
class BulkSendJob final : public Job
{
public:
    // The rules that decide by the server's replies (SendRules), as the run applies them.
    static constexpr int maxAttempts = SendRules::maxAttempts;
    static constexpr int temporaryInARow = SendRules::temporaryInARow;
    static constexpr int alikeRefusalsInARow = SendRules::alikeRefusalsInARow;
    static constexpr qint64 retryPauseMs = SendRules::retryPauseMs;

    // Continues the journal's run runId.
    BulkSendJob(MailTransport &transport, SendSetup setup, qint64 runId);
    // A new run: stored in the journal with its recipients' codes in order, then sent.
    BulkSendJob(MailTransport &transport, SendSetup setup, SendRunRecord newRun, QStringList codes);
    // A new run to every contact of a listing (all, a group, a team) in code order, as the store holds
    // them when the run starts: a list shown page by page has not read them all.
    BulkSendJob(MailTransport &transport, SendSetup setup, SendRunRecord newRun, ContactListing recipients);

    qint64 runId() const { return m_runId; } // 0 when a new run could not be stored

    JobResult run(JobContext &context) override;

    int sent() const { return m_sent; }
    int sentInRun() const { return m_counts.sent; } // also by earlier parts of the run
    const QList<SkippedRecipient> &skipped() const { return m_skipped; }
    const QList<RefusedRecipient> &refused() const { return m_refused; }
    // The journal's counts when the job ended (the whole run).
    const SendRunCounts &counts() const { return m_counts; }
    int remaining() const { return m_counts.waiting; } // "to send" or "failed" when the job ended
    bool transportFailed() const { return m_transportFailed; }
    // Another program holds the run: nothing was sent, the run is left as it was.
    bool claimedElsewhere() const { return m_claimedElsewhere; }
    // What the message box and the To box show after the run: the last recipient's.
    const QString &lastSalutation() const { return m_lastSalutation; }
    const QString &lastAddress() const { return m_lastAddress; }

private:
    JobResult finish(JobResult result, SendJournal &journal);

    MailTransport &m_transport;
    SendSetup m_setup;
    qint64 m_runId;
    std::optional<SendRunRecord> m_newRun;
    QStringList m_codes;
    std::optional<ContactListing> m_listing;
    int m_sent = 0;
    SendRunCounts m_counts;
    bool m_transportFailed = false;
    bool m_claimedElsewhere = false;
    QList<SkippedRecipient> m_skipped;
    QList<RefusedRecipient> m_refused;
    QString m_lastSalutation;
    QString m_lastAddress;
};

// One message of the one-contact mode or the test mail, with its history record when a contact
// is given.
class OneMailJob final : public Job
{
public:
    struct Contact
    {
        QString code;
        QString com1;
        QString tan1;
    };

    OneMailJob(MailTransport &transport, SendSetup setup, MailMessage message, std::optional<Contact> contact);

    JobResult run(JobContext &context) override;

    // The message was accepted but its record could not be written.
    bool recordFailed() const { return m_recordFailed; }

private:
    MailTransport &m_transport;
    SendSetup m_setup;
    MailMessage m_message;
    std::optional<Contact> m_contact;
    bool m_recordFailed = false;
};
