#pragma once

#include <QString>

// The mail-server settings as the settings store holds them (items SMTP, PORT, MID, PASS, FromN, Auth, SMTPCAFile).
struct MailServerSettings
{
    QString host;
    QString port;
    QString userId;
    QString password;
    QString fromAddress;
    int auth = 0;  // 0 default, 1 none, 2 SASL
    bool passwordUnreadable = false;  // the secret store failed: password is not the real one
    QString caFile;  // SMTPCAFile: certificates (PEM) to trust for this server instead of the system's
};
