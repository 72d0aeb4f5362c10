/*
 * Runs the FTP operations of one session through libcurl, on one easy handle that a multi handle
 * drives so the control connection survives between operations. Each operation resets the handle
 * with applyCommon, sets a URL built from an absolute path and, when needed, a list of quoted
 * commands, then calls Handle::perform. The static callbacks of Handle collect reply lines,
 * listing bytes or file bytes and report progress. outcome turns the libcurl code and the last
 * reply into an FtpResult and decides whether the session still counts as connected. m_current
 * changes only after login or from a 257 reply to PWD, and uploadInto follows its own reuse rules
 * through m_uploadConnection and m_loginFolder.
 */
#include "FtpSession.h"

#include "FtpFailure.h"
#include "FtpListParser.h"

#include <QDate>
#include <QFile>
#include <QIODevice>

#include <curl/curl.h>

using namespace Qt::StringLiterals;

namespace {

// Set as both the receive and the upload buffer size in applyCommon: 512 KiB.
constexpr long transferBufferBytes = 512 * 1024;
// libcurl 7.88 can leave the data connection of a transfer on a reused control connection out of the
// sockets it waits on; curl_easy_perform then sleeps its whole one-second poll before it looks again.
// Our own wait never sleeps longer than this.
constexpr int longestWaitMs = 10;

// Its constructor runs libcurl's global initialisation. As a function-local static in ensureCurl,
// it is built once, on the first call.
struct CurlGlobal
{
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

void ensureCurl()
{
    static CurlGlobal global;
}

} // namespace

// Per-session libcurl state, plus the fields that the static callbacks reach through their user
// pointer. applyCommon resets the per-operation fields before every transfer.
struct FtpSession::Handle
{
    // The transfers of a session run on one multi handle, whose connection cache keeps the control
    // connection between them.
    CURLM *multi = nullptr;
    // The one easy handle that every operation configures again. It is created only when the multi
    // handle exists, so a null curl also covers a failed multi init.
    CURL *curl = nullptr;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    QList<QByteArray> replies; // server reply lines of the last operation
    QByteArray body;           // listing data
    // When set, downloaded bytes go to this device instead of body. Both device pointers belong to
    // the caller of store, retrieve or uploadInto and are cleared after perform.
    QIODevice *output = nullptr;
    QFile *input = nullptr;
    // Total in bytes that the progress callback falls back to when libcurl reports none; -1 for
    // unknown.
    qint64 expected = -1;
    bool upload = false;
    const Progress *progress = nullptr;
    bool cancelled = false;
    bool writeFailed = false;
    // Set by a "234 " reply and read by outcome to latch m_encrypted. applyCommon does not reset
    // it, so it lasts as long as the handle.
    bool sawAuthAccepted = false;
    // Set by a "230 " reply. uploadInto presets it, because a reused connection sends no new 230.
    bool loggedIn = false;
    // Owned by the handle and freed by clearQuote, which applyCommon and the destructor call.
    curl_slist *quote = nullptr;

    Handle()
    {
        ensureCurl();
        multi = curl_multi_init();
        curl = multi ? curl_easy_init() : nullptr;
    }
    ~Handle()
    {
        clearQuote();
        if (curl)
            curl_easy_cleanup(curl);
        // Closes the cached control connection (QUIT on a live one).
        if (multi)
            curl_multi_cleanup(multi);
    }
    // curl_easy_perform, waiting on the session's multi handle in short steps.
    CURLcode perform()
    {
        // The easy handle joins the multi handle only for this operation and leaves it again
        // before returning, whatever the result.
        if (curl_multi_add_handle(multi, curl) != CURLM_OK)
            return CURLE_FAILED_INIT;
        CURLcode result = CURLE_OK;
        bool done = false;
        int running = 1;
        while (!done) {
            // A multi-level failure is reported as CURLE_OUT_OF_MEMORY, so outcome still builds a
            // failure message for it.
            if (curl_multi_perform(multi, &running) != CURLM_OK) {
                result = CURLE_OUT_OF_MEMORY;
                break;
            }
            int left = 0;
            // Reads every queued message, and only the DONE message of this easy handle supplies
            // the result. When running drops to 0 with no such message, result stays CURLE_OK.
            while (CURLMsg *message = curl_multi_info_read(multi, &left)) {
                if (message->msg == CURLMSG_DONE && message->easy_handle == curl) {
                    result = message->data.result;
                    done = true;
                }
            }
            if (done || running == 0)
                break;
            // Waits at most longestWaitMs per loop, so a socket left out of the wait costs about
            // 10 ms instead of a full second.
            if (curl_multi_poll(multi, nullptr, 0, longestWaitMs, nullptr) != CURLM_OK) {
                result = CURLE_OUT_OF_MEMORY;
                break;
            }
        }
        curl_multi_remove_handle(multi, curl);
        return result;
    }
    void clearQuote()
    {
        if (quote)
            curl_slist_free_all(quote);
        quote = nullptr;
    }

