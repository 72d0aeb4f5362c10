/*
 * Runs single FTP transfers as jobs: UploadJob stores one work-folder file into a remote folder,
 * and DownloadJob fetches one remote file into the download folder. Both reset the shared
 * TransferProgress counts, then feed each progress callback into those counts and the JobContext,
 * and stop once the context reports cancellation. Outcomes come back as JobResult values carrying
 * the message the user sees. isSafeLocalName screens a remote name before any local path is built
 * from it.
 */
#include "TransferJobs.h"

#include "WireName.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

#include <filesystem>
#include <optional>

using namespace Qt::StringLiterals;

// Rejects, for example, "a/b", "..", "C:x" (a colon at index 1) and any name holding a C0 control
// character or DEL; every other character, non-ASCII included, passes.
bool isSafeLocalName(const QString &name)
{
    if (name.isEmpty() || name == u"."_s || name == u".."_s)
        return false;
    if (name.contains(u'/') || name.contains(u'\\') || name.startsWith(u"../"_s))
        return false;
    if (name.size() >= 2 && name.at(1) == u':')
        return false;
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    return true;
}

UploadJob::UploadJob(FtpOptions options, QString workFolder, QString name, QString target, TransferProgress *progress,
                     FtpSession *session)
    : m_options(std::move(options)), m_workFolder(std::move(workFolder)), m_name(std::move(name)),
      m_target(std::move(target)), m_progress(progress), m_session(session)
{
}

JobResult UploadJob::run(JobContext &context)
{
    m_statusText.clear();
    m_sourceFile = QDir(m_workFolder).filePath(m_name);
    // Only the last path part is kept, so a name with subfolders is stored remotely under its bare
    // file name.
    m_uploadFile = QFileInfo(m_sourceFile).fileName();
    if (m_progress) {
        m_progress->done = 0;
        m_progress->total = 0;
    }
    // The file is checked first: no connection is opened for nothing.
    if (!QFileInfo(m_sourceFile).isFile())
        return JobResult::failed(u"ファイルが見つかりません．"_s);
    // Without a given session, a temporary one is built here and disconnected after the store; a
    // given session is left connected for the caller.
    std::optional<FtpSession> own;
    if (!m_session)
        own.emplace(m_options);
    FtpSession &session = m_session ? *m_session : *own;
    const QString line = m_uploadFile;
    // uploadInto reports through stage how far it got. Cancellation is checked before the stages,
    // so a cancel wins over a connect or folder failure.
    FtpSession::UploadStage stage = FtpSession::UploadStage::Done;
    const FtpResult stored = session.uploadInto(
        m_target, m_sourceFile, wireBytes(wireName(m_uploadFile)),
        [&](qint64 done, qint64 total) {
            if (m_progress) {
                m_progress->done = done;
                m_progress->total = total;
            }
            context.progress(done, total, line);
            return !context.cancelled();
        },
        stage);
    if (own)
        session.disconnect();
    if (stored.cancelled) {
        m_statusText = u"アップロード中止"_s;
        return JobResult::cancelled(u"アップロードを中止しました。"_s);
    }
    // A connect-stage failure appends the session's message; a missing folder gives only the fixed
    // text.
    if (stage == FtpSession::UploadStage::Connect)
        return JobResult::failed(u"サーバの接続に失敗しました．\n"_s + stored.message);
    if (stage == FtpSession::UploadStage::Folder)
        return JobResult::failed(u"転送先のディレクトリが存在しません．"_s);
    if (!stored.ok) {
        m_statusText = u"アップロード中止"_s;
        return JobResult::failed(u"「%1」のアップロードに失敗しました。\n"_s.arg(m_uploadFile) + stored.message);
    }
    return JobResult::done();
}

DownloadJob::DownloadJob(FtpSession &session, RemoteEntry entry, QString downloadFolder, TransferProgress *progress)
    : m_session(session), m_entry(std::move(entry)), m_downloadFolder(std::move(downloadFolder)), m_progress(progress)
{
}

