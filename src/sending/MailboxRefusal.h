#pragma once

#include "MailResult.h"

// Whether a refusal says the recipient's mailbox itself does not take mail, for good: an enhanced
// status 5.1.x (bad address) or 5.2.1 (mailbox disabled), or, from a server that gives no enhanced
// status, 550, 551 or 553 on the recipient. A refusal of the message or of the sender (5.7.x, 5.6.x,
// 552 size, …) and every temporary reply are not about the address.
bool refusesMailbox(const MailResult &result);
bool refusesMailbox(const QString &reply, bool atRecipient);
