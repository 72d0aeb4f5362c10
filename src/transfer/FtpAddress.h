#pragma once

#include <QString>

// The FTP server as typed in the host field: "name", "name:port", "[IPv6]:port" or a bare IPv6
// address. A missing port is 21.
struct FtpAddress
{
    QString host;
    int port = 21;
    bool valid = true; // false: a port that is not a number from 1 to 65535

    static FtpAddress parse(const QString &text);
    // The message for an invalid one.
    static QString invalidMessage(const QString &text);
};