JobResult DownloadJob::run(JobContext &context)
{
    const QString notFound =
        u"「%1」はサーバにダウンロードできるファイルとして見つかりませんでした。"
        "フォルダ（またはフォルダへのリンク）ならダブルクリックで開いてください。ファイルなら、サーバから消えていないか確かめてください。"_s
            .arg(m_entry.name);
    if (m_progress) {
        m_progress->done = 0;
        m_progress->total = 0;
    }
    // A remote name is never trusted as a local path.
    if (!isSafeLocalName(m_entry.name)) {
        return JobResult::failed(
            u"「%1」は保存先のフォルダの外を指す名前のため、ダウンロードしません。"_s.arg(m_entry.name));
    }
    // A directory entry ends as done, with nothing transferred or written.
    if (m_entry.isDirectory())
        return JobResult::done();
    const QDir folder(m_downloadFolder);
    m_localPath = folder.filePath(m_entry.name);
    // Second guard: the joined path must land directly in the download folder, compared as
    // absolute directories.
    if (QFileInfo(m_localPath).absoluteDir() != QDir(folder.absolutePath()))
        return JobResult::failed(u"「%1」はダウンロードできない名前です。"_s.arg(m_entry.name));

    const FtpResult sized = m_session.size(m_entry.wire, m_fileSize);
    // "Not found" only when the server said so; a server gone away is said as such.
    if (!sized.ok && sized.reply == 550)
        return JobResult::failed(notFound + u'\n' + sized.message);
    if (!sized.ok)
        return JobResult::failed(u"「%1」をダウンロードできません。\n"_s.arg(m_entry.name) + sized.message);

    // Written beside its final name and renamed over it when complete. No sync to disk: that
    // would cost a third of the transfer time, and the rename already keeps a reader from ever
    // seeing a partial file.
    QTemporaryFile file(folder.filePath(u".download-XXXXXX"_s));
    if (!file.open())
        return JobResult::failed(notFound + u'\n' + file.errorString());
    const QString line = m_entry.name;
    const FtpResult got = m_session.retrieve(m_entry.wire, file, m_fileSize, [&](qint64 done, qint64 total) {
        if (m_progress) {
            m_progress->done = done;
            m_progress->total = total;
        }
        context.progress(done, total, line);
        return !context.cancelled();
    });
    const bool flushed = file.flush();
    // A negative m_fileSize skips the length check. Otherwise the file must hold exactly the
    // reported count: 1048576 reported and 1048000 written fails.
    const bool complete = got.ok && flushed && (m_fileSize < 0 || file.size() == m_fileSize);
    if (!complete) {
        // The order gives the most specific reason: cancellation, then a transfer error, then a
        // flush failure or a byte-count mismatch.
        if (got.cancelled)
            return JobResult::cancelled(u"ダウンロードを中止しました。「%1」は保存していません。"_s.arg(m_entry.name));
        if (!got.ok)
            return JobResult::failed(u"「%1」のダウンロードに失敗しました。\n"_s.arg(m_entry.name) + got.message);
        const QString reason =
            !flushed ? ftpDetailPrefix() + file.errorString() : u"受け取ったバイト数がサイズと合いません。"_s;
        return JobResult::failed(
            u"「%1」のダウンロードに失敗しました。ファイルは保存していません。もう一度ダウンロードしてください。\n"_s
                .arg(m_entry.name) +
            reason);
    }
    // Owner read and write, group and others read only. These bits are set on the temporary file,
    // so the final name carries them as soon as it appears.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                        QFileDevice::ReadOther);
    // Auto-remove is still on at this point, so an early return below still lets the destructor
    // delete the temporary file.
    file.close();
    std::error_code error;
    // std::filesystem::rename replaces an existing file at m_localPath; encodeName gives each path
    // in its local 8-bit form.
    std::filesystem::rename(QFile::encodeName(file.fileName()).toStdString(),
                            QFile::encodeName(m_localPath).toStdString(), error);
    if (error)
        return JobResult::failed(u"「%1」を保存できません。\n"_s.arg(m_localPath) +
                                 QString::fromStdString(error.message()));
    // Only after a successful rename is auto-remove turned off, so the destructor leaves the
    // renamed file alone.
    file.setAutoRemove(false);
    return JobResult::done();
}
