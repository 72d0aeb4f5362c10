/*
 * Sends mail over SMTP with libcurl and keeps one connection open across messages. openSession
 * creates a Session (one easy handle), sets its URL, timeouts, TLS and credentials, and runs a
 * NOOP transfer that carries the greeting, EHLO, STARTTLS and login; with credentials it repeats
 * that transfer once per mechanism until one logs in. sendInSession then reuses the handle for
 * MAIL, RCPT and DATA, feeding MimeWriter's output through Session::read. The debug callback is
 * the only view into the dialogue: it records the last command, the first reply of 400 or more,
 * the EHLO capabilities and the STARTTLS state. describeFailure turns that record into a Japanese
 * MailResult with a Failure kind.
 */
#include "SmtpTransport.h"

#include "MimeWriter.h"

#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QUrl>

#include <curl/curl.h>

#include <mutex>

using namespace Qt::StringLiterals;

namespace {

// The connect timeout is in milliseconds; the response timeout is in seconds and applies to each
// server reply.
constexpr long connectTimeoutMs = 30000;
constexpr long responseTimeoutSeconds = 60;

// Mechanisms in the order they are tried. ANONYMOUS, OTP, SKEY and CRAM-SHA1 are left out:
// libcurl cannot start them.
constexpr const char *mechanismOrder[] = {"PLAIN", "LOGIN", "EXTERNAL", "CRAM-MD5"};

// call_once keeps curl_global_init to one call per process, even when transports are created on
// several threads.
void initialiseCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The host name is used for EHLO only when every character is an ASCII letter or digit, '-' or
// '.'. Anything else, or an empty name, gives "localhost". Example: "my_pc" gives "localhost"
// because of the '_'.
QString defaultEhloName()
{
    const QString name = QSysInfo::machineHostName();
    for (const QChar c : name) {
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != u'-' && c != u'.')
            return u"localhost"_s;
    }
    return name.isEmpty() ? u"localhost"_s : name;
}

QString decodeReply(const QByteArray &reply)
{
    return QString::fromUtf8(reply).trimmed();
}

} // namespace

// One libcurl handle with the connection it keeps, plus what the protocol trace showed. The trace
// keeps server replies and command verbs only, never what follows AUTH.
class SmtpTransport::Session
{
public:
    // curl_easy_init can return null; openSession checks for that before setting any option.
    Session() : curl(curl_easy_init()) {}
    ~Session()
    {
        if (curl)
            curl_easy_cleanup(curl); // says QUIT on a live connection and closes it
        if (recipients)
            curl_slist_free_all(recipients);
        if (connectTo)
            curl_slist_free_all(connectTo);
        // The password bytes are overwritten before the array is released.
        password.fill('\0');
    }

    // Per-transfer trace state is reset before each transfer, while startTlsListed and the
    // capabilities carry over. readPosition goes back to zero, so a repeated transfer reads the
    // payload from its start.
    CURLcode perform()
    {
        errorBuffer[0] = '\0';
        lastCommand.clear();
        failureCode = 0;
        failureReply.clear();
        failureCommand.clear();
        dataAccepted = false;
        startTlsRefused = false;
        readPosition = 0;
        return curl_easy_perform(curl);
    }

    // Uses the first capability line that starts with "AUTH " or "AUTH=". Example: "250-AUTH plain
    // LOGIN" was stored as "AUTH plain LOGIN" and yields ["PLAIN", "LOGIN"].
    QByteArrayList authMechanisms() const
    {
        for (const QByteArray &line : capabilities) {
            const QByteArray upper = line.toUpper();
            if (upper.startsWith("AUTH ") || upper.startsWith("AUTH="))
                return upper.mid(5).simplified().split(' ');
        }
        return {};
    }

