#pragma once

#include "BounceReport.h"
#include "Job.h"

#include <QString>

#include <vector>

// Where the sender's mailbox is: the caller fills it from the settings and the secret store.
struct MailboxSettings
{
    enum class Protocol
    {
        Imap,
        Pop3
    };
    enum class Security
    {
        Implicit, // TLS from the first byte (IMAPS 993, POP3S 995)
        StartTls, // plain port, upgraded with STARTTLS / STLS; refused when the server does not offer it
    };

    Protocol protocol = Protocol::Imap;
    Security security = Security::Implicit;
    QString host;
    int port = 0; // 0: the protocol's port for the security chosen
    QString user;
    QString password;
    QString folder = QStringLiteral("INBOX"); // IMAP only
    bool deleteNotices = false; // remove the notices found from the mailbox (nothing else is ever removed;
                                // IMAP: only where the server offers UID EXPUNGE, RFC 4315)
    QString caCertificatesFile; // empty: the system's authorities
    int connectTimeoutSeconds = 20;
};

// One returned-mail notice found in the mailbox.
struct FoundNotice
{
    QString reference; // IMAP UID or POP3 message number
    BounceReport report;
};

// Reads the mailbox and picks out the returned-mail notices; runs through the shared job runner
// (progress per message, "中止" between messages and within a transfer).
class MailboxBounceJob final : public Job
{
public:
    explicit MailboxBounceJob(MailboxSettings settings);
    JobResult run(JobContext &context) override;

    const std::vector<FoundNotice> &notices() const { return m_notices; }
    int messagesInMailbox() const { return m_messages; }
    int noticesDeleted() const { return m_deleted; }
    // The notices were to be deleted, but the IMAP server cannot remove only them (no UIDPLUS): none was.
    bool deleteWithheld() const { return m_deleteWithheld; }

private:
    MailboxSettings m_settings;
    std::vector<FoundNotice> m_notices;
    int m_messages = 0;
    int m_deleted = 0;
    bool m_deleteWithheld = false;
};
