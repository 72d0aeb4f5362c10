/*
 * Checks an IMAP or POP3 mailbox for returned-mail notices through libcurl and can remove the ones
 * it finds. MailSession keeps one easy handle for the whole run and sets every option again on
 * each request. Its progress callback turns a cancellation into CURLE_ABORTED_BY_CALLBACK until
 * finishing() switches that off, so clean-up requests still complete. run() lists the messages,
 * and on IMAP it also notes which are unread. For each message it fetches the headers first and
 * the whole message only when the headers look like a notice, then parses it. It then restores the
 * unread marks and last deletes the notices if the settings ask for it.
 */
#include "MailboxReader.h"

#include "BounceParser.h"

#include <QRegularExpression>
#include <QUrl>

#include <curl/curl.h>

using namespace Qt::StringLiterals;

namespace {

// One libcurl handle kept for the whole check, so every request reuses the same logged-in connection.
class MailSession
{
public:
    // A port of 0 picks the default for the protocol and security: IMAP with StartTls gives 143
    // and scheme "imap", and POP3 with Implicit gives 995 and "pop3s".
    MailSession(const MailboxSettings &settings, JobContext &context) : m_settings(settings), m_context(context)
    {
        // A function-local static runs curl_global_init only once per process, before the first
        // handle is made.
        static const CURLcode global = curl_global_init(CURL_GLOBAL_DEFAULT);
        Q_UNUSED(global);
        m_curl = curl_easy_init();
        const bool imap = settings.protocol == MailboxSettings::Protocol::Imap;
        const bool implicit = settings.security == MailboxSettings::Security::Implicit;
        const int port = settings.port > 0 ? settings.port : imap ? (implicit ? 993 : 143) : (implicit ? 995 : 110);
        const QString scheme = imap ? (implicit ? u"imaps"_s : u"imap"_s) : (implicit ? u"pop3s"_s : u"pop3"_s);
        QUrl url;
        url.setScheme(scheme);
        url.setHost(settings.host);
        url.setPort(port);
        m_base = url.toEncoded();
        // The credentials and CA path are kept as byte arrays for the session's life, so every
        // request can hand their constData() to libcurl.
        m_user = settings.user.toUtf8();
        m_password = settings.password.toUtf8();
        m_caFile = settings.caCertificatesFile.toLocal8Bit();
    }
    ~MailSession()
    {
        if (m_curl)
            curl_easy_cleanup(m_curl); // POP3: QUIT, which is when the server removes what was marked
    }
    MailSession(const MailSession &) = delete;
    MailSession &operator=(const MailSession &) = delete;

    const QByteArray &base() const { return m_base; }
    // Requests from now on run to their end even after "中止": putting the mailbox back as it was.
    void finishing() { m_finishing = true; }

    // One request: url relative to the server; custom replaces the protocol's default command.
    CURLcode request(const QByteArray &path, const QByteArray &custom, QByteArray &out, bool noBody = false)
    {
        out.clear();
        CURL *curl = m_curl;
        const QByteArray url = m_base + path;
        curl_easy_setopt(curl, CURLOPT_URL, url.constData());
        curl_easy_setopt(curl, CURLOPT_USERNAME, m_user.constData());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, m_password.constData());
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, long(m_settings.connectTimeoutSeconds));
        // Together with the next line, this aborts a transfer that moves less than 1 byte per
        // second for 60 seconds, which libcurl reports as CURLE_OPERATION_TIMEDOUT.
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
        // CURLUSESSL_ALL demands TLS for both security choices, so with StartTls the request fails
        // when the server does not offer the upgrade.
        curl_easy_setopt(curl, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(curl, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
        if (!m_caFile.isEmpty())
            curl_easy_setopt(curl, CURLOPT_CAINFO, m_caFile.constData());
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, m_error);
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, custom.isEmpty() ? nullptr : custom.constData());
        curl_easy_setopt(curl, CURLOPT_NOBODY, noBody ? 1L : 0L);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &MailSession::write);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &out);
        // The transfer-info callback is only called when progress reporting is switched on.
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &MailSession::progress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
        // The error buffer is cleared just before the transfer, so errorText() shows only this
        // request's text and otherwise falls back to the code's generic string.
        m_error[0] = '\0';
        return curl_easy_perform(curl);
    }

    QString errorText(CURLcode code) const
    {
        return m_error[0] ? QString::fromUtf8(m_error) : QString::fromUtf8(curl_easy_strerror(code));
    }

