#include "Database.h"
#include "JapaneseFirst.h"

#include "DataStatements.h"

#include "DataCursor.h"

#include <QAtomicInt>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <filesystem>
#include <system_error>

using namespace Qt::StringLiterals;
using DataStatements::briefColumns;
using DataStatements::briefColumnsOf;
using DataStatements::engineText;

namespace {

// SQLITE_BUSY or SQLITE_LOCKED (also as extended codes): another connection holds the file.
bool isLockError(const QSqlError &error)
{
    bool numeric = false;
    const int code = error.nativeErrorCode().toInt(&numeric) & 0xff;
    if (numeric && (code == SQLITE_BUSY || code == SQLITE_LOCKED))
        return true;
    const QString text = error.databaseText();
    return text.contains(u"locked"_s, Qt::CaseInsensitive) || text.contains(u"busy"_s, Qt::CaseInsensitive);
}

QString inUseMessage(const QString &file)
{
    return u"データベース「%1」はほかのプログラムが使用中のため、開けませんでした。"
           "ほかのプログラム（バックアップなど）が終わってから、もう一度お試しください。ファイルは変更していません。"_s
               .arg(QDir::toNativeSeparators(file));
}

QString damagedMessage(const QString &file, const QString &detail)
{
    return u"データベース「%1」は壊れています。ファイルは変更していません！バックアップから復元してください。"_s.arg(
               QDir::toNativeSeparators(file)) +
           DataFailure::detailLine(detail);
}

// A writer that ended inside a transaction (killed, crashed, its PC switched off) leaves a hot rollback
// journal beside the file. A read-only connection cannot roll it back, so each of its reads fails; a
// read-write connection rolls it back at its first read, under the exclusive lock every program on the
// file takes, as any SQLite program would. A journal that is not hot (another program is writing) is
// left alone by that read. Failures are left to the check that follows, which names them.
void rollBackHotJournal(const QString &path)
{
    sqlite3 *handle = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &handle, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(handle, Database::BusyTimeoutMs);
        sqlite3_exec(handle, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
    }
    sqlite3_close(handle);
}

QAtomicInt connectionCounter;

} // namespace

bool Database::hasSqliteHeader(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    return f.read(16) == QByteArray("SQLite format 3\0", 16);
}

QString Database::newConnectionName(QStringView prefix)
{
    return prefix + u'-' + QString::number(connectionCounter.fetchAndAddRelaxed(1));
}

namespace {

sqlite3 *sqliteHandle(const QSqlDatabase &db)
{
    if (!db.isValid() || !db.driver())
        return nullptr;
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.constData());
}

QString sqliteText(sqlite3 *handle, int code)
{
    if (handle)
        return QString::fromUtf8(sqlite3_errmsg(handle));
    return QString::fromUtf8(sqlite3_errstr(code));
}

// Copies source into a temporary file beside target, then renames it over target, so a
// failed backup never leaves a half-written file under the target's name.
DataResult runBackup(sqlite3 *source, const QString &target)
{
    const QString temporary = target + u".part"_s;
    QFile::remove(temporary);
    const auto fail = [&](const QString &detail) {
        QFile::remove(temporary);
        return DataResult::failure(DataFailure::message(u"バックアップ"_s, detail));
    };

    sqlite3 *destination = nullptr;
    int rc = sqlite3_open_v2(QFile::encodeName(temporary).constData(), &destination,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        const QString detail = sqliteText(destination, rc);
        sqlite3_close(destination);
        return fail(detail);
    }
    sqlite3_backup *backup = sqlite3_backup_init(destination, "main", source, "main");
    if (!backup) {
        const QString detail = sqliteText(destination, SQLITE_ERROR);
        sqlite3_close(destination);
        return fail(detail);
    }
    // The whole copy runs under one read lock of the source: a consistent snapshot.
    int waitedMs = 0;
    do {
        rc = sqlite3_backup_step(backup, -1);
        if ((rc == SQLITE_BUSY || rc == SQLITE_LOCKED) && waitedMs < Database::BusyTimeoutMs) {
            sqlite3_sleep(50);
            waitedMs += 50;
            continue;
        }
    } while (rc == SQLITE_OK || ((rc == SQLITE_BUSY || rc == SQLITE_LOCKED) && waitedMs < Database::BusyTimeoutMs));
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) {
        const QString detail = QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close(destination);
        return fail(detail);
    }
    // A single self-contained file, whatever journal mode the source uses.
    rc = sqlite3_exec(destination, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
    const QString detail = sqliteText(destination, rc);
    if (sqlite3_close(destination) != SQLITE_OK || rc != SQLITE_OK)
        return fail(detail);

    std::error_code error;
    std::filesystem::rename(QFile::encodeName(temporary).toStdString(), QFile::encodeName(target).toStdString(), error);
    if (error)
        return fail(QString::fromLocal8Bit(error.message()));
    return DataResult::success();
}

} // namespace

