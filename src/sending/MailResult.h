#pragma once

#include <QString>

// Outcome of a mail operation: on failure, message is a Japanese text for the user.
struct MailResult
{
    // What a failed message means for its recipient, by what the server said or did.
    enum class Failure
    {
        None,
        Refused,   // a 5xx for this recipient (at RCPT or after the data): sending again would be refused too
        Temporary, // a 4xx, or the connection lost before the end of the data: nothing was accepted
        InDoubt,   // the whole message went out, then no reply: the server may have stored it
        Stop,      // no connection, TLS, login, the message itself: nothing else can succeed now
    };

    bool ok = true;
    QString message;
    Failure kind = Failure::None;
    QString reply;            // the server's reply line, when it gave one
    bool atRecipient = false; // the reply answered the recipient's address (RCPT TO)

    static MailResult success() { return {}; }
    static MailResult failure(const QString &message, Failure kind = Failure::Stop, const QString &reply = {})
    {
        return {false, message, kind, reply};
    }
};
