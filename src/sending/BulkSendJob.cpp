#include "BulkSendJob.h"

#include "AddressBookStore.h"
#include "Clock.h"
#include "HistoryStore.h"
#include "MailAddress.h"
#include "MailTransport.h"
#include "MailboxRefusal.h"
#include "MimeWriter.h"
#include "SendJournal.h"
#include "SendText.h"
#include "TextHelpers.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <deque>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

QString state(const char *name)
{
    return QString::fromLatin1(name);
}

// What makes refusals "alike": the reply without the addresses in it. A refusal about the address
// itself (enhanced status x.1.x) is the recipient's own and never counts.
QString refusalKey(const QString &reply)
{
    static const QRegularExpression enhanced(u"^\\d{3}[ -]\\d\\.(\\d{1,3})\\.\\d{1,3}\\b"_s);
    if (const QRegularExpressionMatch match = enhanced.match(reply); match.hasMatch() && match.captured(1) == u"1"_s)
        return {};
    static const QRegularExpression address(u"<[^>]*>|\\S+@\\S+"_s);
    return QString(reply).remove(address).simplified();
}

struct Retry
{
    SendJournalEntry entry;
    int attempts = 0;
    qint64 dueMs = 0;
};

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
    const QStringList body = SendText::bodyLines(run->body);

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
    std::deque<Retry> retries; // by due time
    QHash<int, int> attempts;  // by Seq
    int temporaryRow = 0;
    QString alikeKey;
    QList<int> alikeRow; // Seqs of the refusals in a row that look alike
    QHash<int, QString> markedHere; // Seq → code of the contacts this job marked 不達
    const auto report = [&](const QString &line) {
        context.progress(handled, total,
                         u"%1（送信済み %2 件、残り %3 件）"_s.arg(line).arg(m_sent).arg(std::max(0, total - handled)));
    };
    // The next recipient, already claimed ("sending") in the commit of the last one's record.
    std::optional<SendJournalEntry> marked;
    // A claimed recipient not handed over goes back to "to send".
    const auto cancelled = [&](const std::optional<SendJournalEntry> &claimed) {
        if (claimed)
            journal.setRecipientState(m_runId, claimed->seq, state(SendJournalEntry::ToSend));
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
        } else if (!retries.empty() && retries.front().dueMs <= Clock::steadyMs()) {
            entry = retries.front().entry;
            retries.pop_front();
            claimed = false;
        } else {
            entry = journal.claimNextRecipient(m_runId);
            if (!entry && !journal.lastError().isEmpty())
                return finish(JobResult::failed(journal.lastError()), journal);
            if (!entry) {
                if (retries.empty())
                    break;
                // Only retries are left: wait for the first of them.
                if (!Clock::wait(retries.front().dueMs - Clock::steadyMs(), stop))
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
            if (const DataResult stored =
                    journal.setRecipientState(m_runId, entry->seq, state(SendJournalEntry::Skipped), reason);
                !stored.ok)
                return finish(JobResult::failed(stored.message), journal);
            ++handled;
            continue;
        }

        const QString salutation = SendText::bulkSalutation(contact->com1, contact->tan1);
        const QStringList lines = SendText::withFirstLine(body, salutation);
        MailMessage message = SendText::composeMessage(m_setup.server, m_setup.senderName, contact->mail, run->cc,
                                                       run->bcc, run->subject, lines, run->attachments);
        // Each copy's own Message-ID goes into its history record, for returned mail to name it.
        message.messageId = MimeWriter::newMessageId(message.senderEmail);
        message.listUnsubscribe = run->listUnsubscribe;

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
            if (const DataResult mark =
                    journal.setRecipientState(m_runId, entry->seq, state(SendJournalEntry::Sending));
                !mark.ok)
                return finish(JobResult::failed(mark.message), journal);
        }
        lastStart = Clock::steadyMs();
        const MailResult result = m_transport.sendInSession(message);
        const QString who = entry->code + u' ' + trimFullWidthBlanks(contact->com1);
        if (result.ok) {
            ++inConnection;
            temporaryRow = 0;
            alikeRow.clear();
            HistoryRecord record =
                SendText::historyRecord(Clock::now(), entry->code, contact->com1, contact->tan1, run->subject, lines);
            record.messageId = message.messageId;
            // Without a pace or a retry due, the next recipient goes out at once: its claim can share this
            // record's commit.
            const bool claimNext = gap == 0 && retries.empty();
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
            m_lastSalutation = salutation;
            m_lastAddress = contact->mail;
            report(u"送信しました: "_s + who);
            continue;
        }

        inConnection = 0;
        m_transport.closeSession(); // the next message starts on a clean connection
        switch (result.kind) {
        case MailResult::Failure::Refused: {
            temporaryRow = 0;
            if (const DataResult stored =
                    journal.setRecipientState(m_runId, entry->seq, state(SendJournalEntry::Refused), result.message);
                !stored.ok)
                return finish(JobResult::failed(stored.message), journal);
            m_refused.append({entry->code, trimFullWidthBlanks(contact->com1), contact->mail, result.message});
            ++handled;
            // The address itself is refused for good: the contact is marked 不達 (a mark it had already is
            // renewed with this reply).
            if (refusesMailbox(result) && book.markUndeliverable(entry->code, result.reply, Clock::now().date()) &&
                !contact->undeliverable)
                markedHere.insert(entry->seq, entry->code);
            const QString key = refusalKey(result.reply);
            if (key.isEmpty() || key != alikeKey)
                alikeRow.clear();
            alikeKey = key;
            if (!key.isEmpty())
                alikeRow << entry->seq;
            if (alikeRow.size() >= alikeRefusalsInARow) {
                // The message or the account is refused, not these addresses: they stay to send.
                for (const int seq : std::as_const(alikeRow)) {
                    journal.setRecipientState(m_runId, seq, state(SendJournalEntry::Failed), result.message);
                    if (markedHere.contains(seq))
                        book.clearUndeliverable(markedHere.value(seq));
                }
                m_refused.remove(m_refused.size() - alikeRow.size(), alikeRow.size());
                m_transportFailed = true;
                return finish(
                    JobResult::failed(u"SMTPサーバーが %1 件続けて同じ理由でメールを拒否したため、送信を中止しました。"
                                      "宛先ではなく、メールの内容か送信者のアカウントが拒否されています。"
                                      "内容と設定を確認してください。\n%2"_s.arg(alikeRow.size())
                                          .arg(result.message)),
                    journal);
            }
            report(u"送れませんでした: "_s + who);
            continue;
        }
        case MailResult::Failure::Temporary: {
            alikeRow.clear();
            const int tries = ++attempts[entry->seq];
            if (const DataResult stored =
                    journal.setRecipientState(m_runId, entry->seq, state(SendJournalEntry::Failed), result.message);
                !stored.ok)
                return finish(JobResult::failed(stored.message), journal);
            if (++temporaryRow >= temporaryInARow) {
                m_transportFailed = true;
                return finish(JobResult::failed(
                                  u"SMTPサーバーが %1 回続けて一時的にメールを受け付けなかったため、"
                                  "送信を中止しました。しばらくしてから残りを送信してください。\n%2"_s.arg(temporaryRow)
                                      .arg(result.message)),
                              journal);
            }
            if (tries < maxAttempts) {
                const Retry retry{*entry, tries, Clock::steadyMs() + retryPauseMs * tries};
                retries.insert(std::upper_bound(retries.begin(), retries.end(), retry,
                                                [](const Retry &a, const Retry &b) { return a.dueMs < b.dueMs; }),
                               retry);
                report(u"後でもう一度送信します: "_s + who);
            } else {
                ++handled;
                report(u"送信できませんでした（未送信）: "_s + who);
            }
            continue;
        }
        case MailResult::Failure::InDoubt:
            // Left "sending": asked about before any resend.
            temporaryRow = 0;
            alikeRow.clear();
            journal.setRecipientState(m_runId, entry->seq, state(SendJournalEntry::Sending), result.message);
            ++handled;
            report(u"送信したか不明です: "_s + who);
            continue;
        case MailResult::Failure::None:
        case MailResult::Failure::Stop:
            break;
        }
        journal.setRecipientState(m_runId, entry->seq, state(SendJournalEntry::Failed), result.message);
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
