#pragma once

#include "FtpFailure.h"
#include "RemoteEntry.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

class QIODevice;

// Where and how to connect. The port comes from the host field (FtpAddress), 21 when it names none.
struct FtpOptions
{
    QString host;
    QString user;
    QString password; // never logged or shown
    int port = 21;
    // Extra trusted certificates (PEM). Tests only: verification is never turned off.
    QString caCertificatesFile;
    int connectTimeoutSeconds = 30;
    // A command or transfer that moves nothing for this long fails.
    int stallSeconds = 60;
};

// The outcome of one FTP operation: ok, or a Japanese reason.
struct FtpResult
{
    bool ok = true;
    bool cancelled = false;
    QString message;
    int reply = 0; // the server's last reply code

    static FtpResult success() { return {}; }
    static FtpResult failure(const QString &message, int reply = 0) { return {false, false, message, reply}; }
};

// One FTP control connection on libcurl: passive, binary transfers, explicit FTPS whenever the
// server offers AUTH TLS (with certificate verification), plain FTP otherwise. Every remote path
// sent is absolute, built from the folder the server reported last, so that the commands do not
// depend on where earlier ones left the server. Use from one thread at a time.
class FtpSession
{
public:
    // done and total in bytes (total -1 when unknown); return false to stop the transfer.
    using Progress = std::function<bool(qint64 done, qint64 total)>;

    explicit FtpSession(FtpOptions options);
    ~FtpSession();
    FtpSession(const FtpSession &) = delete;
    FtpSession &operator=(const FtpSession &) = delete;

    // Connects and logs in; the current folder becomes the login folder.
    FtpResult connectToServer();
    bool isConnected() const { return m_connected; }
    // Logs out politely when possible; never fails.
    void disconnect();
    // True when the control and data connections run over TLS.
    bool isEncrypted() const { return m_encrypted; }

    // The current folder as the server reported it ("/" at the root).
    QString currentFolder() const { return QString::fromUtf8(m_current); }
    QByteArray currentFolderBytes() const { return m_current; }

    // Changes to a folder given as the user's text, relative to the current folder or absolute.
    FtpResult changeFolder(const QString &path);
    FtpResult changeToParent();
    // The detailed listing of the current folder: MLSD where the server offers it, else LIST.
    FtpResult list(QList<RemoteEntry> &entries);
    // The size of an entry of the current folder; -1 when the server gives none.
    FtpResult size(const QByteArray &name, qint64 &bytes);
    FtpResult makeFolder(const QString &name);
    FtpResult removeFolder(const QByteArray &name);
    FtpResult deleteFile(const QByteArray &name);
    FtpResult rename(const QByteArray &from, const QByteArray &to);
    // Stores a local file under a name in the current folder, replacing any file of that name.
    FtpResult store(const QString &localPath, const QByteArray &name, const Progress &progress);
    // Where an upload on a connection of its own stopped.
    enum class UploadStage
    {
        Done,
        Connect,
        Folder,
        Store
    };
    // Connects, enters the folder (the user's text) and stores the file there with no round trip
    // more than needed; `stage` tells which step failed. The connection of an upload before on
    // this session is used again (no second login); a failed upload ends it.
    FtpResult uploadInto(const QString &folder, const QString &localPath, const QByteArray &name,
                         const Progress &progress, UploadStage &stage);
    // Retrieves a file of the current folder into the device; `expected` is for progress only.
    FtpResult retrieve(const QByteArray &name, QIODevice &output, qint64 expected, const Progress &progress);

    // The absolute remote path of a name in the current folder (names starting with "/" stay).
    QByteArray remotePath(const QByteArray &name) const;

    struct Handle;

private:
    FtpResult commands(const QList<QByteArray> &commands, bool *lastFailed = nullptr);
    QByteArray urlFor(const QByteArray &absolutePath) const;
    FtpResult outcome(int code, bool sawCancel, FtpStage stage);
    static bool safeArgument(const QByteArray &argument);

    FtpOptions m_options;
    std::unique_ptr<Handle> m_handle;
    QByteArray m_current = "/";
    bool m_connected = false;
    bool m_encrypted = false;
    bool m_noMlsd = false;
    bool m_uploadConnection = false; // the handle holds the logged-in connection of the last upload
    QByteArray m_loginFolder;
};
