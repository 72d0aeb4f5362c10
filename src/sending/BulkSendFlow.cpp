/*
 * Runs a bulk send from the user's side. Each job goes through the job runner; afterRun then reads
 * the job's counts and the send journal to choose the closing message. offerRest asks whether to
 * send the rest, keep it for later or abandon it. A yes returns the run id, and run() loops by
 * building a new BulkSendJob on that id. Claims through SendJournal decide whether this program
 * may act on a run. m_running keeps sendPending and offerUnfinishedRun from starting a run inside
 * another. Database read errors surface as ActionError.
 */
#include "BulkSendFlow.h"
#include "SendJournal.h"

#include "ActionError.h"
#include "Desktop.h"
#include "Dialogs.h"
#include "JobRunner.h"
#include "SendConfirmation.h"
#include "SendRepeats.h"
#include "StatusList.h"

#include <QListWidget>
#include <QScopeGuard>
#include <QSysInfo>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

const QString runTitle = u"メール送信"_s;

QString stateName(const char *name)
{
    return QString::fromLatin1(name);
}

// "送信したか不明です: 000003 会社名", with what the server last said when the job kept it.
QString inDoubtLine(Database &data, const SendJournalEntry &entry)
{
    QString line = u"送信したか不明です: "_s + SendConfirmation::who(data, entry.code);
    if (!entry.reason.isEmpty())
        line += u" — "_s + entry.reason;
    return line;
}

} // namespace

BulkSendFlow::BulkSendFlow(const AppContext &context, QListWidget *status, Hooks hooks)
    : m_context(context), m_status(status), m_hooks(std::move(hooks))
{
}

void BulkSendFlow::throwOnReadError()
{
    // Any non-empty last error of the database is thrown. Callers therefore check right after
    // their journal reads.
    if (m_context.data && !m_context.data->lastError().isEmpty())
        throw ActionError(m_context.data->lastError());
}

void BulkSendFlow::send(const SendRunRecord &run, const QStringList &codes, RunKind kind)
{
    this->run(std::make_unique<BulkSendJob>(*m_context.mail, m_hooks.setup(), run, codes), kind);
}

void BulkSendFlow::send(const SendRunRecord &run, const ContactListing &listing, RunKind kind)
{
    this->run(std::make_unique<BulkSendJob>(*m_context.mail, m_hooks.setup(), run, listing), kind);
}

// One loop for a run and each "残りを送信" that follows, until the user declines or nothing is left.
void BulkSendFlow::run(std::unique_ptr<BulkSendJob> job, RunKind kind)
{
    // The status list lets events through; the offer of an unfinished run must not start inside this one.
    m_running = true;
    // The run's journal holds the message; the salutation it leaves in the body is the run's, not an edit.
    const auto done = qScopeGuard([this] {
        // The guard clears the flag and settles on every exit, including an exception thrown by
        // the runner or a dialog.
        m_running = false;
        m_hooks.settle();
    });
    m_hooks.settle();
    while (job) {
        const JobResult result = m_context.runner->run(*job, runTitle);
        // afterRun returns the run id to continue, or 0 to stop. The finished job is released
        // before a new one is built on the same id.
        const qint64 next = afterRun(*job, result, kind);
        job.reset();
        if (next != 0)
            job = std::make_unique<BulkSendJob>(*m_context.mail, m_hooks.setup(), next);
    }
}