    void traceOut(const QByteArray &text)
    {
        const QByteArray line = text.trimmed();
        // The verb is the text before the first space. The whole line is matched as well, for
        // commands without arguments such as QUIT.
        const QByteArray verb = line.left(line.indexOf(' ')).toUpper();
        static const QByteArrayList plainVerbs = {"EHLO", "HELO", "STARTTLS", "MAIL", "RCPT",
                                                  "DATA", "NOOP", "RSET",     "QUIT"};
        if (plainVerbs.contains(verb) || plainVerbs.contains(line.toUpper())) {
            lastCommand = line;
            // Each EHLO or HELO starts a fresh capability list, collected from the reply lines
            // that follow.
            if (verb == "EHLO" || verb == "HELO") {
                capabilities.clear();
                collectingEhlo = true;
            }
        } else if (verb == "AUTH") {
            const QList<QByteArray> words = line.split(' ');
            // Only the mechanism name is kept, never the rest of the AUTH line, so any initial
            // response never reaches lastCommand or a message.
            lastCommand = "AUTH " + (words.size() > 1 ? words.at(1) : QByteArray());
        }
    }

    void traceIn(const QByteArray &text)
    {
        for (const QByteArray &raw : text.split('\n')) {
            const QByteArray line = raw.trimmed();
            // Lines shorter than three characters or not starting with three digits are not
            // replies and are skipped.
            if (line.size() < 3)
                continue;
            bool numeric = false;
            const int code = line.left(3).toInt(&numeric);
            if (!numeric)
                continue;
            // "250-" marks a continuation line; "250 " or a bare code marks the last line of a
            // reply.
            const bool last = line.size() == 3 || line.at(3) == ' ';
            if (collectingEhlo) {
                capabilities.append(line.mid(4));
                if (line.mid(4).trimmed().toUpper() == "STARTTLS")
                    startTlsListed = true;
                // Collection stops with the last line of the EHLO reply.
                collectingEhlo = !last;
            }
            if (last) {
                // 354 answers DATA: from here the body may have reached the server, which decides
                // between retrying and InDoubt.
                if (code == 354)
                    dataAccepted = true;
                // Any reply to STARTTLS other than 220 counts as a refusal; read then aborts, so
                // no body goes out in clear text.
                if (lastCommand.toUpper() == "STARTTLS" && code != 220)
                    startTlsRefused = true;
                // The first refusal is what the user needs; a QUIT that follows must not hide it.
                if (code >= 400 && failureCode == 0) {
                    failureCode = code;
                    failureReply = line;
                    failureCommand = lastCommand;
                }
            }
        }
    }

    static int debug(CURL *, curl_infotype type, char *data, size_t size, void *user)
    {
        auto *session = static_cast<Session *>(user);
        if (type == CURLINFO_HEADER_OUT)
            session->traceOut(QByteArray(data, qsizetype(size)));
        else if (type == CURLINFO_HEADER_IN)
            session->traceIn(QByteArray(data, qsizetype(size)));
        // A nonzero return is not allowed from a debug callback; it only observes.
        return 0;
    }

    static size_t read(char *buffer, size_t size, size_t count, void *user)
    {
        auto *session = static_cast<Session *>(user);
        // A server that refused STARTTLS on this connection never gets the message in clear text.
        if (session->startTlsRefused)
            return CURL_READFUNC_ABORT;
        // Copies at most the room libcurl offers. Returning 0 once the payload is used up ends the
        // body.
        const qsizetype room = qsizetype(size * count);
        const qsizetype chunk = std::min(room, session->payload.size() - session->readPosition);
        memcpy(buffer, session->payload.constData() + session->readPosition, size_t(chunk));
        session->readPosition += chunk;
        return size_t(chunk);
    }

    // Server output during a transfer is not needed, so it is swallowed here.
    static size_t discard(char *, size_t size, size_t count, void *) { return size * count; }

    CURL *curl = nullptr;
    curl_slist *recipients = nullptr;
    curl_slist *connectTo = nullptr;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    QByteArray password;
    bool credentials = false;

    QByteArray lastCommand;
    QByteArray failureCommand;
    QByteArray failureReply;
    int failureCode = 0;
    bool dataAccepted = false;
    bool startTlsListed = false;  // the server offered STARTTLS on some connection of the session
    bool startTlsRefused = false; // it answered STARTTLS with anything but 220 in this transfer
    bool collectingEhlo = false;
    QByteArrayList capabilities;

    QByteArray payload;
    qsizetype readPosition = 0;
};

