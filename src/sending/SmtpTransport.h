#pragma once

#include "MailMessage.h"
#include "MailResult.h"
#include "MailServerSettings.h"
#include "MailTransport.h"

#include <QString>
#include <QStringList>

#include <memory>

// The program's one mail object: server settings plus the fields of the next message, sent over
// SMTP with libcurl (TLS verified against the system's trusted certificates, SASL login).
class SmtpTransport : public MailTransport
{
public:
    SmtpTransport(); // creates the object with every field empty and port 0
    ~SmtpTransport() override;

    SmtpTransport(const SmtpTransport &) = delete;
    SmtpTransport &operator=(const SmtpTransport &) = delete;

    // Empties every field; TLS on, normal priority, no attachments.
    void clearFields();

    // One message from the fields, in a session of its own that is closed whatever happens.
    MailResult sendFields();

    void applySettings(const MailServerSettings &settings) override;
    MailResult openSession() override;
    MailResult sendInSession(const MailMessage &message) override;
    void closeSession() override;

    // The fields of the object as a message, and sending them through the open session.
    MailMessage message() const;
    MailResult sendInSession();
    bool sessionOpen() const;

    QString smtpServer;
    int smtpPort = 0; // 465 means TLS from the first byte; any other port upgrades with STARTTLS
    QString smtpUser;
    QString smtpPassword;                // authentication is used when this or smtpUser is non-empty
    bool smtpPasswordUnreadable = false; // the stored password could not be read: no login is tried
    bool useTls = true;
    QString senderAddress;
    QString senderName;
    QString toAddresses;
    QString ccAddresses;
    QString bccAddresses;
    QString subject;
    MailPriority priority = MailPriority::Normal;
    QStringList bodyLines;
    QStringList attachments; // full paths, set by the caller

    // Name sent with EHLO; the local host name by default.
    QString ehloName;
    // The settings' certificate file (SMTPCAFile, set by applySettings): an office server whose
    // certificate comes from its own authority. Empty: the system's trusted authorities.
    QString serverCaFile;
    // A PEM file of certificates to trust instead of the system's when the settings name none; only
    // tests set it, to trust their own self-signed certificate. Verification is never turned off.
    QString caCertificatesFile;

    // Test seam: "HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT" entries that send a connection elsewhere
    // while names and certificates are still checked against smtpServer (CURLOPT_CONNECT_TO).
    QStringList connectTo;

    static constexpr int implicitTlsPort = 465;
    static constexpr int defaultPort = 587;

private:
    class Session;
    std::unique_ptr<Session> m_session;
};
