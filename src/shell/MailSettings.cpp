/*
 * Copies settings-file items into the mail structs on every call; the password comes through
 * readPassword rather than readString.
 */
#include "MailSettings.h"

#include "Settings.h"

#include <algorithm>

using namespace Qt::StringLiterals;

MailServerSettings readMailServerSettings(Settings &settings)
{
    MailServerSettings server;
    server.host = settings.readString(u"SMTP"_s);
    server.port = settings.readString(u"PORT"_s);
    server.userId = settings.readString(u"MID"_s);
    const StoredPassword password = settings.readPassword(u"PASS"_s);
    server.password = password.text;
    // The unreadable flag travels with the text, so callers can tell an empty password from one
    // the store would not give.
    server.passwordUnreadable = password.unreadable;
    server.fromAddress = settings.readString(u"FromN"_s);
    server.auth = settings.readInteger(u"Auth"_s);
    // Only the certificate path is trimmed.
    server.caFile = settings.readString(u"SMTPCAFile"_s).trimmed();
    return server;
}

SendPace readSendPace(Settings &settings)
{
    SendPace pace;
    // std::max clamps the value, so a stored -5 reads as 0.
    pace.perMinute = std::max(0, settings.readInteger(u"SendPace"_s));
    pace.perConnection = std::max(0, settings.readInteger(u"SendPerConnection"_s));
    return pace;
}