    // libcurl passes each server reply line here. Line endings are stripped first, so "230 Login
    // ok\r\n" is stored as "230 Login ok" and sets loggedIn. A continuation line such as "230-..."
    // has no space after the code and sets nothing.
    static size_t header(char *data, size_t size, size_t count, void *user)
    {
        auto *self = static_cast<Handle *>(user);
        QByteArray line(data, qsizetype(size * count));
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        if (line.startsWith("234 "))
            self->sawAuthAccepted = true;
        if (line.startsWith("230 "))
            self->loggedIn = true;
        self->replies.append(line);
        return size * count;
    }
    // Returning 0 instead of the byte count makes libcurl abort the download with a write error,
    // and writeFailed records that the device caused it. Without an output device, the bytes
    // collect in body for list.
    static size_t write(char *data, size_t size, size_t count, void *user)
    {
        auto *self = static_cast<Handle *>(user);
        const qint64 bytes = qint64(size * count);
        if (self->output) {
            if (self->output->write(data, bytes) != bytes) {
                self->writeFailed = true;
                return 0;
            }
        } else {
            self->body.append(data, bytes);
        }
        return size * count;
    }
    // Returning 0 ends the upload, so a null input sends an empty file. A read error returns
    // CURL_READFUNC_ABORT, which fails the transfer.
    static size_t read(char *buffer, size_t size, size_t count, void *user)
    {
        auto *self = static_cast<Handle *>(user);
        const qint64 got = self->input ? self->input->read(buffer, qint64(size * count)) : 0;
        if (got < 0)
            return CURL_READFUNC_ABORT;
        return size_t(got);
    }
    // Returns 0 without calling when no Progress is set or it is empty. The upload flag picks
    // which counters to report. A total of 0 falls back to expected: with 4096 expected, the
    // caller sees (done, 4096). Returning 1 makes libcurl stop with CURLE_ABORTED_BY_CALLBACK, and
    // cancelled lets outcome tell this stop from other aborts.
    static int progressCallback(void *user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow)
    {
        auto *self = static_cast<Handle *>(user);
        if (!self->progress || !*self->progress)
            return 0;
        const qint64 done = self->upload ? qint64(ulnow) : qint64(dlnow);
        qint64 total = self->upload ? qint64(ultotal) : qint64(dltotal);
        if (total <= 0)
            total = self->expected;
        if (!(*self->progress)(done, total)) {
            self->cancelled = true;
            return 1;
        }
        return 0;
    }

