#include "BulkSendJob.h"

#include "AddressBookStore.h"
#include "Clock.h"
#include "HistoryStore.h"
#include "MailAddress.h"
#include "MailTransport.h"
#include "MimeWriter.h"
#include "RunCopy.h"
#include "SendJournal.h"
#include "SendRules.h"
#include "SendText.h"
#include "TextHelpers.h"

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

QString state(const char *name)
{
    return QString::fromLatin1(name);
}

} // namespace

QString SkippedRecipient::statusLine() const
{
    QString who = code;
    if (!company.isEmpty())
        who += u' ' + company;
    return u"送信しませんでした: "_s + who + u" — "_s + reason;
}

QString RefusedRecipient::statusLine() const
{
    QString who = code;
    if (!company.isEmpty())
        who += u' ' + company;
    if (!address.isEmpty())
        who += u" <"_s + address + u'>';
    return u"送れませんでした: "_s + who + u" — "_s + reason;
}

QString SendRunCounts::text() const
{
    QString line = u"送信済み %1 件、送れなかった %2 件、送信しなかった %3 件、不明 %4 件"_s.arg(sent)
                       .arg(refused)
                       .arg(skipped)
                       .arg(inDoubt);
    if (waiting > 0)
        line += u"、未送信 %1 件"_s.arg(waiting);
    QStringList marks;
    if (optedOut > 0)
        marks << u"配信停止 %1 件"_s.arg(optedOut);
    if (undeliverable > 0)
        marks << u"不達 %1 件"_s.arg(undeliverable);
    if (!marks.isEmpty())
        line += u"（送信しなかったうち "_s + marks.join(u"、"_s) + u"）"_s;
    if (markedUndeliverable > 0)
        line += u"（宛先が存在しないため不達として記録 %1 件）"_s.arg(markedUndeliverable);
    return line;
}

BulkSendJob::BulkSendJob(MailTransport &transport, SendSetup setup, qint64 runId)
    : m_transport(transport), m_setup(std::move(setup)), m_runId(runId)
{
}

BulkSendJob::BulkSendJob(MailTransport &transport, SendSetup setup, SendRunRecord newRun, QStringList codes)
    : m_transport(transport), m_setup(std::move(setup)), m_runId(0), m_newRun(std::move(newRun)),
      m_codes(std::move(codes))
{
}

BulkSendJob::BulkSendJob(MailTransport &transport, SendSetup setup, SendRunRecord newRun, ContactListing recipients)
    : m_transport(transport), m_setup(std::move(setup)), m_runId(0), m_newRun(std::move(newRun)),
      m_listing(std::move(recipients))
{
}

JobResult BulkSendJob::finish(JobResult result, SendJournal &journal)
{
    m_transport.closeSession();
    const auto count = [&](const char *name) {
        return std::max(0, journal.countRecipientsInState(m_runId, state(name)));
    };
    const int sending = count(SendJournalEntry::Sending);
    m_counts.sent = count(SendJournalEntry::Sent);
    m_counts.refused = count(SendJournalEntry::Refused);
    m_counts.skipped = count(SendJournalEntry::Skipped);
    m_counts.inDoubt = sending + count(SendJournalEntry::Unknown);
    m_counts.undecided = sending;
    m_counts.waiting = count(SendJournalEntry::ToSend) + count(SendJournalEntry::Failed);
    m_counts.optedOut =
        std::max(0, journal.countRecipientsWithReason(m_runId, state(SendJournalEntry::Skipped), optOutReason));
    m_counts.undeliverable =
        std::max(0, journal.countRecipientsWithReason(m_runId, state(SendJournalEntry::Skipped), undeliverableReason));
    m_counts.markedUndeliverable = std::max(0, journal.countRefusedNowUndeliverable(m_runId));
    // A run with nobody left to send and nobody in doubt is done with; one in doubt waits for the
    // user's answer, also in a later start.
    if (m_counts.waiting == 0 && sending == 0 && journal.lastError().isEmpty())
        journal.closeSendRun(m_runId);
    journal.releaseRun(m_runId);
    return result;
}