private:
    // Appends every chunk to the caller's buffer. Returning less than size * count would make
    // libcurl abort the transfer.
    static size_t write(char *data, size_t size, size_t count, void *user)
    {
        static_cast<QByteArray *>(user)->append(data, qsizetype(size * count));
        return size * count;
    }
    static int progress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        const auto *session = static_cast<MailSession *>(user);
        // A non-zero return aborts the transfer. It does so only while the context reports
        // cancellation and finishing() has not been called.
        return !session->m_finishing && session->m_context.cancelled() ? 1 : 0;
    }

    const MailboxSettings &m_settings;
    JobContext &m_context;
    CURL *m_curl = nullptr;
    QByteArray m_base;
    QByteArray m_user;
    QByteArray m_password;
    QByteArray m_caFile;
    char m_error[CURL_ERROR_SIZE] = {};
    bool m_finishing = false;
};

// The user's message for a failed request: what happened and what to do, the library's text as detail.
QString failureMessage(CURLcode code, const QString &detail)
{
    // Time-outs share the connection message because a stalled transfer and an unreachable server
    // leave the user the same checks to make.
    QString message;
    switch (code) {
    case CURLE_LOGIN_DENIED:
        message = u"メールボックスにログインできませんでした。ユーザー名とパスワードを確認してください。"_s;
        break;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
        message = u"受信メールサーバーに接続できませんでした。サーバー名とポート番号を確認してください。"_s;
        break;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_USE_SSL_FAILED:
        message = u"受信メールサーバーと暗号化した接続ができませんでした。"
                  u"サーバー名、ポート番号と暗号化の方式を確認してください。"_s;
        break;
    default:
        message = u"受信メールボックスを読めませんでした。しばらくしてからもう一度確認してください。"_s;
        break;
    }
    return message + u"\n詳細: "_s + detail;
}

// Whether an IMAP CAPABILITY reply names capability.
bool hasCapability(const QByteArray &reply, const QByteArray &capability)
{
    // Lines are split on LF and trimmed, which also drops CR. For example, "* CAPABILITY IMAP4rev1
    // UIDPLUS IDLE" matches "UIDPLUS" token by token, ignoring case.
    for (const QByteArray &line : reply.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (!trimmed.toUpper().startsWith("* CAPABILITY "))
            continue;
        for (const QByteArray &name : trimmed.split(' '))
            if (name.compare(capability, Qt::CaseInsensitive) == 0)
                return true;
    }
    return false;
}

// The messages an IMAP EXPUNGE reply says were removed ("* 3 EXPUNGE").
int expungedCount(const QByteArray &reply)
{
    // Counts only untagged EXPUNGE lines. A UID EXPUNGE reply with "* 3 EXPUNGE", "* 3 EXPUNGE"
    // and a tagged OK gives 2.
    static const QRegularExpression expunged(u"^\\* \\d+ EXPUNGE\\s*$"_s, QRegularExpression::CaseInsensitiveOption);
    int count = 0;
    for (const QString &line : QString::fromLatin1(reply).split(QRegularExpression(u"\r?\n"_s)))
        count += expunged.match(line).hasMatch() ? 1 : 0;
    return count;
}

// Cuts the text at the first blank line, trying CRLF before bare LF. A reply with no blank line is
// returned whole, as a header-only fetch may be.
QByteArray headerBlock(const QByteArray &message)
{
    qsizetype end = message.indexOf("\r\n\r\n");
    if (end < 0)
        end = message.indexOf("\n\n");
    return end < 0 ? message : message.left(end);
}

} // namespace