    // The last reply that carries a code, and its code.
    QByteArray lastReply() const
    {
        // A final reply line has a digit 1–5 first and a space at index 3. Lines such as
        // "211-Features" or " MLST type*;size*;" are skipped. The scan runs from the end, so the
        // newest reply wins.
        for (qsizetype i = replies.size() - 1; i >= 0; --i) {
            const QByteArray &line = replies.at(i);
            if (line.size() >= 4 && line[3] == ' ' && line[0] >= '1' && line[0] <= '5')
                return line;
        }
        return {};
    }
};

FtpSession::FtpSession(FtpOptions options) : m_options(std::move(options)) {}

FtpSession::~FtpSession()
{
    disconnect();
}

void FtpSession::disconnect()
{
    // Cleaning up the handle sends QUIT on a live connection and closes it.
    m_handle.reset();
    // Everything tied to the connection returns to its defaults, so a later connectToServer or
    // uploadInto starts from a known state.
    m_connected = false;
    m_encrypted = false;
    m_noMlsd = false;
    m_uploadConnection = false;
    m_loginFolder.clear();
    m_current = "/";
}

// Rejects CR, LF and NUL in anything that becomes part of a command line.
bool FtpSession::safeArgument(const QByteArray &argument)
{
    // A line break would end the command and start another one of the server's choosing.
    return !argument.contains('\r') && !argument.contains('\n') && !argument.contains('\0');
}

// Example: with m_current "/pub", name "a.txt" gives "/pub/a.txt". At "/", no second slash is
// added, so the result is "/a.txt".
QByteArray FtpSession::remotePath(const QByteArray &name) const
{
    if (name.startsWith('/'))
        return name;
    QByteArray path = m_current;
    if (!path.endsWith('/'))
        path += '/';
    return path + name;
}

QByteArray FtpSession::urlFor(const QByteArray &absolutePath) const
{
    // An IPv6 literal such as "::1" becomes "[::1]" so that its colons are not read as the port
    // separator.
    QString host = m_options.host.trimmed();
    if (host.contains(u':') && !host.startsWith(u'['))
        host = u'[' + host + u']';
    // "%2F" makes the path absolute; each byte of a name travels percent-encoded.
    QByteArray path = absolutePath;
    while (path.startsWith('/'))
        path.remove(0, 1);
    return "ftp://" + host.toUtf8() + ':' + QByteArray::number(m_options.port) + "/%2F" + path.toPercentEncoding("/");
}

namespace {

// Calls curl_easy_reset, then sets every option that all operations share, then clears the
// per-operation fields of the handle. Callers add the URL and their own options only after this
// call, because the reset would wipe them.
void applyCommon(CURL *curl, FtpSession::Handle &handle, const FtpOptions &options, const QByteArray &user,
                 const QByteArray &password)
{
    curl_easy_reset(curl);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Resolves IPv4 addresses only.
    curl_easy_setopt(curl, CURLOPT_IPRESOLVE, long(CURL_IPRESOLVE_V4));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, long(options.connectTimeoutSeconds));
    curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, long(options.stallSeconds));
    // Together with LOW_SPEED_TIME, a transfer that moves less than 1 byte per second for
    // stallSeconds fails as timed out.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(options.stallSeconds));
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, handle.errorBuffer);
    curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
    // Explicit FTPS when offered, with a protected data channel; plain FTP otherwise.
    curl_easy_setopt(curl, CURLOPT_USE_SSL, long(CURLUSESSL_TRY));
    curl_easy_setopt(curl, CURLOPT_FTPSSLAUTH, long(CURLFTPAUTH_TLS));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    if (!options.caCertificatesFile.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, options.caCertificatesFile.toLocal8Bit().constData());
    // NOCWD makes libcurl send each command on the full path instead of changing into every folder
    // first.
    curl_easy_setopt(curl, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_NOCWD));
    // Connects the data channel to the control connection's address, not to the address given in
    // the PASV reply.
    curl_easy_setopt(curl, CURLOPT_FTP_SKIP_PASV_IP, 1L);
    curl_easy_setopt(curl, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, transferBufferBytes);
    curl_easy_setopt(curl, CURLOPT_UPLOAD_BUFFERSIZE, transferBufferBytes);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &FtpSession::Handle::header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &handle);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &FtpSession::Handle::write);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &handle);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, &FtpSession::Handle::read);
    curl_easy_setopt(curl, CURLOPT_READDATA, &handle);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &FtpSession::Handle::progressCallback);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &handle);
    // Resets the per-operation fields. sawAuthAccepted and loggedIn stay, because they describe
    // the connection and not one transfer.
    handle.errorBuffer[0] = 0;
    handle.replies.clear();
    handle.body.clear();
    handle.output = nullptr;
    handle.input = nullptr;
    handle.expected = -1;
    handle.upload = false;
    handle.progress = nullptr;
    handle.cancelled = false;
    handle.writeFailed = false;
    handle.clearQuote();
}

// The folder in a "257" reply: between the first quote and its closing one; "" stands for ".
QByteArray folderFromReply(const QList<QByteArray> &replies)
{
    for (qsizetype i = replies.size() - 1; i >= 0; --i) {
        const QByteArray &line = replies.at(i);
        if (!line.startsWith("257"))
            continue;
        const qsizetype open = line.indexOf('"');
        if (open < 0)
            continue;
        QByteArray folder;
        for (qsizetype j = open + 1; j < line.size(); ++j) {
            if (line[j] == '"') {
                if (j + 1 < line.size() && line[j + 1] == '"') {
                    folder += '"';
                    ++j;
                    continue;
                }
                return folder;
            }
            folder += line[j];
        }
    }
    return {};
}

