/*
 * Turns each server action of the page into a job handed to the runner, using two sessions:
 * m_session for browsing, created by connect and used by the folder, rename, remove and download
 * actions, and m_uploadSession, reused across uploads while the saved server settings stay the
 * same. Options come from the settings keys HOST1, IDNO and Pass1 through optionsFor, which parses
 * the host and applies the port and certificate overrides. Most actions run their commands in a
 * lambda wrapped by run and end with a fresh listing written into the caller's entries.
 */
#include "FtpActions.h"

#include "ActionError.h"
#include "FtpAddress.h"
#include "Settings.h"
#include "WireName.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace {

const QString notSet = u"設定されていません！！"_s;

JobResult outcome(const FtpResult &step)
{
    return step.ok ? JobResult::done() : JobResult::failed(step.message);
}

// `OpenRemoteFolder`: change (when a folder is given) and list.
FtpResult openRemoteFolder(FtpSession &session, const QString &folder, QList<RemoteEntry> &entries)
{
    // An empty folder lists wherever the session already stands; a refused change returns before
    // listing, so entries is left as it was.
    if (!folder.isEmpty()) {
        const FtpResult changed = session.changeFolder(folder);
        if (!changed.ok)
            return changed;
    }
    return session.list(entries);
}

} // namespace

FtpActions::FtpActions(Settings &settings, Runner runner) : m_settings(settings), m_runner(std::move(runner)) {}

FtpActions::~FtpActions() = default;

void FtpActions::setConnectionOverrides(int port, const QString &caCertificatesFile)
{
    // Read by optionsFor, so they apply to sessions created after this call; a port of 0 or less
    // keeps the port parsed from the host field.
    m_portOverride = port;
    m_caOverride = caCertificatesFile;
}

FtpOptions FtpActions::optionsFor(const QString &host, const QString &user, const QString &password) const
{
    const FtpAddress address = FtpAddress::parse(host);
    // Thrown before any session or job exists, e.g. for "host:0" or "host:abc", so callers get an
    // ActionError instead of a JobResult.
    if (!address.valid)
        throw ActionError(FtpAddress::invalidMessage(host));
    FtpOptions options;
    options.host = address.host;
    options.port = address.port;
    options.user = user;
    options.password = password;
    if (m_portOverride > 0)
        options.port = m_portOverride;
    // Always set from the override, empty or not.
    options.caCertificatesFile = m_caOverride;
    return options;
}

FtpOptions FtpActions::savedOptions() const
{
    return optionsFor(m_settings.readString(u"HOST1"_s), m_settings.readString(u"IDNO"_s),
                      m_settings.readString(u"Pass1"_s));
}

bool FtpActions::settingsComplete() const
{
    return !m_settings.readString(u"IDNO"_s).isEmpty() && !m_settings.readString(u"Pass1"_s).isEmpty() &&
           !m_settings.readString(u"HOST1"_s).isEmpty();
}

QString FtpActions::notSetText(const QString &button) const
{
    // The fields as the settings page's FTP block labels them.
    QStringList empty;
    // Checked in the order host, user, password; e.g. an empty host and password give
    // 「hostｱﾄﾞﾚｽ」、「pass」 for %1, and with all three set the list is empty.
    if (m_settings.readString(u"HOST1"_s).isEmpty())
        empty << u"「hostｱﾄﾞﾚｽ」"_s;
    if (m_settings.readString(u"IDNO"_s).isEmpty())
        empty << u"「User ID」"_s;
    if (m_settings.readString(u"Pass1"_s).isEmpty())
        empty << u"「pass」"_s;
    return notSet +
           u"\n「設定」ページの「FTP」欄の%1が空です。入力して「保存」を押してから、もう一度「%2」を押してください。"_s
               .arg(empty.join(u"、"_s), button);
}

QString FtpActions::startFolder() const
{
    return m_settings.readString(u"KaisiAD"_s);
}

QString FtpActions::currentFolder() const
{
    return m_session ? m_session->currentFolder() : QString();
}

JobResult FtpActions::run(const QString &title, const std::function<FtpResult()> &body)
{
    // The job captures body by reference and both live only for this call, so the runner must
    // finish the job before it returns.
    FunctionJob job([&](JobContext &) { return outcome(body()); });
    return m_runner(title, job);
}

JobResult FtpActions::connect(const QString &start, QList<RemoteEntry> &entries)
{
    // Built outside the job so it can be kept after run returns; savedOptions may throw
    // ActionError here. On success any earlier browsing session is replaced.
    auto session = std::make_unique<FtpSession>(savedOptions());
    const JobResult result = run(u"クラウド接続"_s, [&] {
        FtpResult step = session->connectToServer();
        if (step.ok)
            step = openRemoteFolder(*session, start, entries);
        return step;
    });
    // A failed connection is dropped; the page stays disconnected.
    if (result.ok())
        m_session = std::move(session);
    return result;
}

void FtpActions::disconnect()
{
    if (m_session)
        m_session->disconnect();
    m_session.reset();
}

JobResult FtpActions::testConnection(const QString &host, const QString &user, const QString &password,
                                     const QString &start, bool &encrypted)
{
    // A session of its own, so the browsing connection is untouched; if optionsFor throws,
    // encrypted keeps the caller's value.
    FtpSession session(optionsFor(host, user, password));
    encrypted = false;
    return run(u"テストFTP"_s, [&] {
        FtpResult step = session.connectToServer();
        QList<RemoteEntry> entries;
        if (step.ok)
            step = openRemoteFolder(session, start, entries);
        // Read while the session is still open and whatever the outcome, so a failed listing still
        // reports whether the session was encrypted.
        encrypted = session.isEncrypted();
        session.disconnect();
        return step;
    });
}