QString databaseFileName()
{
    return u"EMDB.sqlite"_s;
}

Database::Database() = default;

Database::~Database()
{
    close();
}

OpenResult Database::open(const QString &dataFolder, JournalMode mode)
{
    close();
    damageFound = false;
    const QString path = QDir(dataFolder).filePath(databaseFileName());
    if (!QFileInfo(dataFolder).isDir())
        return OpenResult::failure(u"データフォルダ「%1」がありません！"_s.arg(QDir::toNativeSeparators(dataFolder)));

    const QFileInfo info(path);
    bool isNew = !info.exists() || (info.isFile() && info.size() == 0);
    if (info.exists() && !info.isFile())
        return OpenResult::failure(
            u"「%1」はデータベースファイルではありません！"_s.arg(QDir::toNativeSeparators(path)));
    if (!isNew && !hasSqliteHeader(path))
        return OpenResult::failure(
            u"「%1」はこのプログラムのデータベースではありません。ファイルは変更していません！"_s.arg(
                QDir::toNativeSeparators(path)));

    file = path;
    connectionName = newConnectionName(u"EmailDB");
    if (!isNew) {
        if (QFileInfo(path + u"-journal"_s).size() > 0)
            rollBackHotJournal(path);
        // Judge an existing file through a read-only connection, so a refused file stays untouched.
        {
            QSqlDatabase probe = QSqlDatabase::addDatabase(u"QSQLITE"_s, connectionName);
            probe.setDatabaseName(path);
            probe.setConnectOptions(u"QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=%1"_s.arg(Database::BusyTimeoutMs));
            db = probe;
        }
        // A lock that SQLite does not wait for by itself (a write-ahead log being recovered, say) is waited
        // for here, as long as the busy timeout.
        QElapsedTimer waited;
        waited.start();
        OpenResult checked = checkExisting();
        while (!checked.ok && checked.message == inUseMessage(path) && waited.elapsed() < Database::BusyTimeoutMs) {
            db.close();
            QThread::msleep(100);
            checked = checkExisting();
        }
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(connectionName);
        if (!checked.ok) {
            connectionName.clear();
            file.clear();
            return checked;
        }
        damageFound = false;
        isNew = checked.rows == 0; // an empty database without any table is set up like a new one
    }

    {
        QSqlDatabase handle = QSqlDatabase::addDatabase(u"QSQLITE"_s, connectionName);
        handle.setDatabaseName(path);
        handle.setConnectOptions(u"QSQLITE_BUSY_TIMEOUT=%1"_s.arg(Database::BusyTimeoutMs));
        db = handle;
    }
    const bool fileExisted = QFileInfo::exists(path);
    const auto fail = [&](const OpenResult &result) {
        close();
        if (!fileExisted) // only a file this call created is removed again
            QFile::remove(path);
        return result;
    };
    if (!db.open())
        return fail(OpenResult::failure(u"データベース「%1」を開けません。"_s.arg(QDir::toNativeSeparators(path)) +
                                        DataFailure::reason(DataFailure::classify(db.lastError())) +
                                        DataFailure::detailLine(engineText(db.lastError()))));
    if (OpenResult pragmas = applyPragmas(mode); !pragmas.ok)
        return fail(pragmas);
    if (isNew) {
        if (OpenResult created = createSchema(); !created.ok)
            return fail(created);
    }
    if (OpenResult upgraded = upgradeSchema(); !upgraded.ok)
        return fail(upgraded);
    reopenPlace = Place{dataFolder, mode, std::nullopt};
    return OpenResult::success();
}