qint64 BulkSendFlow::afterRun(const BulkSendJob &job, const JobResult &result, RunKind kind)
{
    // Busy: the runner was occupied, so the user only gets the runner's message and the loop ends.
    if (result.status == JobResult::Status::Busy) {
        m_context.dialogs->notice(result.message);
        return 0;
    }
    // The run is held by another program, so its message is shown as a notice, not as an error.
    if (job.claimedElsewhere()) {
        addStatusLine(m_status, u"別のプログラムが送信中です"_s);
        m_context.dialogs->notice(result.message);
        return 0;
    }
    if (job.runId() == 0) { // not even stored
        m_context.dialogs->errorBox(result.message);
        return 0;
    }
    const qint64 runId = job.runId();
    // Skipped and refused recipients go to the status list before any dialog appears.
    for (const SkippedRecipient &skipped : job.skipped())
        addStatusLine(m_status, skipped.statusLine());
    for (const RefusedRecipient &refused : job.refused())
        addStatusLine(m_status, refused.statusLine());
    const SendRunCounts &counts = job.counts();
    switch (result.status) {
    case JobResult::Status::Done:
        // Only with nothing waiting and nothing undecided is the run finished here. Otherwise
        // offerRest decides.
        if (counts.waiting == 0 && counts.undecided == 0) {
            if (counts.allSent()) {
                // A continuous run reports its counts; a run on selected addresses shows a short
                // notice.
                m_context.dialogs->notice(kind == RunKind::Continuous ? u"全てを送信しました！\n"_s + counts.text()
                                                                      : u"選択されたアドレスに送信しました！"_s);
            } else if (onlyLeftOutByChoice(runId, counts)) {
                // Passed over for their marks or as repeats: nothing failed.
                m_context.dialogs->notice(u"送信が終わりました。配信停止などのため送信しなかった宛先があります。"
                                          "状況欄で確認してください。\n"_s +
                                          counts.text());
            } else {
                m_context.dialogs->notice(
                    u"送信が終わりましたが、送信できなかった宛先があります。状況欄で確認してください。\n"_s +
                    counts.text());
            }
            addStatusLine(m_status, u"送信を終了しました"_s);
            return 0;
        }
        // The run id is returned only when the user chooses to send the rest.
        return offerRest(runId, u"送信が終わりましたが、送信できなかった宛先があります。\n"_s) ? runId : 0;
    case JobResult::Status::Cancelled:
        return offerRest(runId, u"送信を中止しました。\n"_s) ? runId : 0;
    default:
        // Only the message's first line goes to the status list. The full message and the counts
        // go to the error box, and the rest is still offered.
        addStatusLine(m_status, u"中止: "_s + result.message.section(u'\n', 0, 0));
        m_context.dialogs->errorBox(result.message + u"\n"_s + counts.text());
        return offerRest(runId, QString()) ? runId : 0;
    }
}

bool BulkSendFlow::onlyLeftOutByChoice(qint64 runId, const SendRunCounts &counts)
{
    // Any refused, in-doubt or waiting recipient means something did not go out by choice.
    if (counts.refused > 0 || counts.inDoubt > 0 || counts.waiting > 0)
        return false;
    SendJournal journal(*m_context.data);
    const QString skipped = stateName(SendJournalEntry::Skipped);
    // std::max keeps a negative count from lowering the total.
    const int repeats =
        std::max(0, journal.countRecipientsWithReason(runId, skipped, RepeatedCopies::alreadySentReason)) +
        std::max(0, journal.countRecipientsWithReason(runId, skipped, RepeatedCopies::sameAddressReason));
    // Example: 5 skipped = 2 opted out + 1 undeliverable + 2 repeats gives true. A skip for any
    // other reason makes the sides differ and gives false.
    return counts.skipped == counts.optedOut + counts.undeliverable + repeats;
}

