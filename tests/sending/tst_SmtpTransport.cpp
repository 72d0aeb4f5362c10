/*
 * Tests the SMTP sender against a scripted local peer that records each connection, AUTH attempt,
 * DATA event and stored message as JSON. Each test starts an SmtpPeer with command-line switches
 * that make it accept, refuse, defer or drop at a chosen step. It then drives SmtpTransport either
 * with sendFields, which sends one message from the form fields, or through openSession,
 * sendInSession and closeSession. The checks read back what the peer saw and what MailResult
 * reports. The peer's certificate must exist before any test runs, so initTestCase creates it
 * first.
 */
#include "SmtpPeer.h"
#include "SmtpTransport.h"

#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Mixes ASCII punctuation with non-ASCII characters, so credentials are sent through both AUTH
// mechanisms with multibyte UTF-8. Failure texts are checked for not containing it.
const QString password = u"s3cret!パス"_s;

// Scans the peer's list of [name, value] header pairs and returns the value of the first pair
// whose name matches case-insensitively.
QString header(const QJsonObject &parsed, const QString &name)
{
    for (const QJsonValue &pair : parsed.value(u"headers"_s).toArray()) {
        if (pair.toArray().at(0).toString().compare(name, Qt::CaseInsensitive) == 0)
            return pair.toArray().at(1).toString();
    }
    // An absent header yields an empty string, which the Bcc check in content relies on.
    return {};
}

// The server points the client at the peer; port 465 (implicit TLS) is mapped onto the peer's port.
void configure(SmtpTransport &mail, quint16 port, bool implicitTls = false)
{
    // Resets whatever an earlier configuration or applySettings left behind, so each test starts
    // from these fields alone.
    mail.clearFields();
    mail.smtpServer = u"localhost"_s;
    // For implicit TLS the client is told to use SmtpTransport::implicitTlsPort on localhost.
    // connectTo, in libcurl's host:port:connect-host:connect-port form, then sends that connection
    // to the peer's real port.
    mail.smtpPort = implicitTls ? SmtpTransport::implicitTlsPort : port;
    if (implicitTls)
        mail.connectTo = {u"localhost:465:127.0.0.1:%1"_s.arg(port)};
    // Trusting the peer's own certificate makes TLS verification of "localhost" pass. The
    // certificate tests clear this or change the host to make it fail.
    mail.caCertificatesFile = SmtpPeer::certificateFile();
    // sendEmail checks that the peer received exactly this EHLO name.
    mail.ehloName = u"tester.example"_s;
    mail.senderAddress = u"taro@example.jp"_s;
    mail.senderName = u"山田 太郎"_s;
    mail.toAddresses = u"hanako@example.com"_s;
    mail.subject = u"テスト"_s;
    mail.bodyLines = {u"本文"_s};
}

// Turns the peer's auth events, in the order recorded, into entries such as "PLAIN-" then
// "LOGIN+": the mechanism name plus '+' on success or '-' on failure.
QStringList authTrail(const SmtpPeer &peer)
{
    QStringList trail;
    for (const QJsonObject &event : peer.events(u"auth"_s))
        trail.append(event.value(u"mechanism"_s).toString() + (event.value(u"success"_s).toBool() ? u'+' : u'-'));
    return trail;
}

// A minimal message whose subject and body carry the number, so the session tests can match stored
// messages to send order.
MailMessage numbered(int number)
{
    MailMessage message;
    message.senderEmail = u"taro@example.jp"_s;
    message.to = u"hanako@example.com"_s;
    message.subject = u"連絡 %1"_s.arg(number);
    message.body = {u"本文 %1"_s.arg(number)};
    return message;
}

} // namespace

// Each private slot is a Qt Test function. Slots ending in _data supply rows to the slot of the
// same name without the suffix.
class SmtpTransportTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sendEmail_data();
    void sendEmail();
    void content();
    void certificate_data();
    void certificate();
    void unreachable();
    void runSession();
    void runSessionReconnects();
    void bodyTakenThenDroppedIsNotSentAgain();
    void failureKinds_data();
    void failureKinds();
    void unreadablePasswordStopsTheSend();
    void serverCertificateFile_data();
    void serverCertificateFile();
    void applySettings_data();
    void applySettings();
};

