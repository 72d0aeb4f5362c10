/*
 * Starts a private Dovecot instance and lets tests point mail clients at it and inspect the
 * Maildirs it serves. start has to succeed before settings, the Maildir helpers or log mean
 * anything: it makes the temporary tree, the certificate and the password file, copies every
 * fixture into each user's new folder, picks four free loopback ports, writes the config and waits
 * until the server accepts connections. settings hands out the host, port, credentials and CA file
 * for one protocol and security choice, while filesInMaildir, seenFiles, flagDeleted and
 * deletedFlagged read or change the files directly, behind the server's back. The destructor stops
 * the process, and the QTemporaryDir member then removes the tree.
 */
#pragma once

// Dovecot on loopback for the returned-mail tests: a config of the test's own, TLS required with a
// certificate made for the run, each user's Maildir filled with the notices of tests/data/bounces.
#include "MailboxReader.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace dovecot {

using namespace Qt::StringLiterals;

// One password for every user, written to the password file in the PLAIN scheme and copied into
// each MailboxSettings.
inline const QString password = u"Pa55-w0rd!"_s;

// Dovecot from the system, run from a config of this test's own: TLS required with a certificate made
// for this run, users in a password file, each user's Maildir filled with the fixtures.
class DovecotPeer
{
public:
    ~DovecotPeer() { stop(); }