bool BulkSendFlow::offerRest(qint64 runId, const QString &lead, bool atStart)
{
    Database &data = *m_context.data;
    // Held while the user answers: a second program on the same run is told so, not asked.
    if (!heldHere(SendJournal(data).claimRun(runId)))
        return false;
    const std::vector<SendJournalEntry> unknown =
        SendJournal(data).recipientsInState(runId, stateName(SendJournalEntry::Sending));
    throwOnReadError();
    const auto count = [&](const char *name) {
        return std::max(0, SendJournal(data).countRecipientsInState(runId, stateName(name)));
    };
    // Failed recipients count as waiting because a resume sends them again.
    const int waiting = count(SendJournalEntry::ToSend) + count(SendJournalEntry::Failed);
    const int sent = count(SendJournalEntry::Sent);
    // Failed is used only to tell whether anything was tried in this run.
    const int failed = count(SendJournalEntry::Failed) + count(SendJournalEntry::Refused);
    throwOnReadError();
    // Nothing left, or (in this start) nothing sent or tried yet: pressing "送信　" again starts afresh.
    if ((waiting == 0 && unknown.empty()) || (!atStart && sent == 0 && failed == 0 && unknown.empty())) {
        SendJournal(data).closeSendRun(runId);
        return false;
    }
    listLeft(runId);
    for (const SendJournalEntry &entry : unknown)
        addStatusLine(m_status, inDoubtLine(data, entry));
    QString text = lead + u"送信済み %1 件、未送信 %2 件"_s.arg(sent).arg(waiting);
    if (!unknown.empty())
        text += u"、送信したか不明 %1 件"_s.arg(unknown.size());
    text += u"。\n残りを送信しますか？\n「後で」を選ぶと、この送信は残しておき、次に起動したときや"
            "「メール送信」ページの「残りを送信」で続きを送信できます。"_s;
    const QStringList buttons{u"はい"_s, u"後で"_s, u"送信を打ち切る"_s};
    // Choice 0 resumes the run. Choice 2 abandons only after confirmation. "後で", or declining to
    // abandon, falls through and keeps the run for later.
    switch (m_context.dialogs->choose(text, buttons, 1, 1)) {
    case 0:
        return readyRest(runId, unknown);
    case 2:
        if (abandon(runId, waiting, int(unknown.size())))
            return false;
        break;
    default:
        break;
    }
    addStatusLine(m_status,
                  u"残りは後で送信します（未送信 %1 件）。「残りを送信」で続きを送信できます。"_s.arg(waiting));
    // Kept for later, by this program or another: not held while nobody sends it.
    SendJournal(data).releaseRun(runId);
    return false;
}

void BulkSendFlow::listLeft(qint64 runId)
{
    Database &data = *m_context.data;
    SendJournal journal(data);
    // Failed recipients are listed before those not yet sent.
    for (const char *state : {SendJournalEntry::Failed, SendJournalEntry::ToSend}) {
        const std::vector<SendJournalEntry> left = journal.recipientsInState(runId, stateName(state));
        throwOnReadError();
        for (const SendJournalEntry &entry : left) {
            const QString reason = entry.reason.isEmpty() ? u"まだ送信していません"_s : entry.reason;
            m_status->addItem(u"未送信: "_s + SendConfirmation::who(data, entry.code) + u" — "_s + reason);
        }
    }
    // Scrolling happens only when the list holds at least one item.
    if (m_status->count() > 0)
        m_status->scrollToBottom();
}

bool BulkSendFlow::readyRest(qint64 runId, const std::vector<SendJournalEntry> &unknown)
{
    Database &data = *m_context.data;
    bool again = true;
    if (!unknown.empty()) {
        // The safe default answers no, and a no leaves the in-doubt recipients unsent.
        again = m_context.dialogs->askYesNo(
            u"送信中に接続が切れたか終了したため、届いたか分からない宛先が %1 件あります（状況欄の一覧）。"
            "これらの宛先にも送信しますか？\n「いいえ」を選ぶと、これらの宛先には送信しません。"_s.arg(unknown.size()),
            Dialogs::Default::Safe);
    }
    // The run is claimed again with the answer: a recipient another program has taken meanwhile stays its own.
    // Failed ones (not accepted) go back to send; refused ones stay refused.
    if (!heldHere(SendJournal(data).resumeRun(runId, again)))
        return false;
    // Another send may have reached some of them while this run waited.
    const std::optional<QStringList> skipped = SendRepeats::skipSentElsewhere(data, runId);
    // No list means the database call failed, so its last error is thrown.
    if (!skipped)
        throw ActionError(data.lastError());
    for (const QString &line : *skipped)
        addStatusLine(m_status, line);
    return true;
}

bool BulkSendFlow::abandon(qint64 runId, int waiting, int inDoubt)
{
    QString text = u"送信を打ち切ると、"_s;
    if (waiting > 0)
        text += u"未送信の %1 件の宛先にはこのメールが届きません。"_s.arg(waiting);
    if (inDoubt > 0)
        text +=
            u"届いたか分からない %1 件の宛先%2送信しません。"_s.arg(inDoubt).arg(waiting > 0 ? u"にも"_s : u"には"_s);
    text += u"\n送信を打ち切りますか？"_s;
    if (!m_context.dialogs->askYesNo(text, Dialogs::Default::Safe))
        return false;
    // A failed close is thrown, so the run is never reported as abandoned while still open.
    if (const DataResult closed = SendJournal(*m_context.data).closeSendRun(runId); !closed.ok)
        throw ActionError(closed.message);
    addStatusLine(m_status, u"送信を打ち切りました（未送信 %1 件には送信しません）"_s.arg(waiting));
    return true;
}

