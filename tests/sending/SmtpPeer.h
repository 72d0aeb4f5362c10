#pragma once

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

// The Python SMTP peer on loopback (tests/peers/smtp_peer.py), with the self-signed certificate
// for "localhost" that only the tests trust.
class SmtpPeer
{
public:
    SmtpPeer() = default;
    ~SmtpPeer();

    // Makes the certificate once per test run; false (with a warning) when openssl fails.
    static bool makeCertificate();
    static QString certificateFile();

    // Starts the peer with extra arguments (--tls, --user, ...) and waits for its port.
    bool start(const QStringList &arguments);
    quint16 port() const { return m_port; }

    // Received messages in arrival order, and the connection/AUTH events.
    QList<QJsonObject> messages() const;
    QList<QJsonObject> events(const QString &kind) const;

    // Parses message bytes with Python's email package, as the peer does for received mail.
    static QJsonObject parseMessage(const QByteArray &data);
    // The first value of a header of a parsed message (empty when it has none), and how often it occurs.
    static QString header(const QJsonObject &parsed, const QString &name);
    static int headerCount(const QJsonObject &parsed, const QString &name);

private:
    QProcess m_process;
    QTemporaryDir m_outDir;
    quint16 m_port = 0;
};
