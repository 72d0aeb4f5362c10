#pragma once

#include <QString>

// Outcome of a mail operation: on failure, message is a Japanese text for the user.
struct MailResult
{
    bool ok = true;
    QString message;

    static MailResult success() { return {}; }
    static MailResult failure(const QString &message) { return {false, message}; }
};