JobResult BulkSendJob::run(JobContext &context)
{
    Database data;
    const OpenResult opened = data.open(m_setup.data);
    if (!opened.ok)
        return JobResult::failed(opened.message);
    SendJournal journal(data, m_setup.claimToken);
    AddressBookStore book(data);
    if (m_newRun) {
        // Stored here rather than on the user-interface thread: thousands of rows take a while.
        const DataResult created =
            m_listing ? journal.createSendRunOf(*m_newRun, *m_listing) : journal.createSendRun(*m_newRun, m_codes);
        if (!created.ok)
            return JobResult::failed(created.message);
        m_runId = m_newRun->id;
        m_newRun.reset();
        m_codes.clear();
        m_listing.reset();
    }
    // One program at a time goes on with a run; another one holding it is sending it now.
    switch (journal.claimRun(m_runId)) {
    case SendJournal::RunClaim::Claimed:
        break;
    case SendJournal::RunClaim::Elsewhere:
        m_claimedElsewhere = true;
        return JobResult::failed(SendJournal::elsewhereMessage());
    case SendJournal::RunClaim::Closed:
        return finish(JobResult::done(), journal);
    case SendJournal::RunClaim::Failed:
        return JobResult::failed(u"送信の記録を読めないため、送信を始められませんでした。"_s + journal.lastError());
    }
    const std::optional<SendRunRecord> run = journal.sendRun(m_runId);
    if (!run)
        return JobResult::failed(u"送信の記録が見つかりません！"_s);
    const int total = std::max(0, journal.countRecipientsInState(m_runId, state(SendJournalEntry::ToSend)));
    const RunCopy copies(m_setup.server, m_setup.senderName, *run, m_setup.noPerson);

    m_transport.applySettings(m_setup.server);
    if (const MailResult session = m_transport.openSession(); !session.ok) {
        m_transportFailed = true;
        return finish(JobResult::failed(session.message), journal);
    }

    const auto stop = [&context] { return context.cancelled(); };
    const qint64 gap = m_setup.pace.gapMs();
    qint64 lastStart = -1;
    int inConnection = 0;
    int handled = 0;
    SendRules rules;
    const auto report = [&](const QString &line) {
        context.progress(handled, total,
                         u"%1（送信済み %2 件、残り %3 件）"_s.arg(line).arg(m_sent).arg(std::max(0, total - handled)));
    };
    const auto setState = [&](int seq, const char *name, const QString &reason = {}) {
        return journal.setRecipientState(m_runId, seq, state(name), reason);
    };
    // The next recipient, already claimed ("sending") in the commit of the last one's record.
    std::optional<SendJournalEntry> marked;
    // A claimed recipient not handed over goes back to "to send".
    const auto cancelled = [&](const std::optional<SendJournalEntry> &claimed) {
        if (claimed)
            setState(claimed->seq, SendJournalEntry::ToSend);
        return finish(JobResult::cancelled(), journal);
    };
    while (true) {
        if (context.cancelled())
            return cancelled(marked);
        std::optional<SendJournalEntry> entry;
        // Claimed recipients are "sending" already; a retry is marked just before its hand-over.
        bool claimed = true;
        if (marked) {
            entry = std::exchange(marked, std::nullopt);
        } else if ((entry = rules.takeDueRetry(Clock::steadyMs()))) {
            claimed = false;
        } else {
            entry = journal.claimNextRecipient(m_runId);
            if (!entry && !journal.lastError().isEmpty())
                return finish(JobResult::failed(journal.lastError()), journal);
            if (!entry) {
                if (!rules.retriesWaiting())
                    break;
                // Only retries are left: wait for the first of them.
                if (!Clock::wait(rules.nextRetryMs() - Clock::steadyMs(), stop))
                    return finish(JobResult::cancelled(), journal);
                continue;
            }
        }
        const std::optional<ContactRecord> contact = book.contactByCode(entry->code);
        if (!contact && !journal.lastError().isEmpty())
            return finish(JobResult::failed(journal.lastError()), journal);
        QString reason;
        if (!contact)
            reason = u"連絡先が見つかりません"_s;
        else if (contact->optOut)
            reason = optOutReason;
        else if (contact->undeliverable && !m_setup.includeUndeliverable)
            reason = undeliverableReason;
        else if (contact->mail.isEmpty())
            reason = u"アドレスがありません"_s;
        else if (!isValidMailAddress(contact->mail))
            reason = u"アドレスが不正です"_s;
        if (!reason.isEmpty()) {
            m_skipped.append({entry->code, contact ? trimFullWidthBlanks(contact->com1) : QString(), reason});
            if (const DataResult stored = setState(entry->seq, SendJournalEntry::Skipped, reason); !stored.ok)
                return finish(JobResult::failed(stored.message), journal);
            ++handled;
            continue;
        }

        MailMessage message = copies.messageFor(*contact);
        // Each copy's own Message-ID goes into its history record, for returned mail to name it.
        message.messageId = MimeWriter::newMessageId(message.senderEmail);

        const int perConnection = m_setup.pace.perConnection;
        if (perConnection > 0 && inConnection >= perConnection) {
            m_transport.closeSession();
            inConnection = 0;
        }
        if (gap > 0 && lastStart >= 0 && !Clock::wait(gap - (Clock::steadyMs() - lastStart), stop))
            return cancelled(claimed ? entry : std::nullopt);

        // Marked before the hand-over: a recipient left "sending" may have the message, and is never
        // sent again without the user's answer.
        if (!claimed) {
            if (const DataResult mark = setState(entry->seq, SendJournalEntry::Sending); !mark.ok)
                return finish(JobResult::failed(mark.message), journal);
        }
        lastStart = Clock::steadyMs();
        const MailResult result = m_transport.sendInSession(message);
        const QString who = entry->code + u' ' + trimFullWidthBlanks(contact->com1);
        if (result.ok) {
            ++inConnection;
            rules.afterSent();
            HistoryRecord record = SendText::historyRecord(Clock::now(), entry->code, contact->com1, contact->tan1,
                                                           message.subject, message.body);
            record.messageId = message.messageId;
            // Without a pace or a retry due, the next recipient goes out at once: its claim can share this
            // record's commit.
            const bool claimNext = gap == 0 && !rules.retriesWaiting();
            if (const DataResult written =
                    journal.recordSent(m_runId, entry->seq, record, claimNext ? &marked : nullptr);
                !written.ok) {
                // Sent, but unrecorded: the recipient stays "sending" and is offered as unknown.
                return finish(
                    JobResult::failed(
                        u"%1 に送信しましたが、送信履歴を保存できなかったため、送信を中止しました。\n%2"_s.arg(
                            who, written.message)),
                    journal);
            }
            ++m_sent;
            ++handled;
            m_lastSalutation = copies.salutationFor(*contact);
            m_lastAddress = contact->mail;
            report(u"送信しました: "_s + who);
            continue;
        }

        inConnection = 0;
        m_transport.closeSession(); // the next message starts on a clean connection
        const SendRules::Outcome outcome = rules.afterFailure(*entry, result, Clock::steadyMs());
        DataResult stored;
        switch (outcome.next) {
        case SendRules::Next::Refused:
            stored = setState(entry->seq, SendJournalEntry::Refused, result.message);
            if (!stored.ok)
                return finish(JobResult::failed(stored.message), journal);
            m_refused.append({entry->code, trimFullWidthBlanks(contact->com1), contact->mail, result.message});
            ++handled;
            // The address itself is refused for good: the contact is marked 不達 (a mark it had already is
            // renewed with this reply).
            if (outcome.markUndeliverable)
                book.markUndeliverable(entry->code, result.reply, Clock::now().date());
            report(u"送れませんでした: "_s + who);
            continue;
        case SendRules::Next::RetryLater:
        case SendRules::Next::LeaveToSend:
            stored = setState(entry->seq, SendJournalEntry::Failed, result.message);
            if (!stored.ok)
                return finish(JobResult::failed(stored.message), journal);
            if (outcome.next == SendRules::Next::RetryLater) {
                report(u"後でもう一度送信します: "_s + who);
            } else {
                ++handled;
                report(u"送信できませんでした（未送信）: "_s + who);
            }
            continue;
        case SendRules::Next::InDoubt:
            // Left "sending": asked about before any resend.
            setState(entry->seq, SendJournalEntry::Sending, result.message);
            ++handled;
            report(u"送信したか不明です: "_s + who);
            continue;
        case SendRules::Next::StopAlike:
            // The message or the account is refused, not these addresses: they stay to send. None of
            // them was marked 不達: a refusal about the address never counts as alike.
            for (const int seq : std::as_const(outcome.putBack))
                setState(seq, SendJournalEntry::Failed, result.message);
            m_refused.remove(m_refused.size() - (outcome.putBack.size() - 1), outcome.putBack.size() - 1);
            m_transportFailed = true;
            return finish(JobResult::failed(SendRules::stopText(outcome, result)), journal);
        case SendRules::Next::StopTemporary:
            setState(entry->seq, SendJournalEntry::Failed, result.message);
            m_transportFailed = true;
            return finish(JobResult::failed(SendRules::stopText(outcome, result)), journal);
        case SendRules::Next::StopSession:
            break;
        }
        setState(entry->seq, SendJournalEntry::Failed, result.message);
        m_transportFailed = true;
        return finish(
            JobResult::failed(u"%1 への送信で問題が起きたため、送信を中止しました。\n%2"_s.arg(who, result.message)),
            journal);
    }
    return finish(JobResult::done(), journal);
}

OneMailJob::OneMailJob(MailTransport &transport, SendSetup setup, MailMessage message, std::optional<Contact> contact)
    : m_transport(transport), m_setup(std::move(setup)), m_message(std::move(message)), m_contact(std::move(contact))
{
}

JobResult OneMailJob::run(JobContext &)
{
    m_message.messageId = MimeWriter::newMessageId(m_message.senderEmail);
    m_transport.applySettings(m_setup.server);
    const MailResult result = SendText::sendOneMail(m_transport, m_message);
    if (!result.ok)
        return JobResult::failed(result.message);
    if (!m_contact)
        return JobResult::done();
    Database data;
    const OpenResult opened = data.open(m_setup.data);
    HistoryRecord record = SendText::historyRecord(Clock::now(), m_contact->code, m_contact->com1, m_contact->tan1,
                                                   m_message.subject, m_message.body);
    record.messageId = m_message.messageId;
    DataResult written = opened.ok ? HistoryStore(data).insertHistory(record) : DataResult::failure(opened.message);
    if (!written.ok) {
        m_recordFailed = true;
        return JobResult::failed(written.message);
    }
    return JobResult::done();
}