// "550 No such file" gives 550. A reply shorter than three characters or not starting with digits
// gives 0.
int replyCode(const QByteArray &reply)
{
    return reply.size() >= 3 ? reply.first(3).toInt() : 0;
}

} // namespace

FtpResult FtpSession::outcome(int code, bool sawCancel, FtpStage stage)
{
    const CURLcode result = CURLcode(code);
    // Once an AUTH TLS acceptance has been seen, the session stays marked encrypted until
    // disconnect.
    m_encrypted = m_encrypted || (m_handle && m_handle->sawAuthAccepted);
    if (result == CURLE_OK)
        return FtpResult::success();
    // Counts as a cancel only when the progress callback stopped the transfer. Any other abort is
    // reported as an ordinary failure.
    if (result == CURLE_ABORTED_BY_CALLBACK && sawCancel) {
        FtpResult cancelled = FtpResult::failure(u"中止しました。"_s);
        cancelled.cancelled = true;
        return cancelled;
    }
    const QByteArray reply = m_handle ? m_handle->lastReply() : QByteArray();
    FtpFailure failure;
    failure.curlCode = code;
    failure.stage = stage;
    failure.lastReply = reply;
    // Prefers libcurl's specific error-buffer text to the generic text for the code.
    failure.detail = m_handle && m_handle->errorBuffer[0] ? QString::fromUtf8(m_handle->errorBuffer)
                                                          : QString::fromUtf8(curl_easy_strerror(result));
    failure.host = m_options.host.trimmed();
    failure.port = m_options.port;
    failure.stallSeconds = m_options.stallSeconds;
    const QString message = ftpFailureMessage(failure);
    // A connection that failed to open or log in is not a session.
    if (result == CURLE_COULDNT_CONNECT || result == CURLE_COULDNT_RESOLVE_HOST || result == CURLE_LOGIN_DENIED ||
        result == CURLE_PEER_FAILED_VERIFICATION || result == CURLE_SSL_CONNECT_ERROR ||
        result == CURLE_OPERATION_TIMEDOUT || result == CURLE_FTP_WEIRD_SERVER_REPLY ||
        result == CURLE_SSL_CACERT_BADFILE)
        m_connected = false;
    // Failures not listed above, such as a refused command, leave the session connected.
    return FtpResult::failure(message, replyCode(reply));
}

// The root URL with NOBODY makes libcurl connect, log in and run the quoted FEAT without any
// transfer. The "*" prefix lets a refused FEAT pass without failing the connection.
FtpResult FtpSession::connectToServer()
{
    disconnect();
    m_handle = std::make_unique<Handle>();
    if (!m_handle->curl)
        return FtpResult::failure(u"FTPの準備ができません。"_s);
    const QByteArray user = m_options.user.toUtf8();
    const QByteArray password = m_options.password.toUtf8();
    applyCommon(m_handle->curl, *m_handle, m_options, user, password);
    curl_easy_setopt(m_handle->curl, CURLOPT_URL, urlFor("/").constData());
    curl_easy_setopt(m_handle->curl, CURLOPT_NOBODY, 1L);
    // FEAT tells whether MLSD is there; a server without FEAT is fine.
    m_handle->quote = curl_slist_append(nullptr, "*FEAT");
    curl_easy_setopt(m_handle->curl, CURLOPT_QUOTE, m_handle->quote);
    // Set before perform, so that outcome can clear it again on a connection-level failure.
    m_connected = true;
    const FtpResult result = outcome(m_handle->perform(), false, FtpStage::Connect);
    if (!result.ok) {
        disconnect();
        return result;
    }
    bool mlst = false;
    // A FEAT feature line such as " MLST type*;size*;" counts as MLSD support. Without one, list
    // uses LIST for the rest of the session.
    for (const QByteArray &line : m_handle->replies) {
        if (line.trimmed().toUpper().startsWith("MLST"))
            mlst = true;
    }
    m_noMlsd = !mlst;
    char *entryPath = nullptr;
    // The folder libcurl learned after login; "/" when it is unknown or empty.
    curl_easy_getinfo(m_handle->curl, CURLINFO_FTP_ENTRY_PATH, &entryPath);
    m_current = entryPath && *entryPath ? QByteArray(entryPath) : QByteArray("/");
    return result;
}