JobResult FtpActions::openFolder(const QString &folder, QList<RemoteEntry> &entries)
{
    // Requires a browsing session (hasSession); the same holds for the other actions that take
    // *m_session.
    FtpSession &session = *m_session;
    return run(u"フォルダを開く"_s, [&] { return openRemoteFolder(session, folder, entries); });
}

JobResult FtpActions::openLink(const RemoteEntry &link, QList<RemoteEntry> &entries, bool &opened)
{
    FtpSession &session = *m_session;
    opened = false;
    return run(u"フォルダを開く"_s, [&] {
        const FtpResult changed = session.changeFolder(link.name);
        // A refusal (5xx) means a link to a file; anything else is a real failure.
        if (!changed.ok)
            return changed.reply / 100 == 5 ? FtpResult::success() : changed;
        // Only reached after a successful change, so opened true means entries holds the new
        // folder; e.g. reply 550 gives success with opened false and entries untouched, while 421
        // fails.
        opened = true;
        return session.list(entries);
    });
}

JobResult FtpActions::openParent(QList<RemoteEntry> &entries)
{
    FtpSession &session = *m_session;
    return run(u"戻る"_s, [&] {
        FtpResult step = session.changeToParent();
        if (step.ok)
            step = session.list(entries);
        return step;
    });
}

JobResult FtpActions::makeFolder(const QString &name, QList<RemoteEntry> &entries)
{
    FtpSession &session = *m_session;
    return run(u"ディレクトリ作成"_s, [&] {
        FtpResult step = session.makeFolder(name);
        if (step.ok)
            step = session.list(entries);
        return step;
    });
}

JobResult FtpActions::rename(const RemoteEntry &entry, const QString &name, QList<RemoteEntry> &entries, bool &taken)
{
    // Computed once before the job; used both for the check against the listing and as the rename
    // target.
    const QByteArray newWire = wireBytes(wireName(name));
    FtpSession &session = *m_session;
    taken = false;
    return run(u"名前の変更"_s, [&] {
        // The server's list of now decides, not the one on screen: a rename onto a listed name
        // would replace that file without a word.
        FtpResult step = session.list(entries);
        if (step.ok) {
            // A taken name leaves step ok, so the result is success with taken true and entries
            // the fresh listing; no rename and no second listing follow.
            taken = remoteNameTaken(entries, entry, name, newWire);
            if (!taken)
                step = session.rename(entry.wire, newWire);
        }
        if (step.ok && !taken)
            step = session.list(entries);
        return step;
    });
}

JobResult FtpActions::remove(const RemoteEntry &entry, QList<RemoteEntry> &entries, bool &removed)
{
    FtpSession &session = *m_session;
    removed = false;
    return run(u"クラウド削除"_s, [&] {
        FtpResult step = entry.isDirectory() ? session.removeFolder(entry.wire) : session.deleteFile(entry.wire);
        // Reflects the delete command alone; a failing listing after a successful delete still
        // makes the job fail with removed true.
        removed = step.ok;
        // The list as the server has it now, also after a refusal.
        const FtpResult listed = session.list(entries);
        // A refused delete keeps its own failure as the result rather than the listing's.
        if (step.ok)
            step = listed;
        return step;
    });
}

bool FtpActions::sameServer(const FtpOptions &a, const FtpOptions &b)
{
    // Any differing field, the password included, counts as another server, so changing any saved
    // FTP setting opens a new upload connection.
    return a.host == b.host && a.port == b.port && a.user == b.user && a.password == b.password &&
           a.caCertificatesFile == b.caCertificatesFile;
}

JobResult FtpActions::upload(const QString &workFolder, const QString &name, const QString &target,
                             TransferProgress *progress)
{
    const FtpOptions options = savedOptions();
    // One connection for a run of uploads to the same server; other settings start a new one.
    if (!m_uploadSession || !sameServer(m_uploadOptions, options)) {
        // The previously kept session, if any, is destroyed by the unique_ptr.
        m_uploadSession = std::make_unique<FtpSession>(options);
        m_uploadOptions = options;
    }
    // The job borrows the kept session by pointer; ownership stays here so the session outlives
    // the job for the next upload.
    UploadJob job(options, workFolder, name, target, progress, m_uploadSession.get());
    return m_runner(u"アップロード"_s, job);
}

JobResult FtpActions::download(const RemoteEntry &entry, const QString &folder, TransferProgress *progress,
                               qint64 &fileSize)
{
    // Works on the browsing session and its current folder.
    DownloadJob job(*m_session, entry, folder, progress);
    const JobResult result = m_runner(u"ダウンロード"_s, job);
    // Read after the runner returns, also when the download failed.
    fileSize = job.fileSize();
    return result;
}

// Names that differ only in case count too: many servers treat them as the same file.
bool FtpActions::remoteNameTaken(const QList<RemoteEntry> &entries, const RemoteEntry &renamed, const QString &name,
                                 const QByteArray &wire)
{
    for (const RemoteEntry &other : entries) {
        // The entry being renamed is skipped by its wire bytes, so renaming "a.txt" to "A.txt" is
        // not taken, while another entry "A.TXT" would be.
        if (other.wire == renamed.wire)
            continue;
        if (other.wire == wire || other.name.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}
