/*
 * Builds dated LZH backup archives of the program's data and restores data from them. writeArchive
 * copies the SQLite database into a temporary work folder through Database::backupFile and adds
 * the settings file when it lies beside the database. writeServerArchive does the same with a
 * ServerCopy dump of a server database. Both hand the work folder to packFolder, which writes
 * "<archive>.part" and renames it over the target only when every entry went in. BackupJob tests
 * the medium, writes the day's archive, then prunes old ones. RestoreJob extracts an archive and
 * checks it, saves the current data as a pre-restore archive, and only then replaces the database,
 * or loads the extracted data into a server.
 */
#include "DataBackup.h"

#include "Database.h"
#include "DriveCheck.h"
#include "LzhArchiver.h"
#include "ServerCopy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <atomic>
#include <filesystem>
#include <system_error>

using namespace Qt::StringLiterals;

namespace {

const QString backupFailed = u"バックアップに失敗しました"_s;
const QString cancelledText = u"バックアップを中止しました。"_s;

QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// Static, so the pattern is compiled once. It is anchored at both ends, so a pre-restore name
// "M_yyyy-mm-dd_復元前.LZH" never matches and pruning never deletes one.
const QRegularExpression &datedPattern()
{
    static const QRegularExpression pattern(u"^M_(\\d{4}-\\d{2}-\\d{2})\\.LZH$"_s);
    return pattern;
}

// Replaces target by source in one step (POSIX rename replaces; QFile::rename does not).
QString replaceFile(const QString &source, const QString &target)
{
    // The error_code overload reports a failed rename through error instead of throwing. An empty
    // returned string means the rename succeeded.
    std::error_code error;
    std::filesystem::rename(std::filesystem::path(QFile::encodeName(source).toStdString()),
                            std::filesystem::path(QFile::encodeName(target).toStdString()), error);
    return error ? QString::fromLocal8Bit(error.message()) : QString();
}

bool sameFolder(const QString &a, const QString &b)
{
    // canonicalFilePath is empty for a path that does not exist, so a missing folder never counts
    // as the same, not even when both are missing.
    const QString left = QFileInfo(a).canonicalFilePath();
    return !left.isEmpty() && left == QFileInfo(b).canonicalFilePath();
}

// The archiver's message, or the entries it skipped when it gave none.
QString reasonOf(const LzhResult &result)
{
    if (!result.message.isEmpty())
        return result.message;
    if (!result.problems.isEmpty())
        return result.problems.join(u" "_s);
    // Used when the archiver failed but gave neither a message nor a list of skipped entries.
    return u"書庫に入らなかったファイルがあります"_s;
}

void report(JobContext *context, qint64 done, const QString &line)
{
    // Backup progress runs over three steps: 0 snapshot or dump, 1 packing, 2 saving, and
    // BackupJob reports 3 of 3 at the end. context is null for the pre-restore archive, which
    // reports nothing.
    if (context)
        context->progress(done, 3, line);
}

// Packs names of folder into archivePath under a temporary name, renamed when complete.
JobResult packFolder(const QString &folder, const QStringList &names, const QString &archivePath, JobContext *context)
{
    report(context, 1, u"圧縮しています"_s);
    // The archive is built beside its target, so an existing archive of that name stays intact
    // until the new one is complete.
    const QString partial = archivePath + u".part"_s;
    QFile::remove(partial); // a leftover of an interrupted backup would be added to
    LzhArchiver archiver;
    // "中止" is heard between the entries too: a large database need not be packed to the end.
    std::atomic_bool stop = false;
    archiver.setCancelFlag(&stop);
    // Called for each entry. It shows a 1-based count on step 1 (index 0 of 2 shows "1/2") and
    // turns a cancel request into the flag the archiver polls.
    archiver.setProgress([&](int index, int count) {
        if (context && index < count)
            context->progress(1, 3, u"圧縮しています（%1/%2）"_s.arg(index + 1).arg(count));
        stop = context && context->cancelled();
    });
    const LzhResult packed = archiver.update(partial, folder, names);
    // The context is asked again because a cancel after the last callback would otherwise go
    // unseen. The partial file is deleted on every failing path, so nothing half-written is left.
    if (stop || (context && context->cancelled())) {
        QFile::remove(partial);
        return JobResult::cancelled(cancelledText);
    }
    // An archive that reports ok but packed fewer entries than names, for example without the
    // settings file, still fails. It must not replace the last good archive.
    if (!packed.ok || packed.processed != names.size()) {
        QFile::remove(partial);
        return JobResult::failed(backupFailed + u"："_s + reasonOf(packed));
    }
    report(context, 2, u"書庫を保存しています"_s);
    // One rename replaces an existing archive of the same name, so a second backup on the same day
    // overwrites the first.
    if (const QString error = replaceFile(partial, archivePath); !error.isEmpty()) {
        QFile::remove(partial);
        return JobResult::failed(backupFailed + u"：「%1」を保存できません（%2）"_s.arg(native(archivePath), error));
    }
    return JobResult::done();
}

// The settings file joins the backup when it lies in the data folder; false when it cannot be read.
bool addSettingsFile(const QString &settingsFile, const QString &dataFolder, const QString &work, QStringList &names)
{
    // Returns true, with nothing added, when there is no settings file or it lies outside the data
    // folder. Only a failed copy returns false, and the caller then fails the whole backup.
    if (settingsFile.isEmpty() || !QFileInfo(settingsFile).isFile() ||
        !sameFolder(QFileInfo(settingsFile).path(), dataFolder))
        return true;
    const QString name = QFileInfo(settingsFile).fileName();
    // Copied into the work folder so that the archive is packed from one folder with flat entry
    // names.
    if (!QFile::copy(settingsFile, QDir(work).filePath(name)))
        return false;
    names << name;
    return true;
}

} // namespace