std::optional<BulkSendFlow::PendingRun> BulkSendFlow::pendingRun()
{
    if (!m_context.data || !m_context.data->isOpen())
        return std::nullopt;
    SendJournal journal(*m_context.data);
    const std::optional<SendRunRecord> open =
        journal.unfinishedSendRun(QSysInfo::machineHostName(), Desktop::userName());
    throwOnReadError();
    if (!open)
        return std::nullopt;
    int left = 0;
    // Sending is counted too, so a run whose only remaining recipients are in doubt is still
    // pending.
    for (const char *state : {SendJournalEntry::ToSend, SendJournalEntry::Failed, SendJournalEntry::Sending})
        left += std::max(0, journal.countRecipientsInState(open->id, stateName(state)));
    throwOnReadError();
    if (left == 0)
        return std::nullopt;
    return PendingRun{open->id, open->subject, left};
}

void BulkSendFlow::sendPending()
{
    // Nothing starts while a run is under way here or the runner is busy.
    if (m_running || !m_context.runner || m_context.runner->isBusy())
        return;
    const std::optional<PendingRun> pending = pendingRun();
    if (!pending)
        return;
    const std::vector<SendJournalEntry> unknown =
        SendJournal(*m_context.data).recipientsInState(pending->id, stateName(SendJournalEntry::Sending));
    throwOnReadError();
    for (const SendJournalEntry &entry : unknown)
        addStatusLine(m_status, inDoubtLine(*m_context.data, entry));
    readyRest(pending->id, unknown);
    run(std::make_unique<BulkSendJob>(*m_context.mail, m_hooks.setup(), pending->id), RunKind::Continuous);
}

void BulkSendFlow::abandonPending()
{
    if (m_running)
        return;
    const std::optional<PendingRun> pending = pendingRun();
    if (!pending)
        return;
    SendJournal journal(*m_context.data);
    // left counted ToSend, Failed and Sending, so removing the in-doubt ones leaves the waiting
    // count. For example, 7 left with 2 in doubt gives 5 waiting.
    const int inDoubt = std::max(0, journal.countRecipientsInState(pending->id, stateName(SendJournalEntry::Sending)));
    throwOnReadError();
    abandon(pending->id, pending->left - inDoubt, inDoubt);
}

bool BulkSendFlow::heldHere(SendJournal::RunClaim claim)
{
    switch (claim) {
    case SendJournal::RunClaim::Claimed:
        return true;
    case SendJournal::RunClaim::Elsewhere:
        addStatusLine(m_status, u"別のプログラムが送信中です"_s);
        m_context.dialogs->notice(SendJournal::elsewhereMessage());
        return false;
    case SendJournal::RunClaim::Closed:
        // A closed run is dropped without a message.
        return false;
    case SendJournal::RunClaim::Failed:
        break;
    }
    // Only a failed claim reaches this point; it is reported with the database's last error.
    throw ActionError(u"送信の記録を読めませんでした。"_s + m_context.data->lastError());
}

void BulkSendFlow::offerUnfinishedRun()
{
    // A run under way is not unfinished; another computer's or user's runs are theirs to continue.
    if (m_running || !m_context.data || !m_context.data->isOpen() || !m_context.runner || m_context.runner->isBusy())
        return;
    const std::optional<SendRunRecord> unfinished =
        SendJournal(*m_context.data).unfinishedSendRun(QSysInfo::machineHostName(), Desktop::userName());
    throwOnReadError();
    if (!unfinished)
        return;
    // atStart is true here, so a run from which nothing was sent yet is still offered rather than
    // closed.
    if (offerRest(unfinished->id, u"前回の送信（件名「%1」）は途中で終わっています。\n"_s.arg(unfinished->subject),
                  true))
        run(std::make_unique<BulkSendJob>(*m_context.mail, m_hooks.setup(), unfinished->id), RunKind::Continuous);
}