// Runs the commands in order after login, on the root URL with NOBODY. libcurl stops at the first
// refused command without a "*" prefix and returns CURLE_QUOTE_ERROR, which lastFailed reports.
// applyCommon has cleared replies, so they hold this operation's lines only.
FtpResult FtpSession::commands(const QList<QByteArray> &list, bool *lastFailed)
{
    if (!m_handle || !m_connected)
        return FtpResult::failure(u"サーバに接続していません。"_s);
    for (const QByteArray &command : list) {
        if (!safeArgument(command))
            return FtpResult::failure(u"名前に改行などの使えない文字が含まれています。"_s);
    }
    const QByteArray user = m_options.user.toUtf8();
    const QByteArray password = m_options.password.toUtf8();
    applyCommon(m_handle->curl, *m_handle, m_options, user, password);
    curl_easy_setopt(m_handle->curl, CURLOPT_URL, urlFor("/").constData());
    curl_easy_setopt(m_handle->curl, CURLOPT_NOBODY, 1L);
    for (const QByteArray &command : list)
        m_handle->quote = curl_slist_append(m_handle->quote, command.constData());
    curl_easy_setopt(m_handle->curl, CURLOPT_QUOTE, m_handle->quote);
    const CURLcode code = m_handle->perform();
    if (lastFailed)
        *lastFailed = code == CURLE_QUOTE_ERROR;
    return outcome(code, false, FtpStage::Command);
}

FtpResult FtpSession::changeFolder(const QString &path)
{
    if (path.isEmpty())
        return FtpResult::success();
    // CWD to m_current first, so a relative path resolves against the session's folder and not
    // wherever the server was left. Example: "/pub" and "docs" send CWD /pub, CWD docs, PWD, and a
    // reply of 257 "/pub/docs" becomes m_current.
    FtpResult result = commands({"CWD " + m_current, "CWD " + path.toUtf8(), "PWD"});
    if (result.ok) {
        const QByteArray folder = folderFromReply(m_handle->replies);
        // Without a usable 257 reply, m_current stays as it was.
        if (!folder.isEmpty())
            m_current = folder;
    }
    return result;
}

FtpResult FtpSession::changeToParent()
{
    FtpResult result = commands({"CWD " + m_current, "CDUP", "PWD"});
    if (result.ok) {
        const QByteArray folder = folderFromReply(m_handle->replies);
        if (!folder.isEmpty())
            m_current = folder;
    }
    return result;
}

FtpResult FtpSession::list(QList<RemoteEntry> &entries)
{
    entries.clear();
    if (!m_handle || !m_connected)
        return FtpResult::failure(u"サーバに接続していません。"_s);
    if (!safeArgument(m_current))
        return FtpResult::failure(u"フォルダ名に使えない文字が含まれています。"_s);
    // At most two attempts: MLSD, then LIST once MLSD has been refused. m_noMlsd stays set
    // afterwards, so later listings go straight to LIST.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const bool mlsd = !m_noMlsd;
        const QByteArray user = m_options.user.toUtf8();
        const QByteArray password = m_options.password.toUtf8();
        applyCommon(m_handle->curl, *m_handle, m_options, user, password);
        QByteArray folder = m_current;
        // The trailing slash makes libcurl list the folder instead of fetching it as a file.
        if (!folder.endsWith('/'))
            folder += '/';
        curl_easy_setopt(m_handle->curl, CURLOPT_URL, urlFor(folder).constData());
        if (mlsd)
            curl_easy_setopt(m_handle->curl, CURLOPT_CUSTOMREQUEST, "MLSD");
        const CURLcode code = m_handle->perform();
        // A refusal from 500 to 509 is taken as "command not known" and retried as LIST. Example:
        // 502 retries, while 550 is reported as a failure.
        if (code != CURLE_OK && mlsd && replyCode(m_handle->lastReply()) / 100 == 5 &&
            replyCode(m_handle->lastReply()) < 510) {
            // The server does not know MLSD after all: the classic listing.
            m_noMlsd = true;
            continue;
        }
        const FtpResult result = outcome(code, false, FtpStage::Command);
        if (result.ok)
            entries = FtpListParser::parse(m_handle->body, mlsd, QDate::currentDate());
        m_handle->body.clear();
        return result;
    }
    return FtpResult::failure(u"一覧を取得できません。"_s);
}

