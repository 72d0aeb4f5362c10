#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

// A send run as the journal keeps it: the message and where the run stands, so that a run cut
// short (failure, "中止", crash) can be continued without sending to anyone twice.
struct SendRunRecord
{
    qint64 id = 0;
    QString started; // "yyyymmddhhnnss"
    QString host;    // the computer that runs it (several may share one data folder)
    QString user;    // the operating-system user who started it (several may share one computer)
    QString title;   // the content title (メッセージNo)
    QString subject; // as typed
    QString body;    // lines joined by "\n"
    QString cc;
    QString bcc;
    QStringList attachments;
    QString listUnsubscribe; // the List-Unsubscribe value of every copy; empty: none
    bool closed = false;
    // Recipients stored "skipped" with the run, by code, with the reason (not a column: kept in the
    // recipients' rows): those who had this message already, or share an address with another.
    QHash<QString, QString> leaveOut;
};

// One recipient of a run, in list order.
struct SendJournalEntry
{
    // States of a recipient. "sending" is set before the message is handed to the server, so a
    // recipient left in it may or may not have received the message.
    static constexpr const char *ToSend = "tosend";
    static constexpr const char *Sending = "sending";
    static constexpr const char *Sent = "sent";
    static constexpr const char *Skipped = "skipped";
    static constexpr const char *Failed = "failed";   // not accepted (temporary, or the run stopped): to send again
    static constexpr const char *Refused = "refused"; // refused by the server for this recipient: not sent again
    static constexpr const char *Unknown = "unknown"; // in doubt, and the user chose not to send again

    qint64 runId = 0;
    int seq = 0;
    QString code;
    QString state;
    QString reason;
};