// Runs once before every other slot. If the certificate cannot be made, the whole run stops here.
void SmtpTransportTest::initTestCase()
{
    QVERIFY(SmtpPeer::makeCertificate());
}

// One row per server behaviour. The peer arguments set up the account and the fault. failureText
// is a fragment expected in the error message. trail is the expected authTrail. tls is whether the
// stored message arrived over TLS.
void SmtpTransportTest::sendEmail_data()
{
    QTest::addColumn<QStringList>("peerArguments");
    QTest::addColumn<bool>("implicitTls");
    QTest::addColumn<bool>("credentials");
    QTest::addColumn<QString>("failureText"); // empty: the send succeeds
    QTest::addColumn<QStringList>("trail");   // AUTH attempts the peer saw
    QTest::addColumn<bool>("tls");

    const QStringList account = {u"--user"_s, u"taro"_s, u"--password"_s, password};
    QTest::newRow("STARTTLS and PLAIN") << account << false << true << QString() << QStringList{u"PLAIN+"_s} << true;
    QTest::newRow("PLAIN refused, LOGIN next") << account + QStringList{u"--refuse"_s, u"PLAIN"_s} << false << true
                                               << QString() << QStringList{u"PLAIN-"_s, u"LOGIN+"_s} << true;
    QTest::newRow("only LOGIN offered") << account + QStringList{u"--exclude"_s, u"PLAIN"_s} << false << true
                                        << QString() << QStringList{u"LOGIN+"_s} << true;
    QTest::newRow("implicit TLS") << account + QStringList{u"--tls"_s, u"implicit"_s} << true << true << QString()
                                  << QStringList{u"PLAIN+"_s} << true;
    QTest::newRow("no credentials, STARTTLS offered")
        << QStringList() << false << false << QString() << QStringList() << true;
    QTest::newRow("no credentials, no STARTTLS")
        << QStringList{u"--tls"_s, u"none"_s} << false << false << QString() << QStringList() << false;
    // The peer is willing to take AUTH without TLS, but the client is expected to refuse to send
    // credentials in the clear. The trail stays empty and the error mentions STARTTLS.
    QTest::newRow("credentials, no STARTTLS") << account + QStringList{u"--tls"_s, u"none"_s, u"--auth-in-clear"_s}
                                              << false << true << u"STARTTLS"_s << QStringList() << false;
    QTest::newRow("STARTTLS listed then refused, credentials")
        << account + QStringList{u"--refuse-starttls"_s, u"--auth-in-clear"_s} << false << true
        << u"暗号化（STARTTLS）を拒否"_s << QStringList() << false;
    QTest::newRow("STARTTLS listed then refused, no credentials")
        << QStringList{u"--refuse-starttls"_s} << false << false << u"暗号化（STARTTLS）を拒否"_s << QStringList()
        << false;
    QTest::newRow("every mechanism refused") << account + QStringList{u"--refuse"_s, u"PLAIN,LOGIN"_s} << false << true
                                             << u"認証に失敗"_s << QStringList{u"PLAIN-"_s, u"LOGIN-"_s} << true;
    // With a wrong password both PLAIN and LOGIN are tried and fail, and the server's 535 reply
    // appears in the message.
    QTest::newRow("wrong password") << QStringList{u"--user"_s, u"taro"_s, u"--password"_s, u"other"_s} << false << true
                                    << u"535"_s << QStringList{u"PLAIN-"_s, u"LOGIN-"_s} << true;
    QTest::newRow("no usable mechanism") << account + QStringList{u"--exclude"_s, u"PLAIN,LOGIN"_s} << false << true
                                         << u"認証方式"_s << QStringList() << true;
    QTest::newRow("recipient refused") << account + QStringList{u"--reject-rcpt"_s, u"nobody@example.jp"_s} << false
                                       << true << u"宛先 nobody@example.jp"_s << QStringList{u"PLAIN+"_s} << true;
    // The peer drops the connection at MAIL. Two successful PLAIN logins are expected, meaning the
    // client reconnected and authenticated again, yet nothing is stored and the send fails.
    QTest::newRow("connection dropped") << account + QStringList{u"--drop-on-mail"_s} << false << true
                                        << u"接続が切れました"_s << QStringList{u"PLAIN+"_s, u"PLAIN+"_s} << true;
}