SmtpTransport::SmtpTransport()
{
    initialiseCurlOnce();
    ehloName = defaultEhloName();
}

SmtpTransport::~SmtpTransport() = default;

// Closes the session first, then resets every field, with TLS switched back on.
void SmtpTransport::clearFields()
{
    closeSession();
    smtpServer.clear();
    smtpPort = 0;
    smtpUser.clear();
    smtpPassword.clear();
    smtpPasswordUnreadable = false;
    useTls = true;
    serverCaFile.clear();
    senderAddress.clear();
    senderName.clear();
    toAddresses.clear();
    ccAddresses.clear();
    bccAddresses.clear();
    subject.clear();
    priority = MailPriority::Normal;
    bodyLines.clear();
    attachments.clear();
}

void SmtpTransport::applySettings(const MailServerSettings &settings)
{
    closeSession();
    smtpServer = settings.host.trimmed();
    bool numeric = false;
    const int port = settings.port.trimmed().toInt(&numeric);
    // A port that is not a number or lies outside 1 to 65535 falls back to defaultPort. Example:
    // "abc" and "70000" both give defaultPort.
    smtpPort = numeric && port > 0 && port <= 65535 ? port : defaultPort;
    useTls = true;
    serverCaFile = settings.caFile.trimmed();
    // auth 1 means no login: user and password are cleared, so openSession sees no credentials.
    if (settings.auth == 1) {
        smtpUser.clear();
        smtpPassword.clear();
        smtpPasswordUnreadable = false;
    } else {
        const QString userId = settings.userId.trimmed();
        // An empty User ID logs in with the sender address.
        smtpUser = userId.isEmpty() ? settings.fromAddress.trimmed() : userId;
        smtpPassword = settings.password;
        smtpPasswordUnreadable = settings.passwordUnreadable;
    }
}

MailMessage SmtpTransport::message() const
{
    MailMessage message;
    message.senderEmail = senderAddress;
    message.senderName = senderName;
    message.to = toAddresses;
    message.cc = ccAddresses;
    message.bcc = bccAddresses;
    message.subject = subject;
    message.priority = priority;
    message.body = bodyLines;
    message.attachments = attachments;
    return message;
}

bool SmtpTransport::sessionOpen() const
{
    return m_session != nullptr;
}

void SmtpTransport::closeSession()
{
    m_session.reset();
}

// One message in a session of its own, closed whatever the result.
MailResult SmtpTransport::sendFields()
{
    MailResult result = openSession();
    if (result.ok)
        result = sendInSession();
    closeSession();
    return result;
}

MailResult SmtpTransport::sendInSession()
{
    return sendInSession(message());
}

namespace {

struct FailureContext
{
    QString server;
    int port;
    bool credentials;
    QString password;
    bool ownCaFile; // the settings name a certificate file for this server
};

// Both the password and its Base64 form are masked, since either can appear in a quoted reply.
QString redact(QString text, const QString &password)
{
    if (!password.isEmpty()) {
        text.replace(password, u"****"_s);
        text.replace(QString::fromLatin1(password.toUtf8().toBase64()), u"****"_s);
    }
    return text;
}

} // namespace

// Listed STARTTLS, then refused it: the message is never sent in clear text.
static MailResult startTlsRefusedFailure(const QString &server, const QByteArray &reply)
{
    // The server's reply goes into the text and into the detail. The kind is Stop.
    return MailResult::failure(u"SMTPサーバー「%1」が暗号化（STARTTLS）を拒否したため、送信を中止しました！"
                               "サーバーの管理者に確認してください。（%2）"_s.arg(server, decodeReply(reply)),
                               MailResult::Failure::Stop, decodeReply(reply));
}