// rows of the result: 0 for a database without tables, else the schema version of this program's database.
OpenResult Database::checkExisting()
{
    const QString native = QDir::toNativeSeparators(file);
    const QString foreign =
        u"「%1」はこのプログラムのデータベースではありません。ファイルは変更していません！"_s.arg(native);
    if (!db.open())
        return OpenResult::failure(u"データベース「%1」を開けません。"_s.arg(native) +
                                   DataFailure::reason(DataFailure::classify(db.lastError())) +
                                   DataFailure::detailLine(engineText(db.lastError())));

    QSqlQuery query(db);
    // A file another program is reading or writing is busy, not damaged and not foreign; only a file
    // that SQLite does not take for a database is foreign, and a file it cannot read says why.
    const auto refused = [&](const QString &text) {
        const QSqlError error = query.lastError();
        if (isLockError(error))
            return OpenResult::failure(inUseMessage(file));
        bool numeric = false;
        const int code = error.nativeErrorCode().toInt(&numeric) & 0xff;
        if (!numeric || code == SQLITE_NOTADB || code == SQLITE_ERROR)
            return OpenResult::failure(text);
        if (code == SQLITE_CORRUPT) {
            damageFound = true;
            return OpenResult::failure(damagedMessage(file, engineText(error)));
        }
        return OpenResult::failure(u"データベース「%1」を開けません。"_s.arg(native) +
                                   DataFailure::reason(DataFailure::classify(error)) +
                                   DataFailure::detailLine(engineText(error)));
    };
    if (!query.exec(u"SELECT count(*) FROM sqlite_schema"_s) || !query.next())
        return refused(foreign);
    query.finish();
    if (const std::optional<QString> problem = quickCheck()) {
        // A lock taken while the check reads is another program at work, never damage.
        if (problem->contains(u"locked"_s, Qt::CaseInsensitive) || problem->contains(u"busy"_s, Qt::CaseInsensitive))
            return OpenResult::failure(inUseMessage(file));
        if (DataFailure::classify(QString(), *problem) == DataFailure::Kind::FileLost)
            return OpenResult::failure(u"データベース「%1」を開けません。"_s.arg(native) +
                                       DataFailure::reason(DataFailure::Kind::FileLost) +
                                       DataFailure::detailLine(*problem));
        damageFound = true;
        return OpenResult::failure(damagedMessage(file, *problem));
    }

    if (!query.exec(u"PRAGMA user_version"_s) || !query.next())
        return refused(foreign);
    const int version = query.value(0).toInt();
    if (version > SchemaVersion)
        return OpenResult::failure(
            u"データベース「%1」は新しい版のプログラムで作られています。ファイルは変更していません！"_s.arg(native));

    if (!query.exec(u"SELECT count(*) FROM sqlite_schema"_s) || !query.next())
        return refused(foreign);
    if (version == 0 && query.value(0).toInt() == 0)
        return OpenResult::success(0);
    if (version < 1)
        return OpenResult::failure(foreign);

    for (const auto &[table, columns] : requiredColumns()) {
        QStringList present;
        if (!DataStatements::execWith(query, u"SELECT lower(name) FROM pragma_table_info(?)"_s, {table}))
            return refused(foreign);
        while (query.next())
            present << query.value(0).toString();
        for (const QString &column : columns) {
            if (!present.contains(column))
                return OpenResult::failure(foreign);
        }
    }
    return OpenResult::success(version);
}

OpenResult Database::applyPragmas(JournalMode mode)
{
    QSqlQuery query(db);
    // The mode the file really has afterwards is checked: a file left in WAL mode in a folder that
    // other PCs may share can be corrupted, so a refused switch back to DELETE ends the open. A
    // refused switch to WAL leaves the rollback journal, which is safe anywhere.
    const QString wanted = mode == JournalMode::Wal ? u"wal"_s : u"delete"_s;
    QString granted;
    if (query.exec(u"PRAGMA journal_mode="_s + wanted) && query.next())
        granted = query.value(0).toString().toLower();
    query.finish();
    if (granted != wanted && (mode == JournalMode::Delete || granted.isEmpty() || granted == u"wal"_s))
        return OpenResult::failure(
            u"データベース「%1」は共有フォルダでは使えない書き込み方式（WAL）のままで、切り替えられません。"
            "ほかのパソコンでこのプログラムを閉じてから、もう一度起動してください。"_s.arg(
                QDir::toNativeSeparators(file)));
    const bool wal = granted == u"wal"_s;
    const QString synchronous = wal ? u"PRAGMA synchronous=NORMAL"_s : u"PRAGMA synchronous=FULL"_s;
    for (const QString &sql : {synchronous, u"PRAGMA foreign_keys=ON"_s}) {
        if (!query.exec(sql))
            return OpenResult::failure(DataFailure::message(u"データベースの設定"_s, query.lastError()));
    }
    return OpenResult::success();
}