void SmtpTransportTest::sendEmail()
{
    QFETCH(QStringList, peerArguments);
    QFETCH(bool, implicitTls);
    QFETCH(bool, credentials);
    QFETCH(QString, failureText);
    QFETCH(QStringList, trail);
    QFETCH(bool, tls);

    SmtpPeer peer;
    QVERIFY(peer.start(peerArguments));
    SmtpTransport mail;
    configure(mail, peer.port(), implicitTls);
    if (credentials) {
        mail.smtpUser = u"taro"_s;
        mail.smtpPassword = password;
    }
    // Every row carries this Cc, so the "recipient refused" row can reject it at RCPT while other
    // rows accept it.
    mail.ccAddresses = u"nobody@example.jp"_s;

    const MailResult result = mail.sendFields();
    // sendFields is expected to close its connection whether it succeeded or failed.
    QVERIFY(!mail.sessionOpen());
    QCOMPARE(authTrail(peer), trail);
    const QList<QJsonObject> messages = peer.messages();
    if (failureText.isEmpty()) {
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.first().value(u"tls"_s).toBool(), tls);
        QCOMPARE(messages.first().value(u"login"_s).toString(), credentials ? u"taro"_s : QString());
        QCOMPARE(messages.first().value(u"ehlo"_s).toString(), u"tester.example"_s);
    } else {
        QVERIFY(!result.ok);
        QVERIFY2(result.message.contains(failureText), qPrintable(result.message));
        // Failure messages must name the server and must not echo the password.
        QVERIFY2(result.message.contains(u"localhost"_s), qPrintable(result.message));
        QVERIFY(!result.message.contains(password));
        QVERIFY(messages.isEmpty());
    }
}

// Sends a message with Japanese names, a dot-leading body, a priority, Bcc and two attachments.
// The test checks each part as the peer parsed it.
void SmtpTransportTest::content()
{
    SmtpPeer peer;
    QVERIFY(peer.start({u"--user"_s, u"taro@example.jp"_s, u"--password"_s, password}));
    QTemporaryDir dir;
    QByteArray binary;
    // 70000 bytes cycling through values 0 to 250, which gives a large attachment with many
    // control and high bytes.
    for (int i = 0; i < 70000; ++i)
        binary += char(i % 251);
    QFile file(dir.filePath(u"データ.bin"_s));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(binary);
    file.close();
    const QString pdfPath = QStringLiteral(EMAIL_TEST_DATA_DIR) + u"/sending/見積書.pdf"_s;
    QFile pdf(pdfPath);
    QVERIFY(pdf.open(QIODevice::ReadOnly));

    SmtpTransport mail;
    configure(mail, peer.port());
    mail.applySettings({u"localhost"_s, QString::number(peer.port()), QString(), password, u"taro@example.jp"_s, 0});
    mail.toAddresses = u"佐藤 花子 <hanako@example.com>, jiro@example.net"_s;
    mail.ccAddresses = u"鈴木 一郎 <ichiro@example.org>"_s;
    mail.bccAddresses = u"hidden@example.jp"_s;
    mail.subject = u"お見積り～ご案内 – 第2版"_s;
    mail.priority = MailPriority::High;
    mail.bodyLines = {u"佐藤 花子 様"_s, QString(), u".一行目が点で始まる行"_s, u"."_s, u"以上です。"_s};
    mail.attachments = {pdfPath, file.fileName()};
    const MailResult result = mail.sendFields();
    QVERIFY2(result.ok, qPrintable(result.message));

    const QList<QJsonObject> messages = peer.messages();
    QCOMPARE(messages.size(), 1);
    const QJsonObject received = messages.first();
    QCOMPARE(received.value(u"login"_s).toString(), u"taro@example.jp"_s);
    QCOMPARE(received.value(u"mail_from"_s).toString(), u"taro@example.jp"_s);
    // The envelope lists To, Cc and Bcc addresses in that order.
    QCOMPARE(received.value(u"rcpt_tos"_s).toArray(), (QJsonArray{u"hanako@example.com"_s, u"jiro@example.net"_s,
                                                                  u"ichiro@example.org"_s, u"hidden@example.jp"_s}));
    // The Bcc address reaches the server only in the envelope: the raw message bytes never contain
    // it.
    QVERIFY(!QByteArray::fromBase64(received.value(u"raw_b64"_s).toString().toLatin1()).contains("hidden"));
    QCOMPARE(header(received, u"From"_s), u"山田 太郎 <taro@example.jp>"_s);
    QCOMPARE(header(received, u"To"_s), u"佐藤 花子 <hanako@example.com>, jiro@example.net"_s);
    QCOMPARE(header(received, u"Cc"_s), u"鈴木 一郎 <ichiro@example.org>"_s);
    // The expected subject has the full-width tilde replaced by a wave dash and the en dash by a
    // hyphen, so the transport is expected to convert these characters.
    QCOMPARE(header(received, u"Subject"_s), u"お見積り〜ご案内 - 第2版"_s);
    QCOMPARE(header(received, u"X-Priority"_s), u"2 (High)"_s);
    QCOMPARE(header(received, u"Bcc"_s), QString());

    const QJsonArray parts = received.value(u"parts"_s).toArray();
    // One text part followed by the attachments, in the order listed in mail.attachments.
    QCOMPARE(parts.size(), 3);
    QCOMPARE(parts.at(0).toObject().value(u"text"_s).toString(), mail.bodyLines.join(u"\r\n"_s) + u"\r\n"_s);
    QCOMPARE(parts.at(1).toObject().value(u"filename"_s).toString(), u"見積書.pdf"_s);
    QCOMPARE(QByteArray::fromBase64(parts.at(1).toObject().value(u"payload_b64"_s).toString().toLatin1()),
             pdf.readAll());
    QCOMPARE(parts.at(2).toObject().value(u"filename"_s).toString(), u"データ.bin"_s);
    QCOMPARE(QByteArray::fromBase64(parts.at(2).toObject().value(u"payload_b64"_s).toString().toLatin1()), binary);
}

