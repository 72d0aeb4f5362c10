/*
 * Both overloads defer to SendRules, one with a whole result, the other with a reply and its
 * stage.
 */
#include "MailboxRefusal.h"

#include "SendRules.h"

bool refusesMailbox(const MailResult &result)
{
    return SendRules::marksUndeliverable(result);
}

bool refusesMailbox(const QString &reply, bool atRecipient)
{
    return SendRules::subjectOf(reply, atRecipient) == SendRules::Subject::Address;
}