MailboxBounceJob::MailboxBounceJob(MailboxSettings settings) : m_settings(std::move(settings)) {}

JobResult MailboxBounceJob::run(JobContext &context)
{
    // The results are reset first, so running the same job again does not add to the last run's
    // notices and counts.
    m_notices.clear();
    m_messages = 0;
    m_deleted = 0;
    m_deleteWithheld = false;
    const bool imap = m_settings.protocol == MailboxSettings::Protocol::Imap;
    MailSession session(m_settings, context);
    QByteArray out;
    // The folder name is percent-encoded into the URL path: "INBOX" becomes "/INBOX" and "Bounce
    // Box" becomes "/Bounce%20Box".
    const QByteArray folder =
        QByteArray("/") + QUrl::toPercentEncoding(m_settings.folder.isEmpty() ? u"INBOX"_s : m_settings.folder);
    context.progress(0, 0, u"受信メールボックスに接続しています"_s);

    // The messages: IMAP UIDs, or POP3 message numbers.
    QStringList references;
    // On POP3 a request to "/" without a custom command makes libcurl send LIST, which answers
    // with lines such as "1 2048".
    CURLcode code = imap ? session.request(folder, "UID SEARCH ALL", out) : session.request("/", {}, out);
    if (code == CURLE_ABORTED_BY_CALLBACK)
        return JobResult::cancelled(u"不達メールの確認を中止しました。"_s);
    if (code != CURLE_OK)
        return JobResult::failed(failureMessage(code, session.errorText(code)));
    const QStringList lines = QString::fromLatin1(out).split(QRegularExpression(u"\r?\n"_s), Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        if (imap) {
            // "* SEARCH 4 7 9" loses its first 8 characters, and the rest splits into the UIDs
            // "4", "7" and "9".
            if (line.startsWith(u"* SEARCH"_s))
                references += line.mid(8).split(u' ', Qt::SkipEmptyParts);
        } else {
            // Only a first word that parses as a number is taken as a message number, so any other
            // line of the listing is skipped.
            const QString number = line.section(u' ', 0, 0);
            bool ok = false;
            number.toInt(&ok);
            if (ok)
                references.append(number);
        }
    }
    m_messages = int(references.size());

    // IMAP marks what is fetched as read; the messages the user has not read yet are marked unread again,
    // whatever way the check ends.
    QStringList unseen;
    // The unread set is read before anything is fetched, because fetching a whole message marks it
    // read.
    if (imap && !references.isEmpty()) {
        code = session.request(folder, "UID SEARCH UNSEEN", out);
        if (code != CURLE_OK)
            return JobResult::failed(failureMessage(code, session.errorText(code)));
        for (const QString &line : QString::fromLatin1(out).split(QRegularExpression(u"\r?\n"_s)))
            if (line.startsWith(u"* SEARCH"_s))
                unseen += line.mid(8).split(u' ', Qt::SkipEmptyParts);
    }
    QStringList fetched;
    // Clears \Seen only on messages that were both fetched and unread before the check. With
    // fetched 4,7 and unseen 7,9 it sends "UID STORE 7 -FLAGS.SILENT (\Seen)". finishing() comes
    // first so the request is not cancelled, and its result is not checked.
    auto keepUnread = [&] {
        QStringList again;
        for (const QString &reference : std::as_const(fetched))
            if (unseen.contains(reference))
                again.append(reference);
        session.finishing();
        if (!again.isEmpty())
            session.request(folder, "UID STORE " + again.join(u',').toLatin1() + " -FLAGS.SILENT (\\Seen)", out);
    };

    QStringList toDelete;
    // Cancellation is checked here between messages, and within a transfer through the progress
    // callback.
    for (qsizetype i = 0; i < references.size(); ++i) {
        if (context.cancelled()) {
            keepUnread();
            return JobResult::cancelled(u"不達メールの確認を中止しました。"_s);
        }
        const QString &reference = references.at(i);
        context.progress(i, references.size(), u"%1 / %2 通目を確認しています"_s.arg(i + 1).arg(references.size()));
        // The headers first: only notices are read whole.
        fetched.append(reference);
        // The header fetch uses "/INBOX/;UID=42;SECTION=HEADER" on IMAP and "TOP 42 0" on POP3,
        // which returns the headers and zero body lines. A failed header fetch skips the bounce
        // test and falls through to the failure handling below.
        code = imap ? session.request(folder + "/;UID=" + reference.toLatin1() + ";SECTION=HEADER", {}, out)
                    : session.request("/", "TOP " + reference.toLatin1() + " 0", out);
        if (code == CURLE_OK && !BounceParser::headersLookLikeBounce(headerBlock(out)))
            continue;
        if (code == CURLE_OK)
            code = imap ? session.request(folder + "/;UID=" + reference.toLatin1(), {}, out)
                        : session.request("/" + reference.toLatin1(), {}, out);
        if (code == CURLE_ABORTED_BY_CALLBACK) {
            keepUnread();
            return JobResult::cancelled(u"不達メールの確認を中止しました。"_s);
        }
        if (code != CURLE_OK) {
            keepUnread();
            return JobResult::failed(failureMessage(code, session.errorText(code)));
        }
        // Headers that look like a notice do not settle it: only a report that parses as a bounce
        // is kept and queued for deletion.
        BounceReport report = BounceParser::parse(out);
        if (!report.isBounce)
            continue;
        m_notices.push_back({reference, std::move(report)});
        toDelete.append(reference);
    }
    // The unread marks are restored once all messages are read and before any deletion, so the
    // restore still runs when deletion is withheld or fails.
    keepUnread();
    context.progress(references.size(), references.size(), u"受信メールボックスを確認しました"_s);

    if (m_settings.deleteNotices && !toDelete.isEmpty()) {
        if (imap) {
            // A plain EXPUNGE removes every message flagged \Deleted, also those another mail program flagged
            // and left: only UID EXPUNGE (UIDPLUS) removes exactly the notices, so without it nothing is removed.
            code = session.request(folder, "CAPABILITY", out);
            if (code != CURLE_OK)
                return JobResult::failed(failureMessage(code, session.errorText(code)));
            // Without UIDPLUS the job still reports the notices found. It deletes nothing and sets
            // m_deleteWithheld so the caller can say why.
            if (!hasCapability(out, "UIDPLUS")) {
                m_deleteWithheld = true;
                return JobResult::done(u"不達メールが %1 通見つかりました。"_s.arg(m_notices.size()));
            }
            // UIDs go in batches of 200 per command. With 450 notices that makes three rounds of
            // 200, 200 and 50 UIDs.
            constexpr qsizetype perCommand = 200;
            for (qsizetype first = 0; first < toDelete.size(); first += perCommand) {
                const QByteArray set = toDelete.mid(first, perCommand).join(u',').toLatin1();
                code = session.request(folder, "UID STORE " + set + " +FLAGS.SILENT (\\Deleted)", out);
                if (code == CURLE_OK)
                    code = session.request(folder, "UID EXPUNGE " + set, out);
                if (code != CURLE_OK)
                    return JobResult::failed(failureMessage(code, session.errorText(code)));
                // The count is what the server reports as expunged, not how many UIDs were sent.
                m_deleted += expungedCount(out);
            }
        } else {
            for (const QString &reference : std::as_const(toDelete)) {
                // NOBODY tells libcurl that DELE returns no listing to transfer. The server
                // removes the marked messages only when the session closes.
                code = session.request("/" + reference.toLatin1(), "DELE", out, true);
                if (code != CURLE_OK)
                    return JobResult::failed(failureMessage(code, session.errorText(code)));
                ++m_deleted;
            }
        }
    }
    return JobResult::done(u"不達メールが %1 通見つかりました。"_s.arg(m_notices.size()));
}