// Two ways for certificate verification to fail: connecting by IP address so the name does not
// match, or not trusting the test authority.
void SmtpTransportTest::certificate_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("trustTestCertificate");

    QTest::newRow("name does not match") << u"127.0.0.1"_s << true;
    QTest::newRow("certificate not trusted") << u"localhost"_s << false;
}

// A TLS failure must stop the send before any AUTH, so no credentials leave the client and nothing
// is stored.
void SmtpTransportTest::certificate()
{
    QFETCH(QString, host);
    QFETCH(bool, trustTestCertificate);
    SmtpPeer peer;
    QVERIFY(peer.start({u"--user"_s, u"taro"_s, u"--password"_s, password}));
    SmtpTransport mail;
    configure(mail, peer.port());
    mail.smtpServer = host;
    if (!trustTestCertificate)
        mail.caCertificatesFile.clear();
    mail.smtpUser = u"taro"_s;
    mail.smtpPassword = password;
    const MailResult result = mail.sendFields();
    QVERIFY(!result.ok);
    QVERIFY2(result.message.contains(u"証明書"_s), qPrintable(result.message));
    QVERIFY(result.message.contains(host));
    QVERIFY(authTrail(peer).isEmpty());
    QVERIFY(peer.messages().isEmpty());
}

// Nothing is expected to listen on port 1, so the connection fails and the message quotes the host
// in 「」.
void SmtpTransportTest::unreachable()
{
    SmtpTransport mail;
    configure(mail, 1);
    const MailResult result = mail.sendFields();
    QVERIFY(!result.ok);
    QVERIFY2(result.message.contains(u"「localhost」"_s), qPrintable(result.message));
}

// Three messages share one session and therefore one connection id. The later sendFields opens its
// own connection. The result is one PLAIN login per connection, two in all.
void SmtpTransportTest::runSession()
{
    SmtpPeer peer;
    QVERIFY(peer.start({u"--user"_s, u"taro"_s, u"--password"_s, password}));
    SmtpTransport mail;
    configure(mail, peer.port());
    mail.smtpUser = u"taro"_s;
    mail.smtpPassword = password;

    // Calls go through the MailTransport interface, so the session methods are exercised as
    // callers of the base type see them.
    MailTransport &transport = mail;
    QVERIFY(transport.openSession().ok);
    for (int i = 1; i <= 3; ++i) {
        const MailResult result = transport.sendInSession(numbered(i));
        QVERIFY2(result.ok, qPrintable(result.message));
    }
    transport.closeSession();
    QVERIFY(mail.sendFields().ok);

    const QList<QJsonObject> messages = peer.messages();
    QCOMPARE(messages.size(), 4);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(header(messages.at(i), u"Subject"_s), u"連絡 %1"_s.arg(i + 1));
        QCOMPARE(messages.at(i).value(u"connection"_s), messages.first().value(u"connection"_s));
    }
    QVERIFY(messages.at(3).value(u"connection"_s) != messages.first().value(u"connection"_s));
    QCOMPARE(authTrail(peer), (QStringList{u"PLAIN+"_s, u"PLAIN+"_s}));
}

