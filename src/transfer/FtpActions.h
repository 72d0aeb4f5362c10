#pragma once

#include "FtpSession.h"
#include "Job.h"
#include "RemoteEntry.h"
#include "TransferJobs.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

class Settings;

// The FTP work of the "Up/Down" sub-page without its widgets: the browsing connection and the one
// kept between uploads, the server settings they are opened with, and every server command as a job.
// Each action hands its job to the runner given (the page's progress dialog); after a listing the
// entries come back for the page to show.
class FtpActions
{
public:
    using Runner = std::function<JobResult(const QString &title, Job &job)>;

    FtpActions(Settings &settings, Runner runner);
    ~FtpActions();

    // Tests and the benchmark: the server's port and an extra trusted certificate file.
    void setConnectionOverrides(int port, const QString &caCertificatesFile);

    // Host, user and password all set.
    bool settingsComplete() const;
    // "設定されていません！！" followed by the empty FTP fields of 設定 and what to do, for button.
    QString notSetText(const QString &button) const;
    // The start folder of the settings (`KaisiAD`).
    QString startFolder() const;

    bool isConnected() const { return m_session && m_session->isConnected(); }
    bool isEncrypted() const { return m_session && m_session->isEncrypted(); }
    bool hasSession() const { return m_session != nullptr; }
    // The folder the server reported with the last listing.
    QString currentFolder() const;

    // Connects with the saved settings and lists start; the connection is kept only when both worked.
    JobResult connect(const QString &start, QList<RemoteEntry> &entries);
    // Ends the browsing connection, if any.
    void disconnect();
    // Connects with the fields given, lists start and disconnects; encrypted says how it went.
    JobResult testConnection(const QString &host, const QString &user, const QString &password, const QString &start,
                             bool &encrypted);

    JobResult openFolder(const QString &folder, QList<RemoteEntry> &entries);
    // Opens a link as a folder when the server lets it be entered (opened); when the server refuses,
    // nothing changes and the link is a file (not opened, no failure).
    JobResult openLink(const RemoteEntry &link, QList<RemoteEntry> &entries, bool &opened);
    JobResult openParent(QList<RemoteEntry> &entries);
    JobResult makeFolder(const QString &name, QList<RemoteEntry> &entries);
    // Renames unless the server's list of now already has the name (taken); entries as listed after.
    JobResult rename(const RemoteEntry &entry, const QString &name, QList<RemoteEntry> &entries, bool &taken);
    // Deletes a file or an empty folder; entries as listed after, also after a refusal.
    JobResult remove(const RemoteEntry &entry, QList<RemoteEntry> &entries, bool &removed);

    // Uploads name of workFolder to target on the connection kept between uploads.
    JobResult upload(const QString &workFolder, const QString &name, const QString &target, TransferProgress *progress);
    // Ends the connection kept between uploads.
    void endUploadConnection() { m_uploadSession.reset(); }
    bool hasUploadConnection() const { return m_uploadSession != nullptr; }
    // Downloads entry of the current folder into folder; fileSize as the server reported it.
    JobResult download(const RemoteEntry &entry, const QString &folder, TransferProgress *progress, qint64 &fileSize);

    // True when the new name is already an entry of the folder other than the one renamed.
    static bool remoteNameTaken(const QList<RemoteEntry> &entries, const RemoteEntry &renamed, const QString &name,
                                const QByteArray &wire);

private:
    FtpOptions optionsFor(const QString &host, const QString &user, const QString &password) const;
    FtpOptions savedOptions() const;
    static bool sameServer(const FtpOptions &a, const FtpOptions &b);
    // Runs body as a job titled title.
    JobResult run(const QString &title, const std::function<FtpResult()> &body);

    Settings &m_settings;
    Runner m_runner;
    int m_portOverride = 0;
    QString m_caOverride;
    std::unique_ptr<FtpSession> m_session;
    // The connection kept from one upload to the next, and the settings it was opened with.
    std::unique_ptr<FtpSession> m_uploadSession;
    FtpOptions m_uploadOptions;
};
