#pragma once

#include "DataRecords.h"
#include "MailMessage.h"
#include "MailServerSettings.h"
#include "MergeFields.h"
#include "SendJournalRecords.h"

#include <QString>

#include <optional>
#include <vector>

// The copy of a run's message that one recipient gets. The job sends it and the preview shows it,
// so what the user sees is what goes out.
//
// A body with merge fields ({会社名}, …) is sent as written, each field replaced by the recipient's
// value; a body without them keeps the old rule of the bulk runs: its first line becomes the
// salutation "会社名 担当者様". The subject's fields are replaced in either case.
class RunCopy
{
public:
    RunCopy(const MailServerSettings &server, const QString &senderName, const SendRunRecord &run,
            MergeFields::NoPerson noPerson);

    MailMessage messageFor(const ContactRecord &contact) const;
    // What the first line became under the old rule; empty for a body with merge fields.
    QString salutationFor(const ContactRecord &contact) const;
    bool replacesFirstLine() const { return m_replacesFirstLine; }

    // Whether a run sends to the contact at all (the job's own checks: 配信停止, 不達 unless included,
    // no address or an unusable one).
    static bool receives(const ContactRecord &contact, bool includeUndeliverable);

private:
    MailServerSettings m_server;
    QString m_senderName;
    SendRunRecord m_run;
    QStringList m_body;
    MergeFields::NoPerson m_noPerson;
    bool m_replacesFirstLine;
};

// The messages the preview steps through: one per recipient of a run, or one message as it stands.
class SendPreview
{
public:
    SendPreview(RunCopy copy, std::vector<ContactRecord> recipients);
    explicit SendPreview(MailMessage single);

    int count() const;
    MailMessage message(int index) const;
    // The position of the contact with code among the recipients; -1 when it is not one of them.
    int indexOf(const QString &code) const;
    // "000003 デルタ 田中" for the recipient at index; empty for a single message.
    QString who(int index) const;

private:
    std::optional<RunCopy> m_copy;
    std::vector<ContactRecord> m_recipients;
    MailMessage m_single;
};