// The peer drops after each stored message. Each sendInSession is expected to reconnect, which
// gives three distinct connection ids for three messages.
void SmtpTransportTest::runSessionReconnects()
{
    SmtpPeer peer;
    QVERIFY(peer.start({u"--user"_s, u"taro"_s, u"--password"_s, password, u"--drop-after-message"_s}));
    SmtpTransport mail;
    configure(mail, peer.port());
    mail.smtpUser = u"taro"_s;
    mail.smtpPassword = password;

    QVERIFY(mail.openSession().ok);
    for (int i = 1; i <= 3; ++i) {
        const MailResult result = mail.sendInSession(numbered(i));
        QVERIFY2(result.ok, qPrintable(result.message));
    }
    mail.closeSession();

    const QList<QJsonObject> messages = peer.messages();
    QCOMPARE(messages.size(), 3);
    QSet<int> connections;
    for (const QJsonObject &message : messages)
        connections.insert(message.value(u"connection"_s).toInt());
    QCOMPARE(connections.size(), 3);
}

// The server had the body when the connection broke: another try could mail the customer twice.
void SmtpTransportTest::bodyTakenThenDroppedIsNotSentAgain()
{
    SmtpPeer peer;
    QVERIFY(peer.start({u"--user"_s, u"taro"_s, u"--password"_s, password, u"--drop-after-body"_s}));
    SmtpTransport mail;
    configure(mail, peer.port());
    mail.smtpUser = u"taro"_s;
    mail.smtpPassword = password;
    QVERIFY(mail.openSession().ok);
    const MailResult result = mail.sendInSession(numbered(1));
    mail.closeSession();
    QVERIFY(!result.ok);
    QVERIFY2(result.message.contains(u"localhost"_s), qPrintable(result.message));
    // Exactly one DATA reached the peer: after a drop that follows the body, the client must not
    // try again.
    QCOMPARE(peer.events(u"data"_s).size(), 1);
}

// What each failure means for the recipient, and a Japanese text without libcurl's English.
void SmtpTransportTest::failureKinds_data()
{
    QTest::addColumn<QStringList>("peerArguments");
    // A MailResult::Failure value stored as int, because the test data columns need a registered
    // type.
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("stored"); // messages the peer kept
    // A prefix expected both in the message and at the start of result.reply. An empty value skips
    // that check, for drops where there is no reply.
    QTest::addColumn<QString>("reply");
    const QString to = u"hanako@example.com"_s;
    QTest::newRow("refused at RCPT") << QStringList{u"--reject-rcpt"_s, to} << int(MailResult::Failure::Refused) << 0
                                     << u"550 5.1.1"_s;
    QTest::newRow("refused after the data")
        << QStringList{u"--refuse-message"_s, u"1"_s} << int(MailResult::Failure::Refused) << 0 << u"554 5.7.1"_s;
    QTest::newRow("4xx at RCPT") << QStringList{u"--defer-rcpt"_s, to} << int(MailResult::Failure::Temporary) << 0
                                 << u"451 4.3.0"_s;
    // A drop before the final dot means the server never accepted the message, so it is Temporary
    // and nothing is stored. A drop after the dot stores one message but leaves the client
    // InDoubt.
    QTest::newRow("dropped before the final dot")
        << QStringList{u"--drop-before-end"_s, to} << int(MailResult::Failure::Temporary) << 0 << QString();
    QTest::newRow("dropped after the final dot")
        << QStringList{u"--drop-after-end"_s, to} << int(MailResult::Failure::InDoubt) << 1 << QString();
    // Failures during openSession (STARTTLS or login) are Stop. For these rows sendInSession is
    // never reached.
    QTest::newRow("STARTTLS refused") << QStringList{u"--refuse-starttls"_s} << int(MailResult::Failure::Stop) << 0
                                      << u"454"_s;
    QTest::newRow("login refused") << QStringList{u"--refuse"_s, u"PLAIN,LOGIN"_s} << int(MailResult::Failure::Stop)
                                   << 0 << QString();
}

