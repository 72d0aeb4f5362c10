#pragma once

#include <QByteArray>
#include <QString>

// What an FTP step was doing when it failed; the same error means different things to the user
// while connecting and in the middle of a transfer.
enum class FtpStage
{
    Connect,  // opening the connection and logging in
    Command,  // a command on an open session (list, folder change, rename, ...)
    Upload,   // sending a file's bytes
    Download, // receiving a file's bytes
};

// The facts of one failed step.
struct FtpFailure
{
    int curlCode = 0; // a CURLcode
    FtpStage stage = FtpStage::Command;
    QByteArray lastReply; // the server's last reply line with a code, if any
    QString detail;       // the library's own text (English), for the detail line only
    QString host;
    int port = 21;
    int stallSeconds = 60;
};

// The message for the user: first a Japanese sentence of what happened and what to do; then the
// server's reply when it is the reason (a 4xx or 5xx reply, never a success like "234 ..."); and
// the library's text, if any, only as the last line, marked as a detail.
QString ftpFailureMessage(const FtpFailure &failure);

// The detail line's prefix.
QString ftpDetailPrefix();
// The server reply line's prefix.
QString ftpReplyPrefix();
