#pragma once

#include "FtpSession.h"

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

// The Python FTP peer on loopback (tests/peers/ftp_peer.py) serving a temporary folder, with a
// per-run certificate for "localhost" that only the tests trust.
class FtpPeer
{
public:
    FtpPeer();
    ~FtpPeer();

    static bool makeCertificate();
    static QString certificateFile();

    // Starts the peer with extra arguments ("--tls", "--hostile", ...); waits for its port.
    bool start(const QStringList &arguments = {});
    bool startTls(const QStringList &arguments = {});
    quint16 port() const { return m_port; }
    QString root() const { return m_root.path(); }
    // A file in the served folder, with its folders made.
    bool put(const QString &relativePath, const QByteArray &content);
    QByteArray read(const QString &relativePath) const;

    // Options for a session against this peer (host "localhost", the test certificate trusted).
    FtpOptions options(const QString &password = QStringLiteral("secret")) const;

private:
    QProcess m_process;
    QTemporaryDir m_root;
    quint16 m_port = 0;
};
