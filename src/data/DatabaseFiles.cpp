/*
 * Works on the SQLite database file directly through the sqlite3 C API, apart from the Qt
 * connection. Connection opens one raw handle with a busy timeout and closes it when it leaves
 * scope, on every return path. upgradeWillTakeAWhile reads the file's user_version to tell whether
 * a schema upgrade of a large file is due, checkIntegrity runs SQLite's integrity check, and
 * restoreFrom copies a snapshot file over the database file with the online backup API.
 */
#include "Database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace {

// Used both as each connection's busy timeout and as restoreFrom's total wait for a locked
// destination.
constexpr int BusyTimeoutMs = 10000;

QString engineMessage(sqlite3 *handle, int code)
{
    // With a handle the message is that of its last call; without one only the generic text for
    // the code is available.
    return handle ? QString::fromUtf8(sqlite3_errmsg(handle)) : QString::fromUtf8(sqlite3_errstr(code));
}

// Owns one raw connection and closes it on every path.
struct Connection
{
    sqlite3 *handle = nullptr;
    int rc = SQLITE_OK;

    // rc keeps the open's result; the handle is closed in the destructor even when opening failed.
    Connection(const QString &file, int flags)
    {
        rc = sqlite3_open_v2(QFile::encodeName(file).constData(), &handle, flags, nullptr);
        if (rc == SQLITE_OK)
            sqlite3_busy_timeout(handle, BusyTimeoutMs);
    }
    ~Connection() { sqlite3_close(handle); }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;
    bool ok() const { return rc == SQLITE_OK; }
    QString error() const { return engineMessage(handle, rc); }
};

} // namespace

bool Database::upgradeWillTakeAWhile(const QString &dataFolder)
{
    // Below this an upgrade ends before anyone could notice it.
    constexpr qint64 NoticeableBytes = 4 * 1024 * 1024;
    const QString file = QDir(dataFolder).filePath(databaseFileName());
    // A file under 4 MiB, a missing file (size 0) or one without the SQLite header gives false
    // without opening anything.
    if (QFileInfo(file).size() < NoticeableBytes || !hasSqliteHeader(file))
        return false;
    Connection connection(file, SQLITE_OPEN_READONLY);
    sqlite3_stmt *statement = nullptr;
    if (!connection.ok() ||
        sqlite3_prepare_v2(connection.handle, "PRAGMA user_version", -1, &statement, nullptr) != SQLITE_OK)
        return false;
    const int version = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int(statement, 0) : 0;
    sqlite3_finalize(statement);
    // Only versions 1 up to one below SchemaVersion count; 0, an unreadable version, and current
    // or newer files do not.
    return version >= 1 && version < SchemaVersion;
}

DataResult Database::checkIntegrity(const QString &databaseFile)
{
    const QString native = QDir::toNativeSeparators(databaseFile);
    if (!QFileInfo(databaseFile).isFile() || !hasSqliteHeader(databaseFile))
        return DataResult::failure(u"「%1」はデータベースではありません"_s.arg(native));
    Connection connection(databaseFile, SQLITE_OPEN_READONLY);
    if (!connection.ok())
        return DataResult::failure(u"「%1」を開けません：%2"_s.arg(native, connection.error()));
    sqlite3_stmt *statement = nullptr;
    int rc = sqlite3_prepare_v2(connection.handle, "PRAGMA integrity_check", -1, &statement, nullptr);
    QStringList problems;
    // rc is reset after each row so the loop goes on; it ends with SQLITE_DONE or an error code,
    // and a failed prepare ends it at once.
    while (rc == SQLITE_OK && (rc = sqlite3_step(statement)) == SQLITE_ROW) {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, 0));
        problems << QString::fromUtf8(text ? text : "");
        rc = SQLITE_OK;
    }
    const QString error = engineMessage(connection.handle, rc);
    sqlite3_finalize(statement);
    if (rc != SQLITE_DONE)
        return DataResult::failure(u"「%1」は壊れています：%2"_s.arg(native, error));
    // A sound file yields exactly one row, "ok"; otherwise the first three problems are reported.
    if (problems != QStringList{u"ok"_s})
        return DataResult::failure(u"「%1」は壊れています：%2"_s.arg(native, problems.mid(0, 3).join(u"; "_s)));
    return DataResult::success();
}

DataResult Database::restoreFrom(const QString &snapshotFile, const QString &databaseFile)
{
    const auto fail = [](const QString &detail) {
        return DataResult::failure(DataFailure::message(u"復元"_s, detail));
    };
    if (!hasSqliteHeader(snapshotFile))
        return fail(u"「%1」はデータベースではありません"_s.arg(QDir::toNativeSeparators(snapshotFile)));
    Connection source(snapshotFile, SQLITE_OPEN_READONLY);
    if (!source.ok())
        return fail(source.error());
    Connection destination(databaseFile, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (!destination.ok())
        return fail(destination.error());
    // The whole main database of the snapshot is copied onto the destination's main database.
    sqlite3_backup *backup = sqlite3_backup_init(destination.handle, "main", source.handle, "main");
    if (!backup)
        return fail(engineMessage(destination.handle, SQLITE_ERROR));
    // One step copies everything under one write transaction of the destination.
    int rc = SQLITE_OK;
    int waitedMs = 0;
    do {
        rc = sqlite3_backup_step(backup, -1);
        // A busy or locked step is retried every 50 ms, up to 10000 ms in all, so at most 200
        // waits; after that the busy code ends the loop and is reported.
        if ((rc == SQLITE_BUSY || rc == SQLITE_LOCKED) && waitedMs < BusyTimeoutMs) {
            sqlite3_sleep(50);
            waitedMs += 50;
            rc = SQLITE_OK;
        }
    } while (rc == SQLITE_OK);
    // The backup is finished on every path after a successful init, which releases it before the
    // connections close.
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE)
        return fail(QString::fromUtf8(sqlite3_errstr(rc)));
    return DataResult::success();
}