// Turns a failed transfer into a Japanese message naming the server (never the password) and
// what to do next. Server replies are quoted; libcurl's own English never reaches the user.
static MailResult describeFailure(CURLcode code, const QByteArray &lastCommand, int lastReplyCode,
                                  const QByteArray &lastReply, bool dataAccepted, bool bodyHandedOver,
                                  const FailureContext &context)
{
    using Failure = MailResult::Failure;
    const QString server = context.server;
    // The reply is redacted once; every result built below carries it as the detail.
    const QString reply = redact(decodeReply(lastReply), context.password);
    const auto fail = [&reply](const QString &message, Failure kind) {
        return MailResult::failure(message, kind, reply);
    };
    // libcurl's own error codes are mapped first, whatever the server last replied.
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return fail(
            u"SMTPサーバー「%1」が見つかりません！設定のSMTPサーバー名とネットワークの接続を確認してください。"_s.arg(
                server),
            Failure::Stop);
    case CURLE_COULDNT_CONNECT:
        return fail(
            u"SMTPサーバー「%1」（ポート %2）に接続できません！設定のポート番号とネットワークの接続を確認してください。"_s
                .arg(server)
                .arg(context.port),
            Failure::Stop);
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
        return fail(u"SMTPサーバー「%1」の証明書を確認できません！SMTPサーバー名が証明書の名前と同じか、"
                    "サーバーの管理者に確認してください。"_s.arg(server) +
                        (context.ownCaFile
                             ? u"設定の「証明書ファイル」が、このサーバーの証明書を発行した認証局のものかも確認してください。"_s
                             : u"社内のサーバーが独自の認証局の証明書を使っている場合は、その認証局の証明書を設定の"
                               "「証明書ファイル」に指定してください。"_s),
                    Failure::Stop);
    case CURLE_SSL_CONNECT_ERROR:
        return fail(
            u"SMTPサーバー「%1」と暗号化通信を始められません！設定のポート番号（587 または 465）を確認してください。"_s
                .arg(server),
            Failure::Stop);
    case CURLE_USE_SSL_FAILED:
        // A refused STARTTLS is told before this; here the server did not offer it.
        return fail(
            context.credentials
                ? u"SMTPサーバー「%1」が暗号化（STARTTLS）に対応していないため、パスワードを守るために送信を中止しました！"_s
                      .arg(server)
                : u"SMTPサーバー「%1」が暗号化（STARTTLS）に対応していないため、送信を中止しました！"_s.arg(server),
            Failure::Stop);
    case CURLE_LOGIN_DENIED:
        return fail(
            reply.isEmpty()
                ? u"SMTPサーバー「%1」で認証に失敗しました！設定のユーザーIDとパスワードを確認してください。"_s.arg(
                      server)
                : u"SMTPサーバー「%1」で認証に失敗しました！設定のユーザーIDとパスワードを確認してください。（%2）"_s
                      .arg(server, reply),
            Failure::Stop);
    default:
        break;
    }
    // From here the server's first reply of 400 or more decides, read together with the command it
    // answered.
    if (lastReplyCode >= 400) {
        const QByteArray verb = lastCommand.left(4).toUpper();
        const qsizetype open = lastCommand.indexOf('<');
        const qsizetype close = lastCommand.lastIndexOf('>');
        const QString address =
            open >= 0 && close > open ? QString::fromUtf8(lastCommand.mid(open + 1, close - open - 1)) : QString();
        const bool permanent = lastReplyCode >= 500;
        const bool perMessage = verb == "RCPT" || verb == "DATA" || dataAccepted;
        // A 4xx reply to RCPT, DATA, MAIL or the body, or any 421, is Temporary. Example: 450 at
        // RCPT is Temporary with atRecipient set; 421 after EHLO is Temporary without it; 451 at
        // EHLO falls through to the general Stop.
        if (!permanent && (perMessage || verb == "MAIL" || lastReplyCode == 421)) {
            MailResult later = fail(u"SMTPサーバー「%1」が一時的に受け付けませんでした。（%2）"_s.arg(server, reply),
                                    Failure::Temporary);
            later.atRecipient = verb == "RCPT" && !dataAccepted;
            return later;
        }
        // After 354, a refusal concerns this message only, not the session.
        if (dataAccepted)
            return fail(u"SMTPサーバー「%1」がメールを受け付けませんでした！（%2）"_s.arg(server, reply),
                        permanent ? Failure::Refused : Failure::Stop);
        // A permanent RCPT refusal concerns this recipient, so atRecipient lets the caller judge
        // the address.
        if (verb == "RCPT") {
            MailResult refused =
                fail(u"宛先 %1 がSMTPサーバー「%2」に拒否されました！（%3）"_s.arg(address, server, reply),
                     Failure::Refused);
            refused.atRecipient = true;
            return refused;
        }
        if (verb == "DATA")
            return fail(u"SMTPサーバー「%1」がメールを受け付けませんでした！（%2）"_s.arg(server, reply),
                        Failure::Refused);
        // A refused sender stops the run, because every later message carries the same sender.
        if (verb == "MAIL")
            return fail(
                u"差出人 %1 がSMTPサーバー「%2」に拒否されました！設定の差出人アドレスを確認してください。（%3）"_s.arg(
                    address, server, reply),
                Failure::Stop);
        return fail(u"SMTPサーバー「%1」がエラーを返しました！設定を確認してください。（%2）"_s.arg(server, reply),
                    Failure::Stop);
    }
    // The codes that mean the connection broke or the server went silent.
    const bool lost = code == CURLE_SEND_ERROR || code == CURLE_RECV_ERROR || code == CURLE_GOT_NOTHING ||
                      code == CURLE_WEIRD_SERVER_REPLY || code == CURLE_OPERATION_TIMEDOUT;
    // InDoubt only when DATA was accepted and libcurl had read the whole body, so the final "."
    // may have been delivered.
    if (lost && dataAccepted && bodyHandedOver) {
        return fail(u"SMTPサーバー「%1」にメールを最後まで送った後、応答がないまま接続が切れました。"
                    "届いたかどうか分かりません。"_s.arg(server),
                    Failure::InDoubt);
    }
    // A timeout during an unfinished body is Temporary; before DATA it stops the run.
    if (code == CURLE_OPERATION_TIMEDOUT)
        return fail(
            u"SMTPサーバー「%1」から時間内に応答がありません！しばらくしてからもう一度送信してください。"_s.arg(server),
            lost && dataAccepted ? Failure::Temporary : Failure::Stop);
    // A broken connection before DATA is Temporary.
    if (lost)
        return fail(u"SMTPサーバー「%1」との接続が切れました！しばらくしてからもう一度送信してください。"_s.arg(server),
                    Failure::Temporary);
    // Any other libcurl code stops the run and names its number instead of libcurl's English text.
    return fail(
        u"SMTPサーバー「%1」への送信に失敗しました！しばらくしてからもう一度送信してください。（エラー番号 %2）"_s
            .arg(server)
            .arg(int(code)),
        Failure::Stop);
}

