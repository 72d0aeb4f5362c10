#pragma once

#include "MailResult.h"

// Whether a refusal says the recipient's mailbox itself does not take mail, for good: the run's one
// classification of replies (SendRules::subjectOf) finds it about the address. A refusal of the
// message or of the sender (5.7.x, 5.6.x, 552 size, …) and every temporary reply are not.
bool refusesMailbox(const MailResult &result);
bool refusesMailbox(const QString &reply, bool atRecipient);