void Database::close()
{
    preparedStatements.clear(); // before the connection they belong to
    if (!connectionName.isEmpty()) {
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(connectionName);
        connectionName.clear();
    }
    file.clear();
    dbEngine = Engine::Sqlite;
    serverName.clear();
    openedServer = DataServer();
    reopenPlace.reset();
    reopenFailure.clear();
    brokenFile = false;
}

bool Database::connectionLost()
{
    if (!db.isValid() || !db.isOpen() || brokenFile)
        return true;
    if (onServer()) {
        pg_conn *server = Cursor::serverOf(db);
        return !server || PQstatus(server) == CONNECTION_BAD;
    }
    return false;
}

bool Database::reopen()
{
    const Place place = *reopenPlace;
    const OpenResult opened = open(place);
    if (!opened.ok) {
        // open() closed everything: the place is kept so that the next action tries again.
        reopenPlace = place;
        reopenFailure = opened.message;
        return false;
    }
    return true;
}

bool Database::ensureConnection()
{
    if (!reopenPlace)
        return isOpen();
    return !connectionLost() || reopen();
}

bool Database::reopenedAfter(DataFailure::Kind kind)
{
    if (!reopenPlace)
        return false;
    if (kind == DataFailure::Kind::FileLost && !onServer())
        brokenFile = true;
    return connectionLost() && reopen();
}

QString Database::notOpenMessage(const QString &what) const
{
    return u"%1に失敗しました。"_s.arg(what) + notOpenReason();
}

QString Database::notOpenReason() const
{
    if (!reopenFailure.isEmpty())
        return reopenFailure;
    return u"データベースが開かれていません。プログラムを起動し直してください。"_s;
}

QString Database::readFailure(const QString &state, const QString &engineText)
{
    if (engineText == u"データベースが開かれていません"_s)
        return u"データベースが開かれていません。プログラムを起動し直してください。"_s;
    return DataFailure::reason(DataFailure::classify(state, engineText)) + DataFailure::detailLine(engineText);
}

bool Database::isOpen() const
{
    return db.isValid() && db.isOpen();
}

QString Database::databaseFile() const
{
    return file;
}

QString Database::lastError() const
{
    // A store may have kept the engine's own text ("Driver not loaded" once the connection is gone):
    // the reason comes first.
    if (readError.isEmpty() || DataFailure::hasJapaneseFirstLine(readError))
        return readError;
    if (!isOpen())
        return notOpenReason(); // the driver only says it has no connection
    return readFailure(QString(), readError);
}

QString Database::activeJournalMode()
{
    if (onServer())
        return {};
    QSqlQuery query(db);
    if (!query.exec(u"PRAGMA journal_mode"_s) || !query.next())
        return {};
    return query.value(0).toString().toLower();
}

// --- helpers

DataResult Database::runWrite(const QString &sql, const QVariantList &values, const QString &what)
{
    for (int attempt = 0;; ++attempt) {
        if (!ensureConnection())
            return DataResult::failure(notOpenMessage(what));
        QSqlError error;
        {
            QSqlQuery query(db);
            if (DataStatements::execWith(query, sql, values))
                return DataResult::success(query.numRowsAffected());
            error = query.lastError();
        }
        if (attempt == 0 && reopenedAfter(DataFailure::classify(error)))
            continue;
        return DataResult::failure(DataFailure::message(what, error));
    }
}

