/*
 * Makes a new data folder named Email under a chosen network folder, filled from the master
 * archive when that file exists and otherwise left for a fresh database. The result is checked by
 * opening the database once before success is reported. Each failure after the folder exists goes
 * through one lambda, which deletes the folder again and builds the message, so a failed call
 * leaves no half-made folder behind.
 */
#include "NetworkData.h"

#include "Database.h"
#include "DriveCheck.h"
#include "LzhArchiver.h"
#include "TextHelpers.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

QString masterArchivePath(const QString &userFolder)
{
    return QDir(userFolder).filePath(u"Master/Master.LZH"_s);
}

NetworkDataOutcome createNetworkData(const QString &networkFolder, const QString &masterArchive,
                                     const QString &mountTable)
{
    NetworkDataOutcome outcome;
    // Blanks handled by trimFullWidthBlanks are cut first, then ordinary whitespace, so a pasted
    // path with spaces around it still passes.
    const QString root = trimFullWidthBlanks(networkFolder).trimmed();
    // A relative path would land wherever the program happens to run.
    if (root.isEmpty() || !QDir::isAbsolutePath(root)) {
        outcome.message = u"ネットワークドライブが作成されていません。"_s;
        return outcome;
    }
    const QString target = QDir(root).filePath(u"Email"_s);
    const QString native = QDir::toNativeSeparators(target);
    // An existing Email folder is never reused or overwritten; the call stops before creating
    // anything.
    if (QFileInfo::exists(target)) {
        outcome.message = u"フォルダが存在します！！"_s;
        return outcome;
    }
    if (!QDir().mkpath(target)) {
        outcome.message = u"フォルダ「%1」を作れません！"_s.arg(native);
        return outcome;
    }
    // The folder did not exist before this call, so removing it again touches nothing of the user's.
    const auto fail = [&](const QString &reason) {
        QDir(target).removeRecursively();
        outcome.message = u"ネットワークデータを作成できませんでした：%1"_s.arg(reason);
        return outcome;
    };

    const bool haveMaster = QFileInfo(masterArchive).isFile();
    if (haveMaster) {
        LzhArchiver archiver;
        const LzhResult unpacked = archiver.extract(masterArchive, target);
        // Problems reported by the archiver count as failure even when it says ok; its own message
        // is preferred over the joined problem list.
        if (!unpacked.ok || !unpacked.problems.isEmpty())
            return fail(unpacked.message.isEmpty() ? unpacked.problems.join(u" "_s) : unpacked.message);
        if (!QFileInfo(QDir(target).filePath(databaseFileName())).isFile())
            return fail(
                u"マスターデータ「%1」にデータベースがありません"_s.arg(QDir::toNativeSeparators(masterArchive)));
    }
    {
        Database probe; // opening also creates the fresh database when there is no master
        // The journal mode follows whether the mount table places the folder on a network file
        // system.
        const auto mode =
            isNetworkFolder(target, mountTable) ? Database::JournalMode::Delete : Database::JournalMode::Wal;
        if (const OpenResult opened = probe.open(target, mode); !opened.ok)
            return fail(opened.message);
        probe.close();
    }
    outcome.ok = true;
    // fresh lets the caller know the database is empty because no archive was found.
    outcome.fresh = !haveMaster;
    outcome.dataFolder = target;
    outcome.message =
        haveMaster
            ? u"「%1」にデータを作成しました！！"_s.arg(native)
            : u"マスターデータ（Master.LZH）がないため、「%1」に空のデータベースを作成しました！！"_s.arg(native);
    return outcome;
}