    // imapCapability: when set, what the IMAP server says it can do instead of Dovecot's own list.
    bool start(const QStringList &users, QString &error, const QString &imapCapability = {})
    {
        if (!m_dir.isValid())
            return fail(error, u"no temporary folder"_s);
        const QString root = m_dir.path();
        // Group and others may read and traverse the root, so Dovecot's processes can reach the
        // config, certificate and mail when they run as another user.
        QFile::setPermissions(root, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                        QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
        QProcess openssl;
        openssl.setProcessChannelMode(QProcess::MergedChannels);
        // A throwaway self-signed certificate for localhost with an unencrypted key (-nodes), so
        // Dovecot can load it without a passphrase; clients trust it through caCertificatesFile.
        openssl.start(u"openssl"_s, {u"req"_s, u"-x509"_s, u"-newkey"_s, u"rsa:2048"_s, u"-nodes"_s, u"-keyout"_s,
                                     root + u"/key.pem"_s, u"-out"_s, root + u"/cert.pem"_s, u"-days"_s, u"2"_s,
                                     u"-subj"_s, u"/CN=localhost"_s, u"-addext"_s, u"subjectAltName=DNS:localhost"_s});
        if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
            return fail(error, u"openssl could not make a certificate: "_s + QString::fromUtf8(openssl.readAll()));
        QByteArray passwd;
        // Listed by name, so every user's new folder gets the same files in the same order.
        const QStringList fixtures =
            QDir(QStringLiteral(EMAIL_TEST_DATA_DIR "/bounces")).entryList({u"*.eml"_s}, QDir::Files, QDir::Name);
        for (const QString &user : users) {
            // One "user:{PLAIN}password" line per user for the passwd-file passdb.
            passwd += user.toUtf8() + ":{PLAIN}" + password.toUtf8() + "\n";
            const QString maildir = root + u"/mail/"_s + user + u"/Maildir"_s;
            for (const char *sub : {"cur", "new", "tmp"})
                QDir().mkpath(maildir + u'/' + QLatin1StringView(sub));
            int n = 0;
            // A running number from 1 keeps the names unique within the folder; delivered into
            // new, the copies carry no flags.
            for (const QString &fixture : fixtures)
                QFile::copy(QStringLiteral(EMAIL_TEST_DATA_DIR "/bounces/") + fixture,
                            maildir + u"/new/1764550000.%1.localhost"_s.arg(++n));
        }
        // Every user holds this many messages right after start, which tests compare
        // filesInMaildir against.
        m_messageCount = int(fixtures.size());
        writeFile(root + u"/passwd"_s, passwd);
        QDir().mkpath(root + u"/run"_s);
        QDir().mkpath(root + u"/state"_s);
        // As root, Dovecot's processes and the mail belong to nobody; as a user, everything stays that user's.
        const bool asRoot = ::geteuid() == 0;
        QString user = u"nobody"_s;
        QString group = u"nogroup"_s;
        if (asRoot) {
            if (QProcess::execute(u"chown"_s, {u"-R"_s, u"nobody:nogroup"_s, root + u"/mail"_s}) != 0)
                return fail(error, u"chown failed"_s);
        } else {
            // Not root: the server runs as the current user and group, so the mail it touches
            // needs no chown.
            user = QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name);
            group = QString::fromLocal8Bit(::getgrgid(::getegid())->gr_name);
        }
        // Each port comes from a listener that closes again at once. The order is fixed: 0 IMAP, 1
        // IMAPS, 2 POP3, 3 POP3S, as the config markers and settings assume.
        for (int &port : m_ports)
            port = freePort();
        // Markers: %1 the root, %2 to %5 the four ports in m_ports order, %6 and %7 the user and
        // group filled by the last arg call.
        const QString config = uR"(protocols = imap pop3
listen = 127.0.0.1
base_dir = %1/run
state_dir = %1/state
log_path = %1/dovecot.log
default_internal_user = %6
default_internal_group = %7
default_login_user = %6
ssl = required
ssl_cert = <%1/cert.pem
ssl_key = <%1/key.pem
ssl_dh = </usr/share/dovecot/dh.pem
auth_mechanisms = plain
passdb {
  driver = passwd-file
  args = scheme=PLAIN %1/passwd
}
userdb {
  driver = static
  args = uid=%6 gid=%7 home=%1/mail/%u
}
mail_location = maildir:%1/mail/%u/Maildir
service anvil {
  chroot =
}
service imap-login {
  chroot =
  inet_listener imap {
    port = %2
  }
  inet_listener imaps {
    port = %3
    ssl = yes
  }
}
service pop3-login {
  chroot =
  inet_listener pop3 {
    port = %4
  }
  inet_listener pop3s {
    port = %5
    ssl = yes
  }
}
)"_s.arg(root)
                                   .arg(m_ports[0])
                                   .arg(m_ports[1])
                                   .arg(m_ports[2])
                                   .arg(m_ports[3])
                                   .arg(user, group);
        // %u is Dovecot's own variable: arg() leaves it alone (not %<digit>).
        const QString capability = imapCapability.isEmpty()
                                       ? QString()
                                       : u"protocol imap {\n  imap_capability = "_s + imapCapability + u"\n}\n"_s;
        // The optional protocol block goes last, so its imap_capability replaces Dovecot's list
        // for IMAP only.
        writeFile(root + u"/dovecot.conf"_s, (config + capability).toUtf8());
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        // -F keeps Dovecot in the foreground, so m_process owns the master process and stop's
        // terminate reaches it.
        m_process.start(u"dovecot"_s, {u"-F"_s, u"-c"_s, root + u"/dovecot.conf"_s});
        if (!m_process.waitForStarted(5000))
            return fail(error, u"dovecot did not start: "_s + m_process.errorString());
        // Ready means the POP3S port, m_ports[3], accepts a connection: up to 100 tries of at most
        // 100 ms to connect plus 100 ms sleep, about 20 s. A process that has exited ends the wait
        // early, and its output and the log go into the error.
        for (int attempt = 0; attempt < 100; ++attempt) {
            QTcpSocket socket;
            socket.connectToHost(u"127.0.0.1"_s, quint16(m_ports[3]));
            if (socket.waitForConnected(100))
                return true;
            if (m_process.state() != QProcess::Running)
                break;
            QThread::msleep(100);
        }
        return fail(error, u"dovecot is not listening: "_s + QString::fromUtf8(m_process.readAll()) + log());
    }

    void stop()
    {
        // Only a running process is terminated, with up to 10 s to exit, so calling stop twice, or
        // after a failed start, does nothing more.
        if (m_process.state() == QProcess::Running) {
            m_process.terminate();
            m_process.waitForFinished(10000);
        }
    }

    MailboxSettings settings(MailboxSettings::Protocol protocol, MailboxSettings::Security security,
                             const QString &user) const
    {
        MailboxSettings settings;
        settings.protocol = protocol;
        settings.security = security;
        settings.host = u"localhost"_s;
        const bool imap = protocol == MailboxSettings::Protocol::Imap;
        const bool implicit = security == MailboxSettings::Security::Implicit;
        // Example: IMAP with Implicit gives m_ports[1], the IMAPS listener; POP3 with StartTls
        // gives m_ports[2], the plain POP3 listener. Any security other than Implicit takes the
        // plain port.
        settings.port = imap ? (implicit ? m_ports[1] : m_ports[0]) : (implicit ? m_ports[3] : m_ports[2]);
        settings.user = user;
        settings.password = password;
        settings.caCertificatesFile = m_dir.path() + u"/cert.pem"_s;
        settings.connectTimeoutSeconds = 10;
        return settings;
    }

    int messageCount() const { return m_messageCount; }
    QString certificateFile() const { return m_dir.path() + u"/cert.pem"_s; }

    int filesInMaildir(const QString &user) const
    {
        const QString maildir = m_dir.path() + u"/mail/"_s + user + u"/Maildir"_s;
        // tmp is left out, so only delivered messages count, flagged or not.
        return int(QDir(maildir + u"/cur"_s).entryList(QDir::Files).size() +
                   QDir(maildir + u"/new"_s).entryList(QDir::Files).size());
    }

    // Messages whose Maildir name carries the \\Seen flag (":2,…S").
    int seenFiles(const QString &user) const
    {
        const QString maildir = m_dir.path() + u"/mail/"_s + user + u"/Maildir"_s;
        // Example: a name ending in ":2,RS" matches, one ending in ":2,T" does not; the static
        // regex is built once for all calls.
        static const QRegularExpression seen(u":2,[A-Za-z]*S"_s);
        int count = 0;
        for (const char *sub : {"cur", "new"})
            for (const QString &name : QDir(maildir + u'/' + QLatin1StringView(sub)).entryList(QDir::Files))
                count += seen.match(name).hasMatch() ? 1 : 0;
        return count;
    }

    // As another mail program leaves a message it deleted but did not expunge: the copy of fixture in
    // user's Maildir gets the \Deleted flag (Maildir's "T"). False when there is no such copy.
    bool flagDeleted(const QString &user, const QString &fixture) const
    {
        QFile original(QStringLiteral(EMAIL_TEST_DATA_DIR "/bounces/") + fixture);
        if (!original.open(QIODevice::ReadOnly))
            return false;
        const QByteArray content = original.readAll();
        const QString maildir = m_dir.path() + u"/mail/"_s + user + u"/Maildir"_s;
        // Only new is searched, so a copy already moved into cur is not found again and the call
        // returns false.
        for (const QString &name : QDir(maildir + u"/new"_s).entryList(QDir::Files)) {
            QFile copy(maildir + u"/new/"_s + name);
            // The copy is found by comparing whole file content with the fixture, since the names
            // carry only running numbers.
            if (!copy.open(QIODevice::ReadOnly) || copy.readAll() != content)
                continue;
            // Closed before the rename so the file is no longer held open while it moves.
            copy.close();
            // Moving into cur with ":2,T" gives the message the Deleted flag as its only flag.
            return QFile::rename(copy.fileName(), maildir + u"/cur/"_s + name + u":2,T"_s);
        }
        return false;
    }

    // Messages of user's Maildir that carry the \Deleted flag.
    int deletedFlagged(const QString &user) const
    {
        const QString maildir = m_dir.path() + u"/mail/"_s + user + u"/Maildir/cur"_s;
        // Only cur is scanned, since a name in new carries no flags.
        static const QRegularExpression trashed(u":2,[A-Za-z]*T"_s);
        int count = 0;
        for (const QString &name : QDir(maildir).entryList(QDir::Files))
            count += trashed.match(name).hasMatch() ? 1 : 0;
        return count;
    }

    QString log() const
    {
        QFile file(m_dir.path() + u"/dovecot.log"_s);
        // A missing or unreadable log gives an empty string.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private:
    static bool fail(QString &error, const QString &text)
    {
        // Stores the text and returns false, so start can report and fail in one return statement.
        error = text;
        return false;
    }
    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        // Nothing is written when the file cannot be opened, and the caller is not told.
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
    }
    static int freePort()
    {
        QTcpServer server;
        // Port 0 lets the system choose a free port; the server closes when it leaves scope,
        // leaving the number for Dovecot.
        server.listen(QHostAddress::LocalHost, 0);
        return server.serverPort();
    }

    QTemporaryDir m_dir;
    QProcess m_process;
    // Filled by start in the order IMAP, IMAPS, POP3, POP3S; zero until then.
    int m_ports[4] = {};
    int m_messageCount = 0;
};

} // namespace dovecot
