#pragma once

#include "FtpSession.h"
#include "Job.h"

#include <atomic>

// Byte counts of the running transfer, for the page's own progress bar.
struct TransferProgress
{
    std::atomic<qint64> done{0};
    std::atomic<qint64> total{0};
};

// True when a remote name can be used as a file name inside the download folder: no separators,
// not "." or "..", not absolute, no control characters.
bool isSafeLocalName(const QString &name);

// Uploads one file of the work folder (`UploadOneFile`): on a connection of its own, or on the
// upload session given, whose connection the next upload uses again.
class UploadJob final : public Job
{
public:
    UploadJob(FtpOptions options, QString workFolder, QString name, QString target,
              TransferProgress *progress = nullptr, FtpSession *session = nullptr);
    JobResult run(JobContext &context) override;

    // What the status bar shows after a failed store ("アップロード中止"), else empty.
    QString statusText() const { return m_statusText; }
    const QString &sourceFile() const { return m_sourceFile; }
    const QString &uploadFile() const { return m_uploadFile; }

private:
    FtpOptions m_options;
    QString m_workFolder;
    QString m_name;
    QString m_target;
    TransferProgress *m_progress;
    FtpSession *m_session;
    QString m_statusText;
    QString m_sourceFile;
    QString m_uploadFile;
};

// Downloads one file of the session's current folder into the download folder. The file is
// written beside its final name and renamed when complete, so that a failed or cancelled download
// leaves nothing and an existing file is replaced only by a complete one.
class DownloadJob final : public Job
{
public:
    DownloadJob(FtpSession &session, RemoteEntry entry, QString downloadFolder, TransferProgress *progress = nullptr);
    JobResult run(JobContext &context) override;

    qint64 fileSize() const { return m_fileSize; } // `FileSize` as the server reported it
    const QString &localPath() const { return m_localPath; }

private:
    FtpSession &m_session;
    RemoteEntry m_entry;
    QString m_downloadFolder;
    TransferProgress *m_progress;
    qint64 m_fileSize = -1;
    QString m_localPath;
};
