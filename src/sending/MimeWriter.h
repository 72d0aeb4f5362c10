#pragma once

#include "MailMessage.h"
#include "MailResult.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

// Writes one message as RFC 5322 / MIME text with CRLF line ends: a single text/plain UTF-8 part
// in base64 without attachments, otherwise multipart/mixed with the body in quoted-printable and
// one base64 part per attachment. Non-ASCII header words are RFC 2047 B encoded-words in UTF-8.
class MimeWriter
{
public:
    explicit MimeWriter(const MailMessage &message);

    // Fixed values for reproducible output; by default the current time and random values.
    void setDate(const QDateTime &date) { m_date = date; }
    void setBoundary(const QByteArray &boundary) { m_boundary = boundary; }

    // Fills data with the whole message; fails when an address holds a control character (naming
    // the field) or an attachment cannot be read.
    MailResult write(QByteArray &data) const;

    // The envelope: MAIL FROM address and every To, Cc and Bcc address (旧形式 ones quoted).
    QString envelopeSender() const;
    QStringList envelopeRecipients() const;

    // A new Message-ID (without angle brackets) whose right side is the sender's domain.
    static QString newMessageId(const QString &senderEmail);
    // The Message-ID the message carries: its own, or the one made for this writer.
    const QString &messageId() const { return m_messageId; }

    static QString attachmentFileName(const QString &path);
    static QByteArray formatDate(const QDateTime &date);
    static QByteArray quotedPrintable(const QByteArray &text);
    static QByteArray base64Lines(const QByteArray &data);

    // Fails, naming the field, when an address of the sender, TO, CC or BCC holds a control character.
    MailResult checkAddresses() const;

private:
    QByteArray headers() const;

    MailMessage m_message;
    QDateTime m_date;
    QByteArray m_boundary;
    QString m_messageId;
};
