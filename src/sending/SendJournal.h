#pragma once

#include "AddressBookStore.h"
#include "Database.h"
#include "SendJournalRecords.h"

#include <QSqlQuery>

#include <functional>
#include <map>
#include <optional>
#include <vector>

// The send journal (SendRun, SendJournal) on either engine: each run of the send page and the state of
// each of its recipients, so that a run cut off (a crash, a power cut) goes on where it stopped, and two
// senders on one run never send to the same recipient.
class SendJournal
{
public:
    // claimToken: who this journal claims for; empty: this program (ProcessClaim::token()).
    explicit SendJournal(Database &database, const QString &claimToken = {});

    // A claim of another program older than this is given up: that program has stopped or hangs.
    static constexpr qint64 claimFreshSeconds = 600;
    enum class RunClaim
    {
        Claimed,   // this program holds the run
        Elsewhere, // another program holds it and is sending
        Closed,    // the run is closed or gone: nothing to send
        Failed     // the database did not answer (lastError())
    };
    // "この送信は、別のプログラムが送信中です。…"
    static QString elsewhereMessage();
    const QString &claimToken() const { return token; }

    QString lastError() const { return database.lastError(); }

    // Stores a new run with its recipients' codes in order, all "to send"; run.id is set.
    DataResult createSendRun(SendRunRecord &run, const QStringList &codes);
    // A new bulk run whose recipients are every contact of listing in code order, read by one statement
    // in the same transaction (not from the rows a view happened to read). rows: the recipients.
    DataResult createSendRunOf(SendRunRecord &run, const ContactListing &listing);
    std::optional<SendRunRecord> sendRun(qint64 id);
    // The newest run of this computer (host) and operating-system user not yet closed, if any. A run
    // kept before runs had a user belongs to every user of its computer.
    std::optional<SendRunRecord> unfinishedSendRun(const QString &host, const QString &user);
    DataResult closeSendRun(qint64 id);
    // Holds the run for this program unless another program holds it: one whose claim is fresh
    // (renewed with each recipient it takes) and that is not known to have ended.
    RunClaim claimRun(qint64 runId);
    // Claims the run and, in the same transaction, readies it to go on: the recipients in doubt
    // ("sending") go back to "to send" (resendInDoubt) or become "unknown", but only those nobody
    // else holds (claimed by this program, by one that has ended, or too long ago); "failed" go back
    // to "to send".
    RunClaim resumeRun(qint64 runId, bool resendInDoubt);
    // Gives the run up, if this program holds it.
    DataResult releaseRun(qint64 runId);
    // The first recipient still "to send", in list order.
    std::optional<SendJournalEntry> nextRecipientToSend(qint64 runId);
    // Takes the first recipient still "to send" for this sender: it is "sending" when returned, in one
    // statement, so two senders on one run never take the same one. nullopt: none left (or lastError()).
    std::optional<SendJournalEntry> claimNextRecipient(qint64 runId);
    std::vector<SendJournalEntry> recipientsInState(qint64 runId, const QString &state);
    int countRecipientsInState(qint64 runId, const QString &state);                           // -1 on failure
    int countRecipientsWithReason(qint64 runId, const QString &state, const QString &reason); // -1 on failure
    // Recipients of the run refused by the server whose contact now carries the 不達 mark; -1 on failure.
    int countRefusedNowUndeliverable(qint64 runId);
    DataResult setRecipientState(qint64 runId, int seq, const QString &state, const QString &reason = {});
    // Every recipient of the run in state from is put into state to.
    DataResult moveRecipients(qint64 runId, const QString &from, const QString &to, const QString &reason = {});
    // The history record of an accepted message and the recipient's "sent", in one transaction.
    // claimed: the next recipient is claimed as by claimNextRecipient in the same transaction, the next
    // message's mark sharing the commit of this one's record; left empty when none is left.
    DataResult recordSent(qint64 runId, int seq, const HistoryRecord &record,
                          std::optional<SendJournalEntry> *claimed = nullptr);

    // Recipients of runs other than exceptRun who got (or may have got: in doubt) a copy of the same
    // message: the same title (the stored message; ignored when empty), or the same subject and body
    // after its first line (the salutation, joined by "\n"). Runs still open count whenever they
    // started; closed ones when they started at or after since (a prefix of "yyyymmddhhnnss").
    // Contact code → the latest such run's start; nullopt on failure (lastError()).
    std::optional<std::map<QString, QString>> copiesInRuns(const QString &title, const QString &subject,
                                                           const QString &bodyAfterFirstLine, const QString &since,
                                                           qint64 exceptRun = 0);
    // Recipients of the run still to send (or failed) whose code is in reasons become "skipped" with
    // that reason, in one transaction; their count.
    DataResult skipRecipients(qint64 runId, const QHash<QString, QString> &reasons);

private:
    QString claimStatement() const;
    QString nowSeconds() const;
    // Inside a write transaction: takes the run for this program.
    RunClaim claimRunIn(QSqlQuery &query, qint64 runId, QString &detail);
    RunClaim inTransaction(qint64 runId, const std::function<bool(QSqlQuery &, QString &)> &then);
    // A claim that no longer keeps another program from a run or a recipient.
    bool claimGivenUp(const QString &holder, qint64 claimedAt, qint64 now) const;
    bool claimWith(qint64 runId, std::optional<SendJournalEntry> &claimed, QString &detail);
    // skipRecipients inside a transaction already begun; the count, or nullopt with detail.
    std::optional<int> skipWith(qint64 runId, const QHash<QString, QString> &reasons, QString &detail);
    // Stores a new run (run.id set), then its recipients through addRecipients (their count, or none on a
    // failure), in one transaction.
    DataResult storeSendRun(SendRunRecord &run,
                            const std::function<std::optional<int>(QSqlQuery &, qint64)> &addRecipients);

    Database &database;
    QString token;
};