// The checks run in this order, each returning before a handle exists: server name, unreadable
// password, credentials without TLS, missing certificate file.
MailResult SmtpTransport::openSession()
{
    closeSession();
    if (smtpServer.trimmed().isEmpty())
        return MailResult::failure(u"SMTPサーバーが設定されていません！"_s);
    const int port = smtpPort > 0 && smtpPort <= 65535 ? smtpPort : defaultPort;
    // An unreadable password counts as credentials, so the check below stops the send instead of
    // sending without login.
    const bool credentials = !smtpUser.isEmpty() || !smtpPassword.isEmpty() || smtpPasswordUnreadable;
    if (credentials && smtpPasswordUnreadable) {
        return MailResult::failure(
            u"パスワードを保管場所から読み出せませんでした。SMTPサーバー「%1」への送信を中止しました。"
            "保管場所（キーリング）のロックを解除してから、もう一度送信してください。"_s.arg(smtpServer));
    }
    if (credentials && !useTls) {
        return MailResult::failure(
            u"暗号化しない接続ではパスワードを送れません！ SMTPサーバー「%1」への送信を中止しました。"_s.arg(
                smtpServer));
    }

    // The certificate file from the settings takes precedence over caCertificatesFile; only the
    // one from the settings is checked for existence.
    const QString caFile = !serverCaFile.isEmpty() ? serverCaFile : caCertificatesFile;
    if (!serverCaFile.isEmpty() && !QFileInfo(serverCaFile).isFile()) {
        return MailResult::failure(u"設定の証明書ファイル「%1」が見つからないため、SMTPサーバー「%2」に送信できません！"
                                   "設定の「証明書ファイル」を確認してください。"_s.arg(serverCaFile, smtpServer));
    }

    auto session = std::make_unique<Session>();
    CURL *curl = session->curl;
    if (!curl)
        return MailResult::failure(u"メール送信の準備ができません！"_s);
    session->credentials = credentials;

    const bool implicitTls = useTls && port == implicitTlsPort;
    QString host = smtpServer.trimmed();
    // An IPv6 literal is bracketed for the URL: "::1" becomes "[::1]".
    if (host.contains(u':') && !host.startsWith(u'['))
        host = u'[' + host + u']';
    // libcurl takes the URL's path as the EHLO name, so the name goes there percent-encoded.
    const QByteArray url = (implicitTls ? "smtps://" : "smtp://") + host.toUtf8() + ':' + QByteArray::number(port) +
                           '/' + QUrl::toPercentEncoding(ehloName.isEmpty() ? u"localhost"_s : ehloName);

    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    // NOSIGNAL keeps libcurl's timeouts from using signals, which matters when sending off the
    // main thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, connectTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, responseTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, session->errorBuffer);
    // Verbose mode is needed for the debug callback to be called at all, and that callback is the
    // only source of replies and capabilities.
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, &Session::debug);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, session.get());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Session::discard);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, &Session::read);
    curl_easy_setopt(curl, CURLOPT_READDATA, session.get());
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    // Each configured connectTo entry is added to one list, which libcurl uses to redirect the
    // connection.
    for (const QString &entry : connectTo)
        session->connectTo = curl_slist_append(session->connectTo, entry.toUtf8().constData());
    if (session->connectTo)
        curl_easy_setopt(curl, CURLOPT_CONNECT_TO, session->connectTo);
    if (!caFile.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, QFile::encodeName(caFile).constData());
    // Credentials only ever travel over TLS; without them a server lacking STARTTLS is accepted.
    curl_easy_setopt(curl, CURLOPT_USE_SSL,
                     credentials ? long(CURLUSESSL_ALL)
                     : useTls    ? long(CURLUSESSL_TRY)
                                 : long(CURLUSESSL_NONE));
    if (credentials) {
        // The session keeps its own copy of the password; its destructor overwrites that copy.
        session->password = smtpPassword.toUtf8();
        curl_easy_setopt(curl, CURLOPT_USERNAME, smtpUser.toUtf8().constData());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, session->password.constData());
    }
    // A NOOP transfer runs greeting, EHLO, STARTTLS and AUTH and leaves the connection open for
    // the messages; transfers on the same handle reuse it.
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "NOOP");

    // The port in the context is the one actually used, after the fallback above.
    const FailureContext context{smtpServer, port, credentials, smtpPassword, !serverCaFile.isEmpty()};
    const auto fail = [&](CURLcode code) {
        // A refused STARTTLS is reported ahead of whatever libcurl code followed it.
        if (session->startTlsRefused)
            return startTlsRefusedFailure(smtpServer, session->failureReply);
        return describeFailure(code, session->failureCommand, session->failureCode, session->failureReply,
                               session->dataAccepted, false, context);
    };

    // Without credentials, one NOOP transfer opens the session.
    if (!credentials) {
        const CURLcode code = session->perform();
        if (code != CURLE_OK || session->startTlsRefused)
            return fail(code);
        // A server that offers STARTTLS must keep to it on every later connection of the session.
        if (session->startTlsListed)
            curl_easy_setopt(curl, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
        m_session = std::move(session);
        return MailResult::success();
    }

    QByteArray firstRefusal;
    bool serverListKnown = false;
    // The first pass tries PLAIN while the server's list is still unknown. After that, only
    // mechanisms the server listed are tried.
    for (const char *mechanism : mechanismOrder) {
        if (serverListKnown && !session->authMechanisms().contains(mechanism))
            continue;
        const QByteArray loginOptions = QByteArray("AUTH=") + mechanism;
        curl_easy_setopt(curl, CURLOPT_LOGIN_OPTIONS, loginOptions.constData());
        const CURLcode code = session->perform();
        serverListKnown = serverListKnown || !session->capabilities.isEmpty();
        const bool offered = session->authMechanisms().contains(mechanism);
        if (code == CURLE_OK) {
            // Success with the mechanism not offered means no login took place, so the loop ends
            // without a session.
            if (!offered)
                break; // the server named no AUTH at all, so libcurl went on without logging in
            m_session = std::move(session);
            return MailResult::success();
        }
        // Any error other than a refused login, such as a network or TLS failure, ends the
        // attempts with its own message.
        if (code != CURLE_LOGIN_DENIED)
            return fail(code);
        // The first refusal of an offered mechanism is kept for the message; "535" stands in when
        // no reply was captured.
        if (offered && firstRefusal.isEmpty())
            firstRefusal = session->failureReply.isEmpty() ? QByteArray("535") : session->failureReply;
    }
    // No offered mechanism was refused, so none of the four could be used.
    if (firstRefusal.isEmpty())
        return MailResult::failure(u"SMTPサーバー「%1」に使える認証方式がありません！"_s.arg(smtpServer));
    return MailResult::failure(
        u"SMTPサーバー「%1」で認証に失敗しました！設定のユーザーIDとパスワードを確認してください。（%2）"_s.arg(
            smtpServer, redact(decodeReply(firstRefusal), smtpPassword)));
}