void SmtpTransportTest::failureKinds()
{
    QFETCH(QStringList, peerArguments);
    QFETCH(int, kind);
    QFETCH(int, stored);
    QFETCH(QString, reply);
    SmtpPeer peer;
    QVERIFY(peer.start(QStringList{u"--user"_s, u"taro"_s, u"--password"_s, password} + peerArguments));
    SmtpTransport mail;
    configure(mail, peer.port());
    mail.smtpUser = u"taro"_s;
    mail.smtpPassword = password;
    // If the session cannot be opened, its result is the one checked. Otherwise the single send's
    // result is.
    MailResult result = mail.openSession();
    if (result.ok)
        result = mail.sendInSession(numbered(1));
    mail.closeSession();
    QVERIFY(!result.ok);
    QCOMPARE(int(result.kind), kind);
    QCOMPARE(peer.messages().size(), stored);
    QVERIFY2(result.message.contains(u"「localhost」"_s), qPrintable(result.message));
    if (!reply.isEmpty()) {
        QVERIFY2(result.message.contains(reply), qPrintable(result.message));
        QVERIFY2(result.reply.startsWith(reply), qPrintable(result.reply));
    }
    // Only the answer to the recipient's address is the recipient's.
    QCOMPARE(result.atRecipient, QTest::currentDataTag() == QByteArray("refused at RCPT") ||
                                     QTest::currentDataTag() == QByteArray("4xx at RCPT"));
    // The text before the quoted reply is Japanese only: no words of libcurl's.
    const QString own = result.message.section(u'（', 0, 0);
    // Three or more consecutive ASCII letters count as an English word. The protocol names, host
    // and address removed below are the permitted exceptions.
    static const QRegularExpression english(u"[A-Za-z]{3,}"_s);
    QString withoutNames = own;
    withoutNames.remove(u"SMTP"_s)
        .remove(u"STARTTLS"_s)
        .remove(u"localhost"_s)
        .remove(u"hanako@example.com"_s)
        .remove(u"ID"_s);
    QVERIFY2(!withoutNames.contains(english), qPrintable(result.message));
}

// A password that cannot be read from storage must fail the send before any connection is made, so
// the peer records no connect and no AUTH.
void SmtpTransportTest::unreadablePasswordStopsTheSend()
{
    SmtpPeer peer;
    QVERIFY(peer.start({u"--user"_s, u"taro"_s, u"--password"_s, password}));
    SmtpTransport mail;
    configure(mail, peer.port());
    MailServerSettings settings{u"localhost"_s, QString::number(peer.port()), u"taro"_s,
                                QString(),      u"taro@example.jp"_s,         0};
    settings.passwordUnreadable = true;
    mail.applySettings(settings);
    const MailResult result = mail.sendFields();
    QVERIFY(!result.ok);
    QVERIFY2(result.message.contains(u"パスワードを保管場所から読み出せませんでした"_s), qPrintable(result.message));
    QVERIFY(peer.events(u"connect"_s).isEmpty());
    QVERIFY(authTrail(peer).isEmpty());
}

// A server whose certificate comes from an authority the system does not trust (an office CA): refused
// without the settings' certificate file, accepted with it, over STARTTLS and over SMTPS alike.
void SmtpTransportTest::serverCertificateFile_data()
{
    QTest::addColumn<bool>("implicitTls");
    QTest::newRow("STARTTLS") << false;
    QTest::newRow("SMTPS") << true;
}