namespace DataBackup {

QString archiveName(const QDate &date)
{
    return u"M_"_s + date.toString(u"yyyy-MM-dd"_s) + u".LZH"_s;
}

QString preRestoreArchiveName(const QDate &date)
{
    return u"M_"_s + date.toString(u"yyyy-MM-dd"_s) + u"_復元前.LZH"_s;
}

bool isDatedArchiveName(const QString &name)
{
    const QRegularExpressionMatch match = datedPattern().match(name);
    // Both the digit pattern and a real date are needed: "M_2000-13-40.LZH" matches the pattern,
    // but QDate rejects month 13, so prune leaves that file alone.
    return match.hasMatch() && QDate::fromString(match.captured(1), u"yyyy-MM-dd"_s).isValid();
}

std::optional<QDate> dateInName(const QString &fileName)
{
    // Anchored only at the start, unlike datedPattern. Pre-restore names and other suffixes still
    // yield their date, and a full path is reduced to its file name first.
    static const QRegularExpression pattern(u"^M_(\\d{4}-\\d{2}-\\d{2})"_s);
    const QRegularExpressionMatch match = pattern.match(QFileInfo(fileName).fileName());
    if (!match.hasMatch())
        return std::nullopt;
    const QDate date = QDate::fromString(match.captured(1), u"yyyy-MM-dd"_s);
    return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
}

QString mediumBackupFolder(const QString &medium)
{
    return QDir(medium).filePath(u"Tarnwick_DATA/Email"_s);
}

QStringList prune(const QString &folder, int keep)
{
    QStringList dated;
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : names) {
        if (isDatedArchiveName(name))
            dated << name;
    }
    // yyyy-mm-dd in the name: name order is date order.
    dated.sort();
    QStringList removed;
    // Deletes the oldest entries until keep remain. With 32 dated archives and keep 30, i runs 0
    // and 1 and the two oldest go. A file that cannot be removed is left out of the returned list.
    for (qsizetype i = 0; i + keep < dated.size(); ++i) {
        if (QFile::remove(QDir(folder).filePath(dated.at(i))))
            removed << dated.at(i);
    }
    return removed;
}

JobResult writeArchive(const QString &dataFolder, const QString &settingsFile, const QString &archivePath,
                       JobContext *context)
{
    const QString databaseFile = QDir(dataFolder).filePath(databaseFileName());
    // QTemporaryDir deletes the work folder and the copies in it when the function returns, on
    // every path.
    QTemporaryDir work;
    if (!work.isValid())
        return JobResult::failed(backupFailed + u"：作業フォルダを作れません（%1）"_s.arg(work.errorString()));

    report(context, 0, u"データベースの写しを作成しています"_s);
    const QString snapshot = QDir(work.path()).filePath(databaseFileName());
    if (const DataResult copied = Database::backupFile(databaseFile, snapshot); !copied.ok)
        return JobResult::failed(copied.message);
    QStringList names{databaseFileName()};
    if (!addSettingsFile(settingsFile, dataFolder, work.path(), names))
        return JobResult::failed(backupFailed + u"：「%1」を読めません"_s.arg(native(settingsFile)));
    // The last cancel check before packing; packFolder keeps checking while it packs.
    if (context && context->cancelled())
        return JobResult::cancelled(cancelledText);

    return packFolder(work.path(), names, archivePath, context);
}

