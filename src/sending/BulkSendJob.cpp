#include "BulkSendJob.h"

#include "Clock.h"
#include "MailAddress.h"
#include "MailTransport.h"
#include "SendText.h"
#include "TextHelpers.h"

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

BulkSendJob::BulkSendJob(MailTransport &transport, SendSetup setup, qint64 runId)
    : m_transport(transport), m_setup(std::move(setup)), m_runId(runId)
{
}

BulkSendJob::BulkSendJob(MailTransport &transport, SendSetup setup, SendRunRecord newRun, QStringList codes)
    : m_transport(transport), m_setup(std::move(setup)), m_runId(0), m_newRun(std::move(newRun)),
      m_codes(std::move(codes))
{
}

BulkSendJob::BulkSendJob(MailTransport &transport, SendSetup setup, SendRunRecord newRun,
                         TDataModule1::Listing recipients)
    : m_transport(transport), m_setup(std::move(setup)), m_runId(0), m_newRun(std::move(newRun)),
      m_listing(std::move(recipients))
{
}

JobResult BulkSendJob::finish(JobResult result, TDataModule1 &data)
{
    m_transport.closeSession();
    const int toSend = data.countRecipientsInState(m_runId, state(SendJournalEntry::ToSend));
    const int failed = data.countRecipientsInState(m_runId, state(SendJournalEntry::Failed));
    m_remaining = std::max(0, toSend) + std::max(0, failed);
    m_sentInRun = std::max(0, data.countRecipientsInState(m_runId, state(SendJournalEntry::Sent)));
    // A run with nobody left (and nobody in doubt) is done with.
    const int unknown = data.countRecipientsInState(m_runId, state(SendJournalEntry::Sending));
    if (toSend == 0 && failed == 0 && unknown == 0)
        data.closeSendRun(m_runId);
    return result;
}