FtpResult FtpSession::size(const QByteArray &name, qint64 &bytes)
{
    bytes = -1;
    // "*" lets a refused SIZE pass; the reply tells what happened.
    FtpResult result = commands({"TYPE I", "*SIZE " + remotePath(name)});
    if (!result.ok)
        return result;
    const QByteArray reply = m_handle->lastReply();
    if (reply.startsWith("213 ")) {
        bool ok = false;
        // "213 1234" gives 1234. A value that does not parse leaves bytes at -1, and the result is
        // still success.
        const qint64 value = reply.mid(4).trimmed().toLongLong(&ok);
        if (ok)
            bytes = value;
        return result;
    }
    // 550: no such file (or not a plain file); other codes: the server does not report sizes.
    if (replyCode(reply) == 550)
        return FtpResult::failure(u"サーバの応答: "_s + QString::fromUtf8(reply).trimmed(), 550);
    return result;
}

FtpResult FtpSession::makeFolder(const QString &name)
{
    return commands({"MKD " + remotePath(name.toUtf8())});
}

FtpResult FtpSession::removeFolder(const QByteArray &name)
{
    return commands({"RMD " + remotePath(name)});
}

FtpResult FtpSession::deleteFile(const QByteArray &name)
{
    return commands({"DELE " + remotePath(name)});
}

FtpResult FtpSession::rename(const QByteArray &from, const QByteArray &to)
{
    // Both commands go in one quote list, so they run back to back on one connection. A refused
    // RNFR stops the list before RNTO is sent.
    return commands({"RNFR " + remotePath(from), "RNTO " + remotePath(to)});
}

