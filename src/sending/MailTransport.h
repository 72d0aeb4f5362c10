#pragma once

#include "MailMessage.h"
#include "MailResult.h"
#include "MailServerSettings.h"

// What a send run needs from the mail transport: settings taken at the start of the run, one
// session opened, many messages sent through it, and the session closed.
class MailTransport
{
public:
    virtual ~MailTransport() = default;

    virtual void applySettings(const MailServerSettings &settings) = 0;
    virtual MailResult openSession() = 0;
    // Sends through the open session (opening one when none is), reconnecting when the server
    // has closed it since the last message.
    virtual MailResult sendInSession(const MailMessage &message) = 0;
    virtual void closeSession() = 0;
};
