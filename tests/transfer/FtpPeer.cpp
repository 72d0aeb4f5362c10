/*
 * Runs the Python FTP server as a child process for the tests, serving a QTemporaryDir that each
 * FtpPeer owns, and builds session options that point at it. start launches python3 with the
 * script and "--root", then reads the server's stdout until a "READY <port>" line arrives.
 * startTls first makes a self-signed certificate for localhost with openssl, once per process in a
 * shared temporary folder, then starts with "--tls". put and read work on the served folder
 * directly on disk, so tests can seed and inspect the server's files without going through FTP.
 */
#include "FtpPeer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QtDebug>

using namespace Qt::StringLiterals;

namespace {

// A function-local static, so every peer in the process shares one folder, made on first use and
// removed when the process exits.
QTemporaryDir &certificateDir()
{
    static QTemporaryDir dir;
    return dir;
}

} // namespace

FtpPeer::FtpPeer() = default;

FtpPeer::~FtpPeer()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        // Waits up to 3 s after the kill so the child has ended before m_process is destroyed.
        m_process.waitForFinished(3000);
    }
}

bool FtpPeer::makeCertificate()
{
    // The certificate is made only once per run; each later startTls reuses it.
    if (QFile::exists(certificateFile()))
        return true;
    const QString dir = certificateDir().path();
    QProcess openssl;
    // "-nodes" leaves the key without a passphrase so the server can load it unattended; the
    // subjectAltName matches the "localhost" host that options() connects to.
    openssl.start(u"openssl"_s,
                  {u"req"_s, u"-x509"_s, u"-newkey"_s, u"ec"_s, u"-pkeyopt"_s, u"ec_paramgen_curve:prime256v1"_s,
                   u"-nodes"_s, u"-keyout"_s, dir + u"/key.pem"_s, u"-out"_s, dir + u"/cert.pem"_s, u"-days"_s, u"2"_s,
                   u"-subj"_s, u"/CN=localhost"_s, u"-addext"_s, u"subjectAltName=DNS:localhost"_s});
    // A false result covers openssl failing to start, running past 30 s, or exiting non-zero.
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) {
        qWarning() << "openssl req failed:" << openssl.readAllStandardError();
        return false;
    }
    return true;
}

QString FtpPeer::certificateFile()
{
    return certificateDir().path() + u"/cert.pem"_s;
}

bool FtpPeer::start(const QStringList &arguments)
{
    // The server's stderr goes to the test's own stderr, while stdout stays free for reading the
    // READY line.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(u"/usr/bin/python3"_s,
                    QStringList{QStringLiteral(EMAIL_TEST_PEERS_DIR) + u"/ftp_peer.py"_s, u"--root"_s, m_root.path()} +
                        arguments);
    QElapsedTimer timer;
    timer.start();
    QByteArray output;
    while (timer.elapsed() < 10000 && m_process.state() != QProcess::NotRunning) {
        m_process.waitForReadyRead(200);
        output += m_process.readAllStandardOutput();
        // Waits for the whole line. For example, "READY 40123\n" gives mid(6, 11 - 6) = "40123",
        // so the port is 40123. A line that does not parse gives 0, and start returns false.
        if (output.startsWith("READY ") && output.contains('\n')) {
            m_port = quint16(output.mid(6, output.indexOf('\n') - 6).trimmed().toUInt());
            return m_port != 0;
        }
    }
    qWarning() << "FTP peer did not start:" << output;
    return false;
}

bool FtpPeer::startTls(const QStringList &arguments)
{
    if (!makeCertificate())
        return false;
    const QString dir = certificateDir().path();
    return start(QStringList{u"--tls"_s, dir + u"/cert.pem"_s, dir + u"/key.pem"_s} + arguments);
}

bool FtpPeer::put(const QString &relativePath, const QByteArray &content)
{
    const QString path = m_root.filePath(relativePath);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // Succeeds only if every byte is written; empty content writes 0 bytes, which counts as
    // success and leaves an empty file.
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QByteArray FtpPeer::read(const QString &relativePath) const
{
    QFile file(m_root.filePath(relativePath));
    // A missing file also reads as an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

FtpOptions FtpPeer::options(const QString &password) const
{
    FtpOptions options;
    options.host = u"localhost"_s;
    options.user = u"user"_s;
    options.password = password;
    options.port = m_port;
    // Set for plain peers as well; it is the same path whether or not the certificate has been
    // made yet.
    options.caCertificatesFile = certificateFile();
    options.connectTimeoutSeconds = 10;
    options.stallSeconds = 10;
    return options;
}