void SmtpTransportTest::serverCertificateFile()
{
    QFETCH(bool, implicitTls);
    SmtpPeer peer;
    QVERIFY(peer.start({u"--tls"_s, implicitTls ? u"implicit"_s : u"starttls"_s, u"--user"_s, u"taro"_s,
                        u"--password"_s, password}));
    SmtpTransport mail;
    configure(mail, peer.port(), implicitTls);
    mail.caCertificatesFile.clear(); // only what the settings say
    // The port for SMTPS is implicitTlsPort, so configure's connectTo mapping still routes the
    // connection to the peer.
    MailServerSettings settings{u"localhost"_s, QString::number(implicitTls ? SmtpTransport::implicitTlsPort : peer.port()),
                                u"taro"_s, password, u"taro@example.jp"_s, 0};

    mail.applySettings(settings);
    // sendInSession is called without openSession, so it is expected to open a session on its own.
    MailResult result = mail.sendInSession(numbered(1));
    QVERIFY(!result.ok);
    QVERIFY2(result.message.contains(u"証明書を確認できません"_s) && result.message.contains(u"「証明書ファイル」"_s),
             qPrintable(result.message));
    QVERIFY(peer.messages().isEmpty());

    settings.caFile = u"/nonexistent/社内CA.pem"_s;
    mail.applySettings(settings);
    // Connections counted before the send, so the comparison below shows that a missing CA file
    // fails without contacting the server.
    const int connections = int(peer.events(u"connect"_s).size());
    result = mail.sendInSession(numbered(2));
    QVERIFY(!result.ok);
    QVERIFY2(result.message.contains(u"「/nonexistent/社内CA.pem」が見つからない"_s), qPrintable(result.message));
    QCOMPARE(peer.events(u"connect"_s).size(), connections); // not even tried

    settings.caFile = SmtpPeer::certificateFile();
    mail.applySettings(settings);
    result = mail.sendInSession(numbered(3));
    QVERIFY2(result.ok, qPrintable(result.message));
    // Closing before inspecting the peer, so the later send starts from a closed session.
    mail.closeSession();
    QCOMPARE(peer.messages().size(), 1);
    QVERIFY(peer.messages().first().value(u"tls"_s).toBool());
    QCOMPARE(peer.messages().first().value(u"login"_s).toString(), u"taro"_s);

    // Cleared again: the system's authorities only, refused once more.
    settings.caFile.clear();
    mail.applySettings(settings);
    QVERIFY(!mail.sendInSession(numbered(4)).ok);
    QCOMPARE(peer.messages().size(), 1);
}

// Rows cover port parsing and the auth mode. Surrounding spaces are trimmed. An empty, non-numeric
// or over-65535 port falls back to 587. An empty user ID falls back to the sender address. Auth 1
// clears both user and password.
void SmtpTransportTest::applySettings_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("userId");
    QTest::addColumn<int>("auth");
    QTest::addColumn<int>("expectedPort");
    QTest::addColumn<QString>("expectedUser");
    QTest::addColumn<bool>("expectedPassword");

    QTest::newRow("submission port, user ID") << u"587"_s << u"smtp-user"_s << 0 << 587 << u"smtp-user"_s << true;
    QTest::newRow("implicit TLS port") << u"465"_s << u"smtp-user"_s << 2 << 465 << u"smtp-user"_s << true;
    QTest::newRow("spaces around port") << u" 2525 "_s << QString() << 0 << 2525 << u"taro@example.jp"_s << true;
    QTest::newRow("empty port, no user ID") << QString() << QString() << 2 << 587 << u"taro@example.jp"_s << true;
    QTest::newRow("garbage port") << u"abc"_s << QString() << 0 << 587 << u"taro@example.jp"_s << true;
    QTest::newRow("port out of range") << u"70000"_s << QString() << 0 << 587 << u"taro@example.jp"_s << true;
    QTest::newRow("no authentication") << u"25"_s << u"smtp-user"_s << 1 << 25 << QString() << false;
}

void SmtpTransportTest::applySettings()
{
    QFETCH(QString, port);
    QFETCH(QString, userId);
    QFETCH(int, auth);
    QFETCH(int, expectedPort);
    QFETCH(QString, expectedUser);
    QFETCH(bool, expectedPassword);

    SmtpTransport mail;
    mail.clearFields();
    mail.applySettings({u"smtp.example.jp"_s, port, userId, password, u"taro@example.jp"_s, auth});
    QCOMPARE(mail.smtpServer, u"smtp.example.jp"_s);
    QCOMPARE(mail.smtpPort, expectedPort);
    QCOMPARE(mail.smtpUser, expectedUser);
    QCOMPARE(mail.smtpPassword, expectedPassword ? password : QString());
    // useTls is set on every row, including port 25 with no authentication.
    QVERIFY(mail.useTls);
}

// No GUI is needed here: the peer and transport run without a QApplication.
QTEST_GUILESS_MAIN(SmtpTransportTest)
#include "tst_SmtpTransport.moc"