// BEGIN IMMEDIATE takes the write lock up front, so a busy database is waited for at the start
// instead of failing half-way.
DataResult Database::runInTransaction(const QStringList &statements, const QString &what)
{
    for (int attempt = 0;; ++attempt) {
        if (!ensureConnection())
            return DataResult::failure(notOpenMessage(what));
        QSqlError error;
        bool begun = false;
        {
            QSqlQuery query(db);
            int rows = 0;
            bool done = query.exec(beginWrite());
            begun = done;
            for (qsizetype i = 0; done && i < statements.size(); ++i) {
                done = query.exec(statements.at(i));
                rows += done ? std::max(0, query.numRowsAffected()) : 0;
            }
            if (done && query.exec(u"COMMIT"_s))
                return DataResult::success(rows);
            error = query.lastError();
            if (begun)
                query.exec(u"ROLLBACK"_s);
        }
        // Only a transaction that never began, or one cut off with its connection, is tried again.
        if (attempt == 0 && reopenedAfter(DataFailure::classify(error)))
            continue;
        return DataResult::failure(DataFailure::message(what, error));
    }
}

bool Database::forEachRow(const QString &sql, const QVariantList &values,
                          const std::function<void(const DataStatements::ResultRow &)> &visit)
{
    for (int attempt = 0;; ++attempt) {
        readError.clear();
        if (!ensureConnection()) {
            readError = notOpenReason();
            return false;
        }
        QString state;
        bool visited = false;
        {
            Cursor statement(db, sql, values);
            while (statement.next()) {
                visited = true;
                visit(DataStatements::ResultRow(statement));
            }
            if (statement.error().isEmpty())
                return true;
            state = statement.state();
            readError = statement.error();
        }
        // Rows already handed over cannot be taken back: only a statement that failed at its start runs again.
        if (attempt == 0 && !visited && reopenedAfter(DataFailure::classify(state, readError)))
            continue;
        readError = readFailure(state, readError);
        return false;
    }
}

// sql yields the lowest free number (or NULL); formatted with prefix and zero padding.
QString Database::firstFreeCode(const QString &sql, const QVariantList &values, const QString &prefix, int digits)
{
    const QString number = singleCode(sql, values);
    if (number.isEmpty())
        return {};
    return prefix + number.rightJustified(digits, u'0');
}

// Every caller asks for one value (a count, a code, or none with LIMIT 1).
QString Database::singleCode(const QString &sql, const QVariantList &values)
{
    const std::vector<QString> found =
        rows<QString>(sql, values, [](const DataStatements::ResultRow &row) { return row.text(0); });
    return found.empty() ? QString() : found.front();
}

// --- backup

DataResult Database::backupTo(const QString &target)
{
    sqlite3 *handle = isOpen() ? sqliteHandle(db) : nullptr;
    if (onServer())
        return DataResult::failure(u"サーバーのデータベースはこの方法ではバックアップできません"_s);
    if (!handle)
        return DataResult::failure(u"バックアップに失敗しました：データベースが開かれていません"_s);
    return runBackup(handle, target);
}

DataResult Database::backupFile(const QString &databaseFile, const QString &target)
{
    if (!QFileInfo(databaseFile).isFile() || !hasSqliteHeader(databaseFile))
        return DataResult::failure(u"バックアップに失敗しました：「%1」はデータベースではありません"_s.arg(
            QDir::toNativeSeparators(databaseFile)));
    sqlite3 *source = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(databaseFile).constData(), &source, SQLITE_OPEN_READONLY, nullptr);
    if (rc != SQLITE_OK) {
        const QString detail = sqliteText(source, rc);
        sqlite3_close(source);
        return DataResult::failure(DataFailure::message(u"バックアップ"_s, detail));
    }
    sqlite3_busy_timeout(source, Database::BusyTimeoutMs);
    DataResult result = runBackup(source, target);
    sqlite3_close(source);
    return result;
}

bool Database::execPrepared(const QString &sql, const QVariantList &values, QString &detail,
                            const std::function<void(QSqlQuery &)> &read)
{
    auto found = preparedStatements.find(sql);
    if (found == preparedStatements.end()) {
        QSqlQuery query(db);
        query.setForwardOnly(true);
        if (!query.prepare(sql)) {
            detail = engineText(query.lastError());
            return false;
        }
        found = preparedStatements.insert(sql, query);
    }
    QSqlQuery &query = *found;
    for (qsizetype i = 0; i < values.size(); ++i)
        query.bindValue(int(i), values.at(i));
    const bool ok = query.exec();
    if (ok && read)
        read(query);
    if (!ok)
        detail = engineText(query.lastError());
    // Reset, not dropped: SQLite ends a statement's read or write only then.
    query.finish();
    return ok;
}