JobResult writeServerArchive(const DataServer &server, const QString &dataFolder, const QString &settingsFile,
                             const QString &archivePath, JobContext *context)
{
    QTemporaryDir work;
    if (!work.isValid())
        return JobResult::failed(backupFailed + u"：作業フォルダを作れません（%1）"_s.arg(work.errorString()));
    report(context, 0, u"サーバーのデータを書き出しています"_s);
    Database source;
    if (const OpenResult opened = source.openServer(server); !opened.ok)
        return JobResult::failed(backupFailed + u"。"_s + opened.message); // it names the server and why
    if (const DataResult dumped = ServerCopy::writeDump(source, work.path(), context); !dumped.ok)
        return JobResult::failed(dumped.message);
    source.close();
    // The names must be exactly the files writeDump wrote, the manifest plus one .jsonl per copy
    // table. packFolder fails when fewer entries were packed.
    QStringList names{ServerCopy::manifestName()};
    for (const Database::CopyTable &table : Database::copyTables())
        names << table.name + u".jsonl"_s;
    if (!addSettingsFile(settingsFile, dataFolder, work.path(), names))
        return JobResult::failed(backupFailed + u"：「%1」を読めません"_s.arg(native(settingsFile)));
    if (context && context->cancelled())
        return JobResult::cancelled(cancelledText);
    return packFolder(work.path(), names, archivePath, context);
}

} // namespace DataBackup

QString BackupJob::archivePath() const
{
    return QDir(m_request.backupFolder).filePath(DataBackup::archiveName(m_request.date));
}

JobResult BackupJob::run(JobContext &context)
{
    // The medium is tested before anything is created on it, so that a missing medium never leaves
    // a backup folder on the local disk in its place.
    if (!isDataFolderReady(m_request.testedFolder))
        return JobResult::failed(u"メデアが挿入されていません！"_s);
    if (!QDir().mkpath(m_request.backupFolder))
        return JobResult::failed(backupFailed + u"：フォルダ「%1」を作れません"_s.arg(native(m_request.backupFolder)));

    const QString target = archivePath();
    const JobResult written =
        m_request.server ? DataBackup::writeServerArchive(*m_request.server, m_request.dataFolder,
                                                          m_request.settingsFile, target, &context)
                         : DataBackup::writeArchive(m_request.dataFolder, m_request.settingsFile, target, &context);
    // A failed or cancelled archive returns before pruning, so old archives are pruned only once
    // the new one is in place.
    if (!written.ok())
        return written;
    context.progress(3, 3, QString());
    // The list of deleted names is not used; the default KeptArchives decides how many remain.
    DataBackup::prune(m_request.backupFolder);
    return JobResult::done(u"バックアップしました: %1"_s.arg(native(target)));
}