MailResult SmtpTransport::sendInSession(const MailMessage &message)
{
    // Opens a session when none is kept, so a single call also works on its own.
    if (!m_session) {
        const MailResult opened = openSession();
        if (!opened.ok)
            return opened;
    }
    const MimeWriter writer(message);
    QByteArray data;
    // A MIME writing failure is returned before the connection is touched.
    const MailResult written = writer.write(data);
    if (!written.ok)
        return written;
    const QString sender = writer.envelopeSender();
    const QStringList recipients = writer.envelopeRecipients();
    if (recipients.isEmpty())
        return MailResult::failure(u"宛先がありません！"_s);

    Session &session = *m_session;
    CURL *curl = session.curl;
    // The previous message's recipient list is freed before the new one is built.
    if (session.recipients) {
        curl_slist_free_all(session.recipients);
        session.recipients = nullptr;
    }
    for (const QString &recipient : recipients)
        session.recipients =
            curl_slist_append(session.recipients, QByteArray('<' + recipient.toUtf8() + '>').constData());
    session.payload = data;
    // Clearing the custom request turns the transfer from NOOP into MAIL, RCPT and DATA.
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, nullptr);
    const QByteArray mailFrom = '<' + sender.toUtf8() + '>';
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, mailFrom.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, session.recipients);
    // Upload mode makes libcurl pull the body through Session::read, with its size known in
    // advance.
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(data.size()));

    CURLcode code = session.perform();
    // The server may have closed the kept connection since the last message. Nothing of this
    // message was accepted yet, so one more try on a new connection cannot send it twice.
    const bool dropped = code == CURLE_SEND_ERROR || code == CURLE_RECV_ERROR || code == CURLE_GOT_NOTHING ||
                         code == CURLE_WEIRD_SERVER_REPLY;
    // Retried only when no 354 was seen and there was either no refusal or a 421. Example: a kept
    // connection the server closed while idle gives CURLE_GOT_NOTHING with failureCode 0, so one
    // fresh connection is tried.
    if (code != CURLE_OK && dropped && !session.dataAccepted &&
        (session.failureCode == 0 || session.failureCode == 421)) {
        curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
        code = session.perform();
        // Switched off again so that later messages reuse the new connection.
        curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 0L);
    }
    // Everything of the body was handed to libcurl, which then ends it with the final ".".
    const bool handedOver = session.readPosition >= session.payload.size();
    session.payload.clear();
    // Checked before the libcurl code, so a refused STARTTLS during the resend is reported as
    // such.
    if (session.startTlsRefused)
        return startTlsRefusedFailure(smtpServer, session.failureReply);
    if (code == CURLE_OK)
        return MailResult::success();
    const FailureContext context{smtpServer, smtpPort, session.credentials, smtpPassword, !serverCaFile.isEmpty()};
    return describeFailure(code, session.failureCommand, session.failureCode, session.failureReply,
                           session.dataAccepted, handedOver, context);
}