FtpResult FtpSession::store(const QString &localPath, const QByteArray &name, const Progress &progress)
{
    if (!m_handle || !m_connected)
        return FtpResult::failure(u"サーバに接続していません。"_s);
    const QByteArray path = remotePath(name);
    if (!safeArgument(path))
        return FtpResult::failure(u"名前に改行などの使えない文字が含まれています。"_s);
    QFile file(localPath);
    if (!file.open(QIODevice::ReadOnly))
        return FtpResult::failure(u"ファイル「%1」を読み込めません。"_s.arg(localPath));
    const QByteArray user = m_options.user.toUtf8();
    const QByteArray password = m_options.password.toUtf8();
    applyCommon(m_handle->curl, *m_handle, m_options, user, password);
    curl_easy_setopt(m_handle->curl, CURLOPT_URL, urlFor(path).constData());
    curl_easy_setopt(m_handle->curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(m_handle->curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(file.size()));
    // The QFile lives on this stack frame, so input is cleared after perform and the handle keeps
    // no pointer to it.
    m_handle->input = &file;
    m_handle->upload = true;
    m_handle->expected = file.size();
    m_handle->progress = &progress;
    const CURLcode code = m_handle->perform();
    const bool cancelled = m_handle->cancelled;
    m_handle->input = nullptr;
    m_handle->progress = nullptr;
    return outcome(code, cancelled, FtpStage::Upload);
}

FtpResult FtpSession::uploadInto(const QString &folder, const QString &localPath, const QByteArray &name,
                                 const Progress &progress, UploadStage &stage)
{
    stage = UploadStage::Connect;
    // The connection of the upload before is used again: a batch of uploads logs in once.
    const bool reuse = m_uploadConnection && m_handle && m_handle->curl;
    if (!reuse)
        disconnect();
    const QByteArray target = folder.toUtf8();
    // name becomes the URL path relative to the folder that the quoted CWDs enter, so it may not
    // contain "/".
    if (!safeArgument(target) || !safeArgument(name) || name.contains('/')) {
        stage = UploadStage::Store;
        return FtpResult::failure(u"名前に改行などの使えない文字が含まれています。"_s);
    }
    QFile file(localPath);
    if (!file.open(QIODevice::ReadOnly)) {
        stage = UploadStage::Store;
        return FtpResult::failure(u"ファイル「%1」を読み込めません。"_s.arg(localPath));
    }
    if (!reuse)
        m_handle = std::make_unique<Handle>();
    // A handle that could not be built is reported with stage still set to Connect.
    if (!m_handle->curl)
        return FtpResult::failure(u"FTPの準備ができません。"_s);
    const QByteArray user = m_options.user.toUtf8();
    const QByteArray password = m_options.password.toUtf8();
    applyCommon(m_handle->curl, *m_handle, m_options, user, password);
    // A reused connection says no "230"; a lost one is opened and logged in again by libcurl.
    m_handle->loggedIn = reuse;
    // The name without a folder: STOR goes to the folder the quoted CWD entered.
    QString host = m_options.host.trimmed();
    if (host.contains(u':') && !host.startsWith(u'['))
        host = u'[' + host + u']';
    // Unlike urlFor, the path has no "%2F", so the file is stored relative to the folder the CWDs
    // entered. Every byte of the name is percent-encoded.
    const QByteArray url =
        "ftp://" + host.toUtf8() + ':' + QByteArray::number(m_options.port) + '/' + name.toPercentEncoding();
    curl_easy_setopt(m_handle->curl, CURLOPT_URL, url.constData());
    // On a reused connection a relative target is taken from the login folder again, not from the
    // folder of the upload before.
    if (reuse && !m_loginFolder.isEmpty() && !target.startsWith('/'))
        m_handle->quote = curl_slist_append(m_handle->quote, QByteArray("CWD " + m_loginFolder).constData());
    if (!target.isEmpty())
        m_handle->quote = curl_slist_append(m_handle->quote, QByteArray("CWD " + target).constData());
    // With no CWD to send, the quote option stays unset after the reset in applyCommon.
    if (m_handle->quote)
        curl_easy_setopt(m_handle->curl, CURLOPT_QUOTE, m_handle->quote);
    curl_easy_setopt(m_handle->curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(m_handle->curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(file.size()));
    m_handle->input = &file;
    m_handle->upload = true;
    m_handle->expected = file.size();
    m_handle->progress = &progress;
    m_connected = true;
    const CURLcode code = m_handle->perform();
    const bool cancelled = m_handle->cancelled;
    const bool loggedIn = m_handle->loggedIn;
    m_handle->input = nullptr;
    m_handle->progress = nullptr;
    // No 230 reply means the login step failed (Connect). A refused CWD means Command, shown as
    // the Folder stage. Anything else is the transfer itself (Upload/Store).
    const FtpResult result = outcome(code, cancelled,
                                     !loggedIn                   ? FtpStage::Connect
                                     : code == CURLE_QUOTE_ERROR ? FtpStage::Command
                                                                 : FtpStage::Upload);
    stage = result.ok                   ? UploadStage::Done
            : !loggedIn                 ? UploadStage::Connect
            : code == CURLE_QUOTE_ERROR ? UploadStage::Folder
                                        : UploadStage::Store;
    // Kept for the next upload only after a clean one; anything else starts afresh.
    m_uploadConnection = result.ok;
    // The login folder is recorded once, from the first successful upload. It must pass
    // safeArgument because later uploads send it in a CWD line.
    if (result.ok && m_loginFolder.isEmpty()) {
        char *entryPath = nullptr;
        curl_easy_getinfo(m_handle->curl, CURLINFO_FTP_ENTRY_PATH, &entryPath);
        if (entryPath && *entryPath && safeArgument(entryPath))
            m_loginFolder = entryPath;
    }
    if (!result.ok)
        disconnect();
    return result;
}

// Bytes flow through the write callback into output. A short write on the device makes libcurl
// abort the download.
FtpResult FtpSession::retrieve(const QByteArray &name, QIODevice &output, qint64 expected, const Progress &progress)
{
    if (!m_handle || !m_connected)
        return FtpResult::failure(u"サーバに接続していません。"_s);
    const QByteArray path = remotePath(name);
    if (!safeArgument(path))
        return FtpResult::failure(u"名前に改行などの使えない文字が含まれています。"_s);
    const QByteArray user = m_options.user.toUtf8();
    const QByteArray password = m_options.password.toUtf8();
    applyCommon(m_handle->curl, *m_handle, m_options, user, password);
    curl_easy_setopt(m_handle->curl, CURLOPT_URL, urlFor(path).constData());
    m_handle->output = &output;
    m_handle->expected = expected;
    m_handle->progress = &progress;
    const CURLcode code = m_handle->perform();
    const bool cancelled = m_handle->cancelled;
    m_handle->output = nullptr;
    m_handle->progress = nullptr;
    return outcome(code, cancelled, FtpStage::Download);
}