JobResult RestoreJob::run(JobContext &context)
{
    const QString archiveName = QFileInfo(m_request.archivePath).fileName();
    const auto refuse = [&](const QString &reason) {
        return JobResult::failed(
            u"「%1」から復元できません。データは変更していません。\n%2"_s.arg(archiveName, reason));
    };
    QTemporaryDir work;
    if (!work.isValid())
        return refuse(u"作業フォルダを作れません（%1）"_s.arg(work.errorString()));

    context.progress(0, 4, u"バックアップを展開しています"_s);
    LzhArchiver archiver;
    const LzhResult unpacked = archiver.extract(m_request.archivePath, work.path());
    // A single entry the archiver reported as a problem rejects the whole archive, even when
    // extraction itself succeeded.
    if (!unpacked.ok || !unpacked.problems.isEmpty())
        return refuse(u"書庫が壊れています：%1"_s.arg(reasonOf(unpacked)));
    // Handled before the database file is looked for, because a server backup holds a dump instead
    // of a database file.
    if (m_request.server)
        return restoreToServer(context, work.path());
    const QString snapshot = QDir(work.path()).filePath(databaseFileName());
    if (!QFileInfo(snapshot).isFile())
        return refuse(u"このプログラムのバックアップではありません（%1 がありません）"_s.arg(databaseFileName()));

    context.progress(1, 4, u"バックアップを検査しています"_s);
    {
        // Opening checks that it is this program's schema; integrity_check then reads every page.
        Database probe;
        // The probe lives in its own block, so it is closed and destroyed before checkIntegrity
        // and restoreFrom use the same file.
        if (!probe.open(work.path(), Database::JournalMode::Delete).ok)
            return refuse(u"中のデータベースはこのプログラムのものではないか、壊れています"_s);
        probe.close();
    }
    if (!Database::checkIntegrity(snapshot).ok)
        return refuse(u"中のデータベースが壊れています（整合性検査で不一致）"_s);
    if (context.cancelled())
        return JobResult::cancelled(u"復元を中止しました。データは変更していません。"_s);

    const QString databaseFile = QDir(m_request.dataFolder).filePath(databaseFileName());
    // Only an existing database is saved first. A restore into a folder without one leaves
    // m_preRestore empty.
    if (QFileInfo::exists(databaseFile)) {
        context.progress(2, 4, u"現在のデータを保存しています"_s);
        if (!QDir().mkpath(m_request.backupFolder))
            return refuse(
                u"フォルダ「%1」を作れないため、現在のデータを保存できません"_s.arg(native(m_request.backupFolder)));
        // The pre-restore name does not match datedPattern, so prune never deletes it. It is
        // written with a null context, so it neither moves the four-step progress nor stops on a
        // cancel.
        const QString saved = QDir(m_request.backupFolder).filePath(DataBackup::preRestoreArchiveName(m_request.date));
        const JobResult written =
            DataBackup::writeArchive(m_request.dataFolder, m_request.settingsFile, saved, nullptr);
        if (!written.ok())
            return refuse(u"現在のデータを保存できません：%1"_s.arg(written.message));
        // Set only once the archive was written, so preRestoreArchive never names a file that was
        // not saved.
        m_preRestore = saved;
    }

    context.progress(3, 4, u"データを置き換えています"_s);
    // This failure does not go through refuse, whose message would say the data was not changed.
    if (const DataResult restored = Database::restoreFrom(snapshot, databaseFile); !restored.ok)
        return JobResult::failed(restored.message);
    context.progress(4, 4, QString());
    QString message = u"「%1」から復元しました！！"_s.arg(archiveName);
    if (!m_preRestore.isEmpty())
        message += u"\n復元前のデータ: %1"_s.arg(native(m_preRestore));
    return JobResult::done(message);
}

JobResult RestoreJob::restoreToServer(JobContext &context, const QString &extracted)
{
    const QString archiveName = QFileInfo(m_request.archivePath).fileName();
    const auto refuse = [&](const QString &reason) {
        return JobResult::failed(
            u"「%1」から復元できません。データは変更していません。\n%2"_s.arg(archiveName, reason));
    };
    context.progress(1, 4, u"バックアップを検査しています"_s);
    // A server backup holds the dump; a file backup can be loaded into the server just as well.
    ServerCopy::DumpSource dump;
    Database file;
    std::unique_ptr<ServerCopy::RowSource> source;
    // The manifest is looked for first, so an archive holding both a manifest and a database file
    // is read as a dump.
    if (QFileInfo(QDir(extracted).filePath(ServerCopy::manifestName())).isFile()) {
        if (const QString problem = dump.open(extracted); !problem.isEmpty())
            return refuse(problem);
        source = std::make_unique<ServerCopy::DumpSource>(std::move(dump));
    } else if (QFileInfo(QDir(extracted).filePath(databaseFileName())).isFile()) {
        // Integrity is checked before the file is opened, so a damaged file is rejected with the
        // clearer message.
        if (!Database::checkIntegrity(QDir(extracted).filePath(databaseFileName())).ok)
            return refuse(u"中のデータベースが壊れています（整合性検査で不一致）"_s);
        if (!file.open(extracted, Database::JournalMode::Delete).ok)
            return refuse(u"中のデータベースはこのプログラムのものではないか、壊れています"_s);
        source = std::make_unique<ServerCopy::ModuleSource>(file);
    } else {
        return refuse(u"このプログラムのバックアップではありません（%1 も %2 もありません）"_s.arg(
            ServerCopy::manifestName(), databaseFileName()));
    }
    if (context.cancelled())
        return JobResult::cancelled(u"復元を中止しました。データは変更していません。"_s);

    context.progress(2, 4, u"サーバーに接続しています"_s);
    Database target;
    if (const OpenResult opened = target.openServer(*m_request.server); !opened.ok)
        return refuse(opened.message);
    const JobResult copied = ServerCopy::copyInto(target, *source, context);
    // Cancellation is checked first, so it gets its own message instead of the refusal text.
    if (copied.wasCancelled())
        return JobResult::cancelled(u"復元を中止しました。データは変更していません。"_s);
    if (!copied.ok())
        return refuse(copied.message);
    return JobResult::done(u"「%1」から復元しました！！\n%2"_s.arg(archiveName, copied.message));
}
