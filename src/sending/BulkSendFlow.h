#pragma once

#include "AppContext.h"
#include "BulkSendJob.h"
#include "SendJournal.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QListWidget;

// A run to many recipients as the user follows it: the job off the user-interface thread, how it
// ended in the status list and the boxes, and "残りを送信" (also for a run an earlier start left
// unfinished), again and again until nothing is left or the user puts it off ("後で": the run stays
// open for later) or ends it ("送信を打ち切る", confirmed: the only way a run with recipients left closes).
class BulkSendFlow
{
public:
    enum class RunKind
    {
        Continuous,
        Selection
    };
    struct Hooks
    {
        // The server, sender and pace as set now, for each run.
        std::function<SendSetup()> setup;
        // The message as it stands is the run's, not an edit to save. The page keeps the message as
        // composed: no recipient's salutation or address is left in it after a run.
        std::function<void()> settle;
    };

    BulkSendFlow(const AppContext &context, QListWidget *status, Hooks hooks);

    void send(const SendRunRecord &run, const QStringList &codes, RunKind kind);
    void send(const SendRunRecord &run, const ContactListing &listing, RunKind kind);
    // A run that an earlier start of the program left unfinished, on this computer for this user.
    void offerUnfinishedRun();
    // The run left open on this computer for this user, with how many of its recipients are left (to
    // send or in doubt); nullopt when none.
    struct PendingRun
    {
        qint64 id = 0;
        QString subject;
        int left = 0;
    };
    std::optional<PendingRun> pendingRun();
    // "残りを送信" of the send page: the open run goes on (after the question about recipients in doubt).
    void sendPending();
    // "打ち切る" of the send page: after a confirmation naming who will not get it, the open run is closed.
    void abandonPending();
    // A run and its "残りを送信" loop are under way.
    bool running() const { return m_running; }

private:
    void throwOnReadError();
    void run(std::unique_ptr<BulkSendJob> job, RunKind kind);
    // Shows how the run ended; the run to continue when the user chose "残りを送信", else 0.
    qint64 afterRun(const BulkSendJob &job, const JobResult &result, RunKind kind);
    // Offers "残りを送信" and asks about recipients in doubt; true when the run is to continue.
    bool offerRest(qint64 runId, const QString &lead, bool atStart = false);
    // True when this program holds the run; else says why not (another program sends it).
    bool heldHere(SendJournal::RunClaim claim);
    // Only recipients passed over for their marks or as repeats were not sent: nothing failed.
    bool onlyLeftOutByChoice(qint64 runId, const SendRunCounts &counts);
    // Names in the status list each recipient left to send, with the reason.
    void listLeft(qint64 runId);
    // Readies an open run to go on: the question about recipients in doubt, the failed ones to send
    // again, those another send reached meanwhile skipped; false when another program holds the run.
    bool readyRest(qint64 runId, const std::vector<SendJournalEntry> &unknown);
    // "送信を打ち切る": asks once more, naming the count; true when the run was closed.
    bool abandon(qint64 runId, int waiting, int inDoubt);

    AppContext m_context;
    QListWidget *m_status;
    Hooks m_hooks;
    bool m_running = false;
};