JobResult BulkSendJob::run(JobContext &context)
{
    TDataModule1 data;
    const OpenResult opened = data.open(m_setup.data);
    if (!opened.ok)
        return JobResult::failed(opened.message);
    if (m_newRun) {
        // Stored here rather than on the user-interface thread: thousands of rows take a while.
        const DataResult created =
            m_listing ? data.createSendRunOf(*m_newRun, *m_listing) : data.createSendRun(*m_newRun, m_codes);
        if (!created.ok)
            return JobResult::failed(created.message);
        m_runId = m_newRun->id;
        m_newRun.reset();
        m_codes.clear();
        m_listing.reset();
    }
    const std::optional<SendRunRecord> run = data.sendRun(m_runId);
    if (!run)
        return JobResult::failed(u"送信の記録が見つかりません！"_s);
    const int total = std::max(0, data.countRecipientsInState(m_runId, state(SendJournalEntry::ToSend)));
    const QStringList body = SendText::bodyLines(run->body);

    m_transport.applySettings(m_setup.server);
    if (const MailResult session = m_transport.openSession(); !session.ok) {
        m_transportFailed = true;
        return finish(JobResult::failed(session.message), data);
    }

    const auto stop = [&context] { return context.cancelled(); };
    const qint64 gap = m_setup.pace.gapMs();
    qint64 lastStart = -1;
    int inConnection = 0;
    while (true) {
        if (context.cancelled())
            return finish(JobResult::cancelled(), data);
        const std::optional<SendJournalEntry> entry = data.nextRecipientToSend(m_runId);
        if (!entry) {
            if (!data.lastError().isEmpty())
                return finish(JobResult::failed(data.lastError()), data);
            break;
        }
        const std::optional<ContactRecord> contact = data.contactByCode(entry->code);
        if (!contact && !data.lastError().isEmpty())
            return finish(JobResult::failed(data.lastError()), data);
        QString reason;
        if (!contact)
            reason = u"連絡先が見つかりません"_s;
        else if (contact->mail.isEmpty())
            reason = u"アドレスがありません"_s;
        else if (!IsValidMailAddress(contact->mail))
            reason = u"アドレスが不正です"_s;
        if (!reason.isEmpty()) {
            m_skipped.append({entry->code, contact ? trimz(contact->com1) : QString(), reason});
            if (const DataResult marked =
                    data.setRecipientState(m_runId, entry->seq, state(SendJournalEntry::Skipped), reason);
                !marked.ok)
                return finish(JobResult::failed(marked.message), data);
            continue;
        }

        const QString salutation = SendText::bulkSalutation(contact->com1, contact->tan1);
        const QStringList lines = SendText::withFirstLine(body, salutation);
        const MailMessage message = SendText::composeMessage(m_setup.server, m_setup.senderName, contact->mail, run->cc,
                                                             run->bcc, run->subject, lines, run->attachments);

        const int perConnection = m_setup.pace.perConnection;
        if (perConnection > 0 && inConnection >= perConnection) {
            m_transport.closeSession();
            inConnection = 0;
        }
        if (gap > 0 && lastStart >= 0 && !Clock::wait(gap - (Clock::steadyMs() - lastStart), stop))
            return finish(JobResult::cancelled(), data);

        if (const DataResult marked = data.setRecipientState(m_runId, entry->seq, state(SendJournalEntry::Sending));
            !marked.ok)
            return finish(JobResult::failed(marked.message), data);
        lastStart = Clock::steadyMs();
        const MailResult result = m_transport.sendInSession(message);
        const QString who = entry->code + u' ' + trimz(contact->com1);
        if (!result.ok) {
            data.setRecipientState(m_runId, entry->seq, state(SendJournalEntry::Failed), result.message);
            m_transportFailed = true;
            const int before = std::max(0, data.countRecipientsInState(m_runId, state(SendJournalEntry::Sent)));
            return finish(JobResult::failed(u"%1 への送信に失敗しました！\n%2\nそれまでに %3 件送信しました。"_s.arg(
                              who, result.message, QString::number(before))),
                          data);
        }
        ++inConnection;
        const HistoryRecord record =
            SendText::historyRecord(Clock::now(), entry->code, contact->com1, contact->tan1, run->subject, lines);
        if (const DataResult written = data.recordSent(m_runId, entry->seq, record); !written.ok) {
            // Sent, but unrecorded: the recipient stays "sending" and is offered as unknown.
            return finish(JobResult::failed(
                              u"%1 に送信しましたが、送信履歴を保存できませんでした！\n%2"_s.arg(who, written.message)),
                          data);
        }
        ++m_sent;
        m_lastSalutation = salutation;
        m_lastAddress = contact->mail;
        context.progress(m_sent, total,
                         u"送信しました: %1（送信済み %2 件、残り %3 件）"_s.arg(who).arg(m_sent).arg(
                             std::max(0, total - m_sent - int(m_skipped.size()))));
    }
    return finish(JobResult::done(), data);
}

OneMailJob::OneMailJob(MailTransport &transport, SendSetup setup, MailMessage message, std::optional<Contact> contact)
    : m_transport(transport), m_setup(std::move(setup)), m_message(std::move(message)), m_contact(std::move(contact))
{
}

JobResult OneMailJob::run(JobContext &)
{
    m_transport.applySettings(m_setup.server);
    const MailResult result = SendText::SendOneMail(m_transport, m_message);
    if (!result.ok)
        return JobResult::failed(result.message);
    if (!m_contact)
        return JobResult::done();
    TDataModule1 data;
    const OpenResult opened = data.open(m_setup.data);
    DataResult written =
        opened.ok ? data.insertHistory(SendText::historyRecord(Clock::now(), m_contact->code, m_contact->com1,
                                                               m_contact->tan1, m_message.subject, m_message.body))
                  : DataResult::failure(opened.message);
    if (!written.ok) {
        m_recordFailed = true;
        return JobResult::failed(written.message);
    }
    return JobResult::done();
}
