/*
 * Runs the Python SMTP peer script as a child process and reads its results back from files.
 * makeCertificate() creates a self-signed localhost certificate and key once, in a process-wide
 * temporary folder. start() passes those paths and this object's own output folder to the script,
 * then waits for it to print its port. messages() and events() read the JSON files the script
 * writes there, and parseMessage() runs the same script in --parse mode on given bytes.
 */
#include "SmtpPeer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtDebug>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

const QString python = u"/usr/bin/python3"_s;

QString peerScript()
{
    return QStringLiteral(EMAIL_TEST_PEERS_DIR) + u"/smtp_peer.py"_s;
}

QTemporaryDir &certificateDir()
{
    // Function-local static: created on the first call, shared by every peer and removed only at
    // program exit, so the certificate outlives each SmtpPeer.
    static QTemporaryDir dir;
    return dir;
}

} // namespace

SmtpPeer::~SmtpPeer()
{
    // Asks the peer to exit, and kills it if it has not finished within 3 s.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
}

bool SmtpPeer::makeCertificate()
{
    // An existing file means openssl already succeeded in this process, so it runs once per test
    // run.
    if (QFile::exists(certificateFile()))
        return true;
    const QString dir = certificateDir().path();
    QProcess openssl;
    openssl.start(u"openssl"_s, {u"req"_s, u"-x509"_s, u"-newkey"_s, u"ec"_s, u"-pkeyopt"_s,
                                 u"ec_paramgen_curve:prime256v1"_s, u"-nodes"_s, u"-keyout"_s, dir + u"/key.pem"_s,
                                 u"-out"_s, dir + u"/cert.pem"_s, u"-days"_s, u"2"_s, u"-subj"_s, u"/CN=localhost"_s,
                                 u"-addext"_s, u"subjectAltName=DNS:localhost"_s});
    // A timeout after 30 s and a non-zero exit both count as failure; openssl's error output is
    // logged.
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) {
        qWarning() << "openssl req failed:" << openssl.readAllStandardError();
        return false;
    }
    return true;
}

QString SmtpPeer::certificateFile()
{
    return certificateDir().path() + u"/cert.pem"_s;
}

bool SmtpPeer::start(const QStringList &arguments)
{
    const QString dir = certificateDir().path();
    // stderr is forwarded so only the script's stdout is parsed below. The certificate and key
    // must already exist, since start() only passes their paths.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(python, QStringList{peerScript(), u"--out"_s, m_outDir.path(), u"--cert"_s, dir + u"/cert.pem"_s,
                                        u"--key"_s, dir + u"/key.pem"_s}
                                + arguments);
    QElapsedTimer timer;
    timer.start();
    QByteArray output;
    // Polls in 200 ms steps for up to 10 s, and stops early if the script exits.
    while (timer.elapsed() < 10000 && m_process.state() != QProcess::NotRunning) {
        m_process.waitForReadyRead(200);
        output += m_process.readAllStandardOutput();
        // Waits for a complete first line "READY <port>": e.g. "READY 2525\n" gives mid(6, 4) =
        // "2525". A port that parses to 0 counts as failure.
        if (output.startsWith("READY ") && output.contains('\n')) {
            m_port = quint16(output.mid(6, output.indexOf('\n') - 6).trimmed().toUInt());
            return m_port != 0;
        }
    }
    qWarning() << "SMTP peer did not start:" << output;
    return false;
}

QList<QJsonObject> SmtpPeer::messages() const
{
    QList<QJsonObject> result;
    const QDir dir(m_outDir.path());
    // Files are taken in name order. An unreadable file is skipped, while one with invalid JSON
    // adds an empty object.
    for (const QString &name : dir.entryList({u"*.json"_s}, QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            result.append(QJsonDocument::fromJson(file.readAll()).object());
    }
    return result;
}

QList<QJsonObject> SmtpPeer::events(const QString &kind) const
{
    QList<QJsonObject> result;
    QFile file(m_outDir.filePath(u"events.jsonl"_s));
    if (!file.open(QIODevice::ReadOnly))
        return result;
    // One JSON object per line. Blank or invalid lines give empty objects and are dropped, as are
    // events of other kinds.
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QJsonObject event = QJsonDocument::fromJson(line).object();
        if (!event.isEmpty() && event.value(u"event"_s).toString() == kind)
            result.append(event);
    }
    return result;
}

QJsonObject SmtpPeer::parseMessage(const QByteArray &data)
{
    QTemporaryDir dir;
    QFile file(dir.filePath(u"message.eml"_s));
    // Any failure (writing the file, a timeout after 20 s or a non-zero exit) returns an empty
    // object.
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        return {};
    file.close();
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(python, {peerScript(), u"--parse"_s, file.fileName()});
    if (!process.waitForFinished(20000) || process.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
}

QString SmtpPeer::header(const QJsonObject &parsed, const QString &name)
{
    for (const QJsonValue &pair : parsed.value(QStringLiteral("headers")).toArray()) {
        // Names compare case-insensitively and the first match wins; headerCount counts every
        // match by the same rule.
        if (pair.toArray().at(0).toString().compare(name, Qt::CaseInsensitive) == 0)
            return pair.toArray().at(1).toString();
    }
    return {};
}

int SmtpPeer::headerCount(const QJsonObject &parsed, const QString &name)
{
    const QJsonArray headers = parsed.value(QStringLiteral("headers")).toArray();
    return int(std::count_if(headers.begin(), headers.end(), [&](const QJsonValue &pair) {
        return pair.toArray().at(0).toString().compare(name, Qt::CaseInsensitive) == 0;
    }));
}
