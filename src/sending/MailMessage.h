#pragma once

#include <QString>
#include <QStringList>

enum class MailPriority { Highest, High, Normal, Low, Lowest };

// What one message carries, as the send page fills it in.
struct MailMessage
{
    QString senderEmail;  // From address, Sender and Reply-To; may be "Name <addr>" or a bare address
    QString senderName;   // display name of From
    QString to;           // address lists
    QString cc;
    QString bcc;          // envelope only
    QString subject;      // as typed; normalised when written
    MailPriority priority = MailPriority::Normal;
    QStringList body;     // one entry per line
    QStringList attachments;  // full file paths
    QString messageId;        // without angle brackets; empty: the writer makes one
    QString listUnsubscribe;  // the List-Unsubscribe value, "<mailto:…>" or "<https://…>"; empty: none
};
