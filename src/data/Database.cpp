#include "Database.h"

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

constexpr int BusyTimeoutMs = 10000;

QAtomicInt connectionCounter;

QString newConnectionName(QStringView prefix)
{
    return prefix + u'-' + QString::number(connectionCounter.fetchAndAddRelaxed(1));
}

// Team membership columns; a team number picks one of these fixed names, never outside text.
const std::array<QString, 20> &teamColumns()
{
    static const std::array<QString, 20> columns = [] {
        std::array<QString, 20> names;
        for (int i = 0; i < 20; ++i)
            names[i] = u"ST"_s + QString::number(i + 1).rightJustified(2, u'0');
        return names;
    }();
    return columns;
}

bool validTeam(int team)
{
    return team >= 1 && team <= Database::TeamCount;
}

// Empty text is stored as an empty value, never as NULL, so that searches see it.
QVariant text(const QString &value)
{
    return value.isNull() ? QVariant(u""_s) : QVariant(value);
}

// Empty text is stored as NULL (no group, no body, no mark).
QVariant textOrNull(const QString &value)
{
    return value.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(value);
}

// Pattern for LIKE ... ESCAPE '\' that finds text anywhere, with %, _ and \ matching themselves.
QString containsPattern(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size() + 8);
    for (const QChar c : text) {
        if (c == u'%' || c == u'_' || c == u'\\')
            escaped += u'\\';
        escaped += c;
    }
    return u'%' + escaped + u'%';
}

bool prepareAndRun(QSqlQuery &query, const QString &sql, const QVariantList &values)
{
    if (!query.prepare(sql))
        return false;
    for (const QVariant &value : values)
        query.addBindValue(value);
    return query.exec();
}

const QString contactColumns = u"Tcode,Com1,Com2,Yomi,UBI,ADR,TEL,FAX,KTEL,TAN1,TAN2,Mail,\"Group\","
                               "ST01,ST02,ST03,ST04,ST05,ST06,ST07,ST08,ST09,ST10,"
                               "ST11,ST12,ST13,ST14,ST15,ST16,ST17,ST18,ST19,ST20,"
                               "OptOut,OptOutDay,ConsentDay,Undeliverable,UndeliverableReply,UndeliverableDay"_s;

// A day as the contact marks keep it: yyyy-mm-dd, NULL for none.
QVariant dayValue(const QDate &day)
{
    return day.isValid() ? QVariant(day.toString(Qt::ISODate)) : QVariant(QMetaType::fromType<QString>());
}

QDate dayOf(const QString &text)
{
    return QDate::fromString(text, Qt::ISODate);
}

// A row of a Cursor, as the readers below see it.
class ResultRow
{
public:
    explicit ResultRow(const Cursor &cursor) : cursor(cursor) {}
    QString text(int column) const { return cursor.text(column); }
    qint64 integer(int column) const { return cursor.integer(column); }

private:
    const Cursor &cursor;
};

ContactRecord readContact(const ResultRow &query)
{
    ContactRecord c;
    c.tcode = query.text(0);
    c.com1 = query.text(1);
    c.com2 = query.text(2);
    c.yomi = query.text(3);
    c.ubi = query.text(4);
    c.adr = query.text(5);
    c.tel = query.text(6);
    c.fax = query.text(7);
    c.ktel = query.text(8);
    c.tan1 = query.text(9);
    c.tan2 = query.text(10);
    c.mail = query.text(11);
    c.group = query.text(12);
    for (int i = 0; i < 20; ++i)
        c.teams[i] = query.integer(13 + i) != 0;
    c.optOut = query.integer(33) != 0;
    c.optOutDate = dayOf(query.text(34));
    c.consentDate = dayOf(query.text(35));
    c.undeliverable = query.integer(36) != 0;
    c.undeliverableReply = query.text(37);
    c.undeliverableDate = dayOf(query.text(38));
    return c;
}

QVariantList contactValues(const ContactRecord &c)
{
    QVariantList values{text(c.com1), text(c.com2), text(c.yomi), text(c.ubi),  text(c.adr),  text(c.tel),
                        text(c.fax),  text(c.ktel), text(c.tan1), text(c.tan2), text(c.mail), textOrNull(c.group)};
    for (bool member : c.teams)
        values << (member ? 1 : 0);
    return values;
}

const QString historyColumns = u"rowid,Daytime,SOday,SOtime,SCODE,SOCom,SOTAN,SONAI,MEMO,KEN,MsgId"_s;
const QString contentColumns = u"Ncode,Taitol,KANREN1,KANREN2,MEMO1,KOUKOKU"_s;
const QString templateColumns = u"code,\"Key\",KU,NAIYO,SUBMEMO,MEMO"_s;

ContentRecord readContent(const ResultRow &query)
{
    return {query.text(0), query.text(1), query.text(2), query.text(3), query.text(4), query.integer(5) != 0};
}

// The records marked by the last keyword search, newest first, without reading the table.
QString markedHistoryIndex()
{
    return u"CREATE INDEX IF NOT EXISTS Marked ON SORIREKI (Daytime) WHERE KEN = '*'"_s;
}


// The schema of a new database; one transaction with the version stamp. IF NOT EXISTS lets a second PC
// that found the same new file a moment later finish without error.
const QStringList &schemaStatements()
{
    static const QStringList statements = [] {
        QString teams;
        for (const QString &column : teamColumns())
            teams += u", "_s + column + u" INTEGER NOT NULL DEFAULT 0 CHECK ("_s + column + u" IN (0, 1))"_s;
        return QStringList{
            u"CREATE TABLE IF NOT EXISTS ADRESS (Tcode TEXT NOT NULL, Com1 TEXT, Com2 TEXT, Yomi TEXT, UBI TEXT, ADR "
            u"TEXT, "
            "TEL TEXT, FAX TEXT, KTEL TEXT, TAN1 TEXT, TAN2 TEXT, Mail TEXT, \"Group\" TEXT"_s +
                teams + u")"_s,
            u"CREATE UNIQUE INDEX IF NOT EXISTS tcode ON ADRESS (Tcode)"_s,
            u"CREATE INDEX IF NOT EXISTS Group1 ON ADRESS (\"Group\", Tcode)"_s,
            u"CREATE TABLE IF NOT EXISTS NAIYO (Ncode TEXT NOT NULL, Taitol TEXT, KANREN1 TEXT, KANREN2 TEXT, MEMO1 TEXT)"_s,
            u"CREATE UNIQUE INDEX IF NOT EXISTS Code ON NAIYO (Ncode)"_s,
            u"CREATE INDEX IF NOT EXISTS Title ON NAIYO (Taitol, Ncode)"_s,
            u"CREATE TABLE IF NOT EXISTS SORIREKI (Daytime TEXT, SOday TEXT, SOtime TEXT, SCODE TEXT, SOCom TEXT, "
            u"SOTAN TEXT, "
            "SONAI TEXT, MEMO TEXT, KEN TEXT)"_s,
            u"CREATE INDEX IF NOT EXISTS DayNO ON SORIREKI (Daytime)"_s,
            markedHistoryIndex(),
            u"CREATE TABLE IF NOT EXISTS ADRNO (ZIP TEXT, ADD1 TEXT, ADD2 TEXT, ADD3 TEXT, Yomi2 TEXT, Yomi3 TEXT)"_s,
            u"CREATE INDEX IF NOT EXISTS ZIP ON ADRNO (ZIP)"_s,
            u"CREATE TABLE IF NOT EXISTS TEMPLATE (code TEXT NOT NULL, \"Key\" TEXT, KU TEXT, NAIYO TEXT, SUBMEMO TEXT, MEMO TEXT)"_s,
            u"CREATE UNIQUE INDEX IF NOT EXISTS CO ON TEMPLATE (code)"_s,
        };
    }();
    return statements;
}

// Columns each table must have for a file to count as this program's database.
const std::vector<std::pair<QString, QStringList>> &requiredColumns()
{
    static const std::vector<std::pair<QString, QStringList>> tables = [] {
        QStringList adress{u"tcode"_s, u"com1"_s, u"com2"_s, u"yomi"_s, u"ubi"_s,  u"adr"_s,  u"tel"_s,
                           u"fax"_s,   u"ktel"_s, u"tan1"_s, u"tan2"_s, u"mail"_s, u"group"_s};
        for (const QString &column : teamColumns())
            adress << column.toLower();
        return std::vector<std::pair<QString, QStringList>>{
            {u"ADRESS"_s, adress},
            {u"NAIYO"_s, {u"ncode"_s, u"taitol"_s, u"kanren1"_s, u"kanren2"_s, u"memo1"_s}},
            {u"SORIREKI"_s,
             {u"daytime"_s, u"soday"_s, u"sotime"_s, u"scode"_s, u"socom"_s, u"sotan"_s, u"sonai"_s, u"memo"_s,
              u"ken"_s}},
            {u"ADRNO"_s, {u"zip"_s, u"add1"_s, u"add2"_s, u"add3"_s, u"yomi2"_s, u"yomi3"_s}},
            {u"TEMPLATE"_s, {u"code"_s, u"key"_s, u"ku"_s, u"naiyo"_s, u"submemo"_s, u"memo"_s}},
        };
    }();
    return tables;
}

bool hasSqliteHeader(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    return f.read(16) == QByteArray("SQLite format 3\0", 16);
}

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
        if ((rc == SQLITE_BUSY || rc == SQLITE_LOCKED) && waitedMs < BusyTimeoutMs) {
            sqlite3_sleep(50);
            waitedMs += 50;
            continue;
        }
    } while (rc == SQLITE_OK || ((rc == SQLITE_BUSY || rc == SQLITE_LOCKED) && waitedMs < BusyTimeoutMs));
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
    closeSibling();
    close();
}

OpenResult Database::open(const QString &dataFolder, JournalMode mode)
{
    close();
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
        // Judge an existing file through a read-only connection, so a refused file stays untouched.
        {
            QSqlDatabase probe = QSqlDatabase::addDatabase(u"QSQLITE"_s, connectionName);
            probe.setDatabaseName(path);
            probe.setConnectOptions(u"QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=%1"_s.arg(BusyTimeoutMs));
            db = probe;
        }
        // A lock that SQLite does not wait for by itself (a write-ahead log being recovered, say) is waited
        // for here, as long as the busy timeout.
        QElapsedTimer waited;
        waited.start();
        OpenResult checked = checkExisting();
        while (!checked.ok && checked.message == inUseMessage(path) && waited.elapsed() < BusyTimeoutMs) {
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
        isNew = checked.rows == 0; // an empty database without any table is set up like a new one
    }

    {
        QSqlDatabase handle = QSqlDatabase::addDatabase(u"QSQLITE"_s, connectionName);
        handle.setDatabaseName(path);
        handle.setConnectOptions(u"QSQLITE_BUSY_TIMEOUT=%1"_s.arg(BusyTimeoutMs));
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
    // A file another program is reading or writing is busy, not damaged and not foreign.
    const auto refused = [&](const QString &text) {
        return OpenResult::failure(isLockError(query.lastError()) ? inUseMessage(file) : text);
    };
    if (!query.exec(u"SELECT count(*) FROM sqlite_schema"_s) || !query.next())
        return refused(foreign);
    query.finish();
    const QString damaged = u"データベース「%1」は壊れているか、このプログラムのデータベースではありません。"
                            "ファイルは変更していません！"_s.arg(native);
    if (const std::optional<QString> problem = quickCheck()) {
        if (problem->contains(u"locked"_s, Qt::CaseInsensitive) || problem->contains(u"busy"_s, Qt::CaseInsensitive))
            return OpenResult::failure(inUseMessage(file));
        return OpenResult::failure(problem->isEmpty() ? damaged : damaged + u"（"_s + *problem + u"）"_s);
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
        if (!prepareAndRun(query, u"SELECT lower(name) FROM pragma_table_info(?)"_s, {table}))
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

// In version order. A new step goes at the end with the next number; SchemaVersion is the last one's.
// Every statement can run on a file that has its object already (a new file gets them all this way).
const std::vector<Database::SchemaStep> &Database::schemaSteps()
{
    static const std::vector<SchemaStep> steps{
        {2, {markedHistoryIndex()}},
        {3, sendJournalSchema()},
        {4, largeBookSchema()},
        {5, teamIndexSchema()},
        {6, historyBodySchema()},
        {7, sendRunUserSchema()},
        {8, contactMarksSchema()},
        {9, messageIdSchema()},
    };
    return steps;
}

// 配信停止 (with its day and the day of consent) and 不達 (with the refusing reply and its day) on each contact.
QStringList Database::contactMarksSchema()
{
    return {
        u"ALTER TABLE ADRESS ADD COLUMN OptOut INTEGER NOT NULL DEFAULT 0 CHECK (OptOut IN (0, 1))"_s,
        u"ALTER TABLE ADRESS ADD COLUMN OptOutDay TEXT"_s,
        u"ALTER TABLE ADRESS ADD COLUMN ConsentDay TEXT"_s,
        u"ALTER TABLE ADRESS ADD COLUMN Undeliverable INTEGER NOT NULL DEFAULT 0 CHECK (Undeliverable IN (0, 1))"_s,
        u"ALTER TABLE ADRESS ADD COLUMN UndeliverableReply TEXT"_s,
        u"ALTER TABLE ADRESS ADD COLUMN UndeliverableDay TEXT"_s,
    };
}

const QStringList &Database::firstSchema()
{
    return schemaStatements();
}

OpenResult Database::createSchema()
{
    // Version 1; the upgrade steps that follow bring it up like any older file.
    DataResult result = runInTransaction(schemaStatements() + QStringList{u"PRAGMA user_version = 1"_s},
                                         u"データベースの作成"_s);
    if (!result.ok)
        return OpenResult::failure(result.message);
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
    return readError;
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
            if (prepareAndRun(query, sql, values))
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

// sql yields the lowest free number (or NULL); formatted with prefix and zero padding.
QString Database::firstFreeCode(const QString &sql, const QVariantList &values, const QString &prefix, int digits)
{
    const QString number = singleCode(sql, values);
    if (number.isEmpty())
        return {};
    return prefix + number.rightJustified(digits, u'0');
}

template <typename Row, typename Read>
std::vector<Row> Database::rows(const QString &sql, const QVariantList &values, Read read)
{
    for (int attempt = 0;; ++attempt) {
        readError.clear();
        if (!ensureConnection()) {
            readError = notOpenReason();
            return {};
        }
        QString state;
        {
            std::vector<Row> result;
            Cursor statement(db, sql, values);
            while (statement.next())
                result.push_back(read(ResultRow(statement)));
            if (statement.error().isEmpty())
                return result;
            state = statement.state();
            readError = statement.error();
        }
        if (attempt == 0 && reopenedAfter(DataFailure::classify(state, readError)))
            continue;
        readError = readFailure(state, readError);
        return {};
    }
}

// Every caller asks for one value (a count, a code, or none with LIMIT 1).
QString Database::singleCode(const QString &sql, const QVariantList &values)
{
    const std::vector<QString> found =
        rows<QString>(sql, values, [](const ResultRow &row) { return row.text(0); });
    return found.empty() ? QString() : found.front();
}

std::vector<ContactBrief> Database::briefs(const QString &sql, const QVariantList &values)
{
    return rows<ContactBrief>(sql, values, [](const ResultRow &q) {
        return ContactBrief{q.text(0), q.text(1), q.text(2), q.text(3), q.text(4), q.integer(5) != 0, q.integer(6) != 0};
    });
}

std::vector<ContactRecord> Database::contacts(const QString &sql, const QVariantList &values)
{
    return rows<ContactRecord>(sql, values, readContact);
}

std::vector<HistoryRecord> Database::history(const QString &sql, const QVariantList &values)
{
    return rows<HistoryRecord>(sql, values, [](const ResultRow &q) {
        HistoryRecord r;
        r.id = q.integer(0);
        r.daytime = q.text(1);
        r.soday = q.text(2);
        r.sotime = q.text(3);
        r.scode = q.text(4);
        r.socom = q.text(5);
        r.sotan = q.text(6);
        r.sonai = q.text(7);
        r.memo = q.text(8);
        r.ken = q.text(9);
        r.messageId = q.text(10);
        return r;
    });
}

std::vector<TemplateRecord> Database::templates(const QString &sql, const QVariantList &values)
{
    return rows<TemplateRecord>(sql, values, [](const ResultRow &q) {
        return TemplateRecord{q.text(0), q.text(1), q.text(2), q.text(3), q.text(4), q.text(5)};
    });
}

std::vector<PostalRecord> Database::postal(const QString &sql, const QVariantList &values)
{
    return rows<PostalRecord>(sql, values, [](const ResultRow &q) {
        return PostalRecord{q.text(0), q.text(1), q.text(2), q.text(3), q.text(4), q.text(5)};
    });
}

// --- contacts

std::optional<ContactRecord> Database::contactByCode(const QString &code)
{
    auto found = contacts(u"SELECT "_s + contactColumns + u" FROM ADRESS WHERE Tcode = ?"_s, {code});
    if (found.empty())
        return std::nullopt;
    return found.front();
}

bool Database::contactExists(const QString &code)
{
    return !singleCode(u"SELECT Tcode FROM ADRESS WHERE Tcode = ?"_s, {code}).isNull();
}

DataResult Database::insertContact(const ContactRecord &contact)
{
    if (contact.tcode.isEmpty())
        return DataResult::failure(u"コードのない連絡先は保存できません！"_s);
    QVariantList values{contact.tcode};
    values += contactValues(contact);
    values << (contact.optOut ? 1 : 0) << dayValue(contact.optOutDate) << dayValue(contact.consentDate)
           << (contact.undeliverable ? 1 : 0) << textOrNull(contact.undeliverableReply)
           << dayValue(contact.undeliverableDate);
    return runWrite(u"INSERT INTO ADRESS ("_s + contactColumns +
                        u") VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,"
                        "?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"_s,
                    values, u"連絡先の保存"_s);
}

DataResult Database::updateContact(const ContactRecord &contact)
{
    QVariantList values = contactValues(contact);
    const QVariant mail = text(contact.mail);
    values << (contact.optOut ? 1 : 0) << dayValue(contact.optOutDate) << dayValue(contact.consentDate) << mail << mail
           << mail << contact.tcode;
    // The 不達 mark belongs to the address it was given for: a new address clears it (the right-hand sides
    // see the row as it was).
    DataResult result = runWrite(
        u"UPDATE ADRESS SET Com1=?,Com2=?,Yomi=?,UBI=?,ADR=?,TEL=?,FAX=?,KTEL=?,TAN1=?,TAN2=?,Mail=?,\"Group\"=?,"
        "ST01=?,ST02=?,ST03=?,ST04=?,ST05=?,ST06=?,ST07=?,ST08=?,ST09=?,ST10=?,"
        "ST11=?,ST12=?,ST13=?,ST14=?,ST15=?,ST16=?,ST17=?,ST18=?,ST19=?,ST20=?,"
        "OptOut=?,OptOutDay=?,ConsentDay=?,"
        "Undeliverable=CASE WHEN Mail=? THEN Undeliverable ELSE 0 END,"
        "UndeliverableReply=CASE WHEN Mail=? THEN UndeliverableReply END,"
        "UndeliverableDay=CASE WHEN Mail=? THEN UndeliverableDay END WHERE Tcode=?"_s,
        values, u"連絡先の保存"_s);
    if (result.ok && result.rows == 0)
        return DataResult::failure(u"コード %1 の連絡先がありません！"_s.arg(contact.tcode));
    return result;
}

DataResult Database::deleteContact(const QString &code)
{
    return runWrite(u"DELETE FROM ADRESS WHERE Tcode = ?"_s, {code}, u"連絡先の削除"_s);
}

bool Database::markUndeliverable(const QString &contactCode, const QString &reply, const QDate &date)
{
    const DataResult result =
        runWrite(u"UPDATE ADRESS SET Undeliverable = 1, UndeliverableReply = ?, UndeliverableDay = ? WHERE Tcode = ?"_s,
                 {textOrNull(reply), dayValue(date), contactCode}, u"不達の記録"_s);
    readError = result.ok ? QString() : result.message;
    return result.ok && result.rows > 0;
}

bool Database::clearUndeliverable(const QString &contactCode)
{
    const DataResult result = runWrite(
        u"UPDATE ADRESS SET Undeliverable = 0, UndeliverableReply = NULL, UndeliverableDay = NULL WHERE Tcode = ?"_s,
        {contactCode}, u"不達の解除"_s);
    readError = result.ok ? QString() : result.message;
    return result.ok && result.rows > 0;
}

DataResult Database::setOptOut(const QString &contactCode, bool optOut, const QDate &date)
{
    return runWrite(u"UPDATE ADRESS SET OptOut = ?, OptOutDay = ? WHERE Tcode = ?"_s,
                    {optOut ? 1 : 0, optOut ? dayValue(date) : dayValue(QDate()), contactCode}, u"配信停止の設定"_s);
}

// The used codes are counted per block of a thousand (kept by triggers), so only the start's block and
// the first block with room are walked on the code index.
QString Database::nextFreeContactCode(int start)
{
    start = std::max(start, 1);
    if (start > 999999)
        return {};
    return nextFreeCodeByBlocks(start);
}

QString Database::firstContactCode()
{
    return singleCode(u"SELECT Tcode FROM ADRESS ORDER BY Tcode LIMIT 1"_s, {});
}

QString Database::lastContactCode()
{
    return singleCode(u"SELECT Tcode FROM ADRESS ORDER BY Tcode DESC LIMIT 1"_s, {});
}

QString Database::nextContactCode(const QString &code)
{
    return singleCode(u"SELECT Tcode FROM ADRESS WHERE Tcode > ? ORDER BY Tcode LIMIT 1"_s, {code});
}

QString Database::previousContactCode(const QString &code)
{
    return singleCode(u"SELECT Tcode FROM ADRESS WHERE Tcode < ? ORDER BY Tcode DESC LIMIT 1"_s, {code});
}

std::vector<ContactBrief> Database::contactLines()
{
    return allContactsBrief();
}

std::vector<ContactRecord> Database::allContacts()
{
    return contacts(u"SELECT "_s + contactColumns + u" FROM ADRESS ORDER BY Tcode"_s, {});
}

std::vector<ContactBrief> Database::allContactsBrief()
{
    return briefs(u"SELECT "_s + briefColumns + u" FROM ADRESS ORDER BY Tcode"_s, {});
}

std::vector<ContactBrief> Database::contactsInGroup(const QString &group)
{
    return briefs(u"SELECT "_s + briefColumns + u" FROM ADRESS WHERE \"Group\" = ? ORDER BY Tcode"_s, {group});
}

std::vector<ContactBrief> Database::contactsWithoutGroup()
{
    return briefs(u"SELECT "_s + briefColumns + u" FROM ADRESS WHERE \"Group\" IS NULL ORDER BY Tcode"_s, {});
}

std::vector<ContactBrief> Database::contactsInTeam(int team)
{
    if (!validTeam(team)) {
        readError = u"チーム番号 %1 は範囲外です"_s.arg(team);
        return {};
    }
    return briefs(u"SELECT "_s + briefColumns + u" FROM ADRESS WHERE "_s + teamColumns()[team - 1] +
                      u" = 1 ORDER BY Tcode"_s,
                  {});
}

std::vector<ContactBrief> Database::searchContacts(const QString &text)
{
    // A piece of three characters or more is looked up in the trigram index; the LIKE then checks each
    // candidate, so the rows are exactly those of the scan (the index folds more than LIKE does).
    if (onServer()) {
        // The pg_trgm index on Com1 || Yomi serves ILIKE, which under the C collation folds ASCII letters
        // only: the same rows as SQLite's LIKE.
        return briefs(u"SELECT "_s + briefColumns +
                          u" FROM ADRESS WHERE Com1 || Yomi ILIKE ? ESCAPE '\\' "
                          "ORDER BY Tcode"_s,
                      {containsPattern(text)});
    }
    if (text.toUcs4().size() >= 3) {
        QString phrase = text;
        phrase.replace(u'"', u"\"\""_s);
        return briefs(u"SELECT "_s + briefColumnsOf(u"a."_s) +
                          u" FROM ADRESS_NAME CROSS JOIN ADRESS a "
                          "ON a.rowid = ADRESS_NAME.rowid WHERE ADRESS_NAME MATCH ? "
                          "AND a.Com1 || a.Yomi LIKE ? ESCAPE '\\' ORDER BY a.Tcode"_s,
                      {QString(u'"' + phrase + u'"'), containsPattern(text)});
    }
    return briefs(u"SELECT "_s + briefColumns + u" FROM ADRESS WHERE Com1 || Yomi LIKE ? ESCAPE '\\' ORDER BY Tcode"_s,
                  {containsPattern(text)});
}

DataResult Database::clearGroupForAll()
{
    return runWrite(u"UPDATE ADRESS SET \"Group\" = NULL"_s, {}, u"グループの解除"_s);
}

DataResult Database::clearTeamForAll(int team)
{
    if (!validTeam(team))
        return DataResult::failure(u"チーム番号 %1 は範囲外です！"_s.arg(team));
    return runWrite(u"UPDATE ADRESS SET "_s + teamColumns()[team - 1] + u" = 0"_s, {}, u"チームの解除"_s);
}

DataResult Database::clearTeams1to10()
{
    return runWrite(u"UPDATE ADRESS SET ST01=0,ST02=0,ST03=0,ST04=0,ST05=0,ST06=0,ST07=0,ST08=0,ST09=0,ST10=0"_s, {},
                    u"チームの解除"_s);
}

DataResult Database::clearTeams11to20()
{
    return runWrite(u"UPDATE ADRESS SET ST11=0,ST12=0,ST13=0,ST14=0,ST15=0,ST16=0,ST17=0,ST18=0,ST19=0,ST20=0"_s, {},
                    u"チームの解除"_s);
}

DataResult Database::setContactGroup(const QString &code, const QString &group)
{
    return runWrite(u"UPDATE ADRESS SET \"Group\" = ? WHERE Tcode = ?"_s, {textOrNull(group), code},
                    u"グループの設定"_s);
}

DataResult Database::setContactTeam(const QString &code, int team, bool member)
{
    if (!validTeam(team))
        return DataResult::failure(u"チーム番号 %1 は範囲外です！"_s.arg(team));
    return runWrite(u"UPDATE ADRESS SET "_s + teamColumns()[team - 1] + u" = ? WHERE Tcode = ?"_s,
                    {member ? 1 : 0, code}, u"チームの設定"_s);
}

int Database::countContacts()
{
    const QString count = singleCode(u"SELECT count(*) FROM ADRESS"_s, {});
    return readError.isEmpty() ? count.toInt() : -1;
}

DataResult Database::deleteAllContacts()
{
    return emptyContactsAnd({}, u"連絡先の全削除"_s);
}

// --- postal codes

std::vector<PostalRecord> Database::postalByZip(const QString &zip)
{
    return postal(u"SELECT ZIP,ADD1,ADD2,ADD3,Yomi2,Yomi3 FROM ADRNO WHERE ZIP = ? ORDER BY ZIP, rowid"_s, {zip});
}

std::vector<PostalRecord> Database::postalSearch(const QString &text)
{
    return postal(u"SELECT ZIP,ADD1,ADD2,ADD3,Yomi2,Yomi3 FROM ADRNO "
                  "WHERE ADD2 || ADD3 || Yomi2 || Yomi3 "_s +
                      likeOperator() + u" ? ESCAPE '\\' ORDER BY ZIP, rowid"_s,
                  {containsPattern(text)});
}

DataResult Database::replacePostalData(const std::vector<PostalRecord> &rows)
{
    const QString what = u"郵便番号データの登録"_s;
    if (!ensureConnection())
        return DataResult::failure(notOpenMessage(what));
    QSqlQuery query(db);
    if (!query.exec(beginWrite()))
        return DataResult::failure(DataFailure::message(what, query.lastError()));
    const auto rollback = [&](const QSqlError &error) {
        QSqlQuery(db).exec(u"ROLLBACK"_s);
        return DataResult::failure(DataFailure::message(what, error));
    };
    if (!query.exec(u"DELETE FROM ADRNO"_s))
        return rollback(query.lastError());
    if (!query.prepare(u"INSERT INTO ADRNO (ZIP,ADD1,ADD2,ADD3,Yomi2,Yomi3) VALUES (?,?,?,?,?,?)"_s))
        return rollback(query.lastError());
    for (const PostalRecord &row : rows) {
        query.bindValue(0, text(row.zip));
        query.bindValue(1, text(row.add1));
        query.bindValue(2, text(row.add2));
        query.bindValue(3, text(row.add3));
        query.bindValue(4, text(row.yomi2));
        query.bindValue(5, text(row.yomi3));
        if (!query.exec())
            return rollback(query.lastError());
    }
    query.finish();
    if (!query.exec(u"COMMIT"_s))
        return rollback(query.lastError());
    return DataResult::success(int(rows.size()));
}

int Database::countPostal()
{
    const QString count = singleCode(u"SELECT count(*) FROM ADRNO"_s, {});
    return readError.isEmpty() ? count.toInt() : -1;
}

// --- message contents

std::optional<ContentRecord> Database::contentByCode(const QString &code)
{
    auto found =
        rows<ContentRecord>(u"SELECT "_s + contentColumns + u" FROM NAIYO WHERE Ncode = ?"_s, {code}, readContent);
    if (found.empty())
        return std::nullopt;
    return found.front();
}

bool Database::contentExists(const QString &code)
{
    return !singleCode(u"SELECT Ncode FROM NAIYO WHERE Ncode = ?"_s, {code}).isNull();
}

DataResult Database::insertContent(const ContentRecord &content)
{
    if (content.ncode.isEmpty())
        return DataResult::failure(u"番号のない送信内容は保存できません！"_s);
    return runWrite(
        u"INSERT INTO NAIYO (Ncode,Taitol,KANREN1,KANREN2,MEMO1,KOUKOKU) VALUES (?,?,?,?,?,?)"_s,
        {content.ncode, text(content.taitol), text(content.kanren1), text(content.kanren2), text(content.memo1),
         content.advertising ? 1 : 0},
        u"送信内容の保存"_s);
}

DataResult Database::updateContent(const ContentRecord &content)
{
    DataResult result = runWrite(
        u"UPDATE NAIYO SET Taitol=?,KANREN1=?,KANREN2=?,MEMO1=?,KOUKOKU=? WHERE Ncode=?"_s,
        {text(content.taitol), text(content.kanren1), text(content.kanren2), text(content.memo1),
         content.advertising ? 1 : 0, content.ncode},
        u"送信内容の保存"_s);
    if (result.ok && result.rows == 0)
        return DataResult::failure(u"番号 %1 の送信内容がありません！"_s.arg(content.ncode));
    return result;
}

DataResult Database::deleteContent(const QString &code)
{
    return runWrite(u"DELETE FROM NAIYO WHERE Ncode = ?"_s, {code}, u"送信内容の削除"_s);
}

QString Database::nextFreeContentCode(int start)
{
    start = std::max(start, 1);
    if (start > 999)
        return {};
    const QString low = QString::number(start).rightJustified(3, u'0');
    return firstFreeCode(u"WITH used(n) AS (SELECT CAST(Ncode AS INTEGER) FROM NAIYO "
                         "WHERE Ncode >= ? AND Ncode <= '999' AND "_s +
                             digitsOnly(u"Ncode"_s, 3) +
                             u"), "
                             "candidate(n) AS (SELECT CAST(? AS INTEGER) UNION ALL SELECT n + 1 FROM used) "
                             "SELECT min(n) FROM candidate WHERE n <= 999 AND n NOT IN (SELECT n FROM used)"_s,
                         {low, start}, QString(), 3);
}

std::optional<ContentRecord> Database::contentByTitle(const QString &title)
{
    auto found = rows<ContentRecord>(
        u"SELECT "_s + contentColumns + u" FROM NAIYO WHERE Taitol = ? ORDER BY Ncode LIMIT 1"_s, {title}, readContent);
    if (found.empty())
        return std::nullopt;
    return found.front();
}

std::vector<ContentTitle> Database::contentTitles()
{
    return rows<ContentTitle>(u"SELECT Ncode,Taitol FROM NAIYO ORDER BY Ncode"_s, {}, [](const ResultRow &q) {
        return ContentTitle{q.text(0), q.text(1)};
    });
}

QString Database::firstContentCode()
{
    return singleCode(u"SELECT Ncode FROM NAIYO ORDER BY Ncode LIMIT 1"_s, {});
}

QString Database::lastContentCode()
{
    return singleCode(u"SELECT Ncode FROM NAIYO ORDER BY Ncode DESC LIMIT 1"_s, {});
}

QString Database::nextContentCode(const QString &code)
{
    return singleCode(u"SELECT Ncode FROM NAIYO WHERE Ncode > ? ORDER BY Ncode LIMIT 1"_s, {code});
}

QString Database::previousContentCode(const QString &code)
{
    return singleCode(u"SELECT Ncode FROM NAIYO WHERE Ncode < ? ORDER BY Ncode DESC LIMIT 1"_s, {code});
}

// --- send history

DataResult Database::insertHistory(const HistoryRecord &record)
{
    return runWrite(
        u"INSERT INTO SORIREKI (Daytime,SOday,SOtime,SCODE,SOCom,SOTAN,SONAI,MEMO,KEN,MsgId) "
        "VALUES (?,?,?,?,?,?,?,?,?,?)"_s,
        {text(record.daytime), text(record.soday), text(record.sotime), text(record.scode), text(record.socom),
         text(record.sotan), text(record.sonai), textOrNull(record.memo), textOrNull(record.ken),
         textOrNull(record.messageId)},
        u"送信履歴の保存"_s);
}

std::vector<HistoryRecord> Database::historyNewestFirst()
{
    return history(u"SELECT "_s + historyColumns + u" FROM SORIREKI ORDER BY Daytime DESC, rowid DESC"_s, {});
}

std::vector<HistoryRecord> Database::historyMonth(const QString &yyyymm)
{
    return history(u"SELECT "_s + historyColumns +
                       u" FROM SORIREKI WHERE substr(Daytime, 1, 6) = ? ORDER BY Daytime DESC, rowid DESC"_s,
                   {yyyymm});
}

std::vector<HistoryRecord> Database::historyDay(const QString &yyyymmdd)
{
    return history(u"SELECT "_s + historyColumns +
                       u" FROM SORIREKI WHERE substr(Daytime, 1, 8) = ? ORDER BY Daytime DESC, rowid DESC"_s,
                   {yyyymmdd});
}

// deleteHistoryMonth, deleteHistoryDay and the history page's lists: DatabaseHistory.cpp

// --- templates

std::optional<TemplateRecord> Database::templateByCode(const QString &code)
{
    auto found = templates(u"SELECT "_s + templateColumns + u" FROM TEMPLATE WHERE code = ?"_s, {code});
    if (found.empty())
        return std::nullopt;
    return found.front();
}

DataResult Database::insertTemplate(const TemplateRecord &record)
{
    if (record.code.isEmpty())
        return DataResult::failure(u"番号のないテンプレートは保存できません！"_s);
    return runWrite(
        u"INSERT INTO TEMPLATE (code,\"Key\",KU,NAIYO,SUBMEMO,MEMO) VALUES (?,?,?,?,?,?)"_s,
        {record.code, text(record.key), text(record.ku), text(record.naiyo), text(record.submemo), text(record.memo)},
        u"テンプレートの保存"_s);
}

DataResult Database::updateTemplate(const TemplateRecord &record)
{
    DataResult result = runWrite(
        u"UPDATE TEMPLATE SET \"Key\"=?,KU=?,NAIYO=?,SUBMEMO=?,MEMO=? WHERE code=?"_s,
        {text(record.key), text(record.ku), text(record.naiyo), text(record.submemo), text(record.memo), record.code},
        u"テンプレートの保存"_s);
    if (result.ok && result.rows == 0)
        return DataResult::failure(u"番号 %1 のテンプレートがありません！"_s.arg(record.code));
    return result;
}

DataResult Database::deleteTemplate(const QString &code)
{
    return runWrite(u"DELETE FROM TEMPLATE WHERE code = ?"_s, {code}, u"テンプレートの削除"_s);
}

std::vector<TemplateRecord> Database::templatesOfKind(const QString &key)
{
    return rows<TemplateRecord>(u"SELECT code,NAIYO FROM TEMPLATE WHERE \"Key\" = ? ORDER BY code"_s, {key},
                                [&key](const ResultRow &q) {
                                    TemplateRecord r;
                                    r.code = q.text(0);
                                    r.naiyo = q.text(1);
                                    r.key = key;
                                    return r;
                                });
}

std::vector<TemplateRecord> Database::templatesOfCategory(const QString &ku)
{
    return rows<TemplateRecord>(u"SELECT code,NAIYO,KU FROM TEMPLATE WHERE KU = ? ORDER BY code"_s, {ku},
                                [](const ResultRow &q) {
                                    TemplateRecord r;
                                    r.code = q.text(0);
                                    r.naiyo = q.text(1);
                                    r.ku = q.text(2);
                                    return r;
                                });
}

std::vector<TemplateRecord> Database::contentTemplates()
{
    return templates(u"SELECT "_s + templateColumns + u" FROM TEMPLATE WHERE \"Key\" IN ('0', '1') ORDER BY code"_s,
                     {});
}

QString Database::nextFreeTemplateCode(const QString &prefix)
{
    if (prefix.size() != 1) {
        readError = u"テンプレート番号の頭文字が不正です"_s;
        return {};
    }
    return firstFreeCode(
        u"WITH used(n) AS (SELECT CAST(substr(code, 2) AS INTEGER) FROM TEMPLATE "
        "WHERE length(code) = 4 AND substr(code, 1, 1) = ? AND "_s +
            digitsOnly(u"substr(code, 2)"_s, 3) +
            u"), "
            "candidate(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM used) "
            "SELECT min(n) FROM candidate WHERE n BETWEEN 1 AND 999 AND n NOT IN (SELECT n FROM used)"_s,
        {prefix}, prefix, 3);
}

// --- reset and backup

DataResult Database::emptyTables()
{
    return emptyContactsAnd({u"DELETE FROM NAIYO"_s, u"DELETE FROM SORIREKI"_s}, u"データの削除"_s);
}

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
    sqlite3_busy_timeout(source, BusyTimeoutMs);
    DataResult result = runBackup(source, target);
    sqlite3_close(source);
    return result;
}

// --- sibling address table

OpenResult Database::openSibling(const QString &path)
{
    closeSibling();
    const QString native = QDir::toNativeSeparators(path);
    if (!QFileInfo(path).isFile())
        return OpenResult::failure(u"住所録データベース「%1」がありません！"_s.arg(native));
    if (!hasSqliteHeader(path))
        return OpenResult::failure(u"「%1」は住所録データベースではありません！"_s.arg(native));

    siblingConnectionName = newConnectionName(u"Adresu");
    QString problem;
    {
        QSqlDatabase sibling = QSqlDatabase::addDatabase(u"QSQLITE"_s, siblingConnectionName);
        sibling.setDatabaseName(path);
        sibling.setConnectOptions(u"QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=%1"_s.arg(BusyTimeoutMs));
        if (!sibling.open()) {
            problem = u"住所録データベース「%1」を開けません：%2"_s.arg(native, engineText(sibling.lastError()));
        } else {
            QSqlQuery query(sibling);
            if (!prepareAndRun(query,
                               u"SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = ? COLLATE NOCASE"_s,
                               {u"ADresu"_s}))
                problem = u"「%1」は住所録データベースではありません：%2"_s.arg(native, engineText(query.lastError()));
            else if (!query.next() || query.value(0).toInt() == 0)
                problem = u"「%1」に住所録（ADresu）がありません！"_s.arg(native);
        }
    }
    if (!problem.isEmpty()) {
        closeSibling();
        return OpenResult::failure(problem);
    }
    return OpenResult::success();
}

void Database::closeSibling()
{
    if (siblingConnectionName.isEmpty())
        return;
    {
        QSqlDatabase sibling = QSqlDatabase::database(siblingConnectionName, false);
        sibling.close();
    }
    QSqlDatabase::removeDatabase(siblingConnectionName);
    siblingConnectionName.clear();
}

bool Database::isSiblingOpen() const
{
    return !siblingConnectionName.isEmpty() && QSqlDatabase::database(siblingConnectionName, false).isOpen();
}

std::vector<SiblingAddressRecord> Database::siblingAddresses()
{
    readError.clear();
    std::vector<SiblingAddressRecord> result;
    if (!isSiblingOpen()) {
        readError = u"住所録データベースが開かれていません"_s;
        return result;
    }
    QSqlQuery query(QSqlDatabase::database(siblingConnectionName, false));
    query.setForwardOnly(true);
    if (!query.exec(u"SELECT NO,com,UB,ADDR,TEL,FAX,Furi,TANA,TANB,KTEL,MailA FROM ADresu ORDER BY NO"_s)) {
        readError = readFailure(query.lastError().nativeErrorCode(), engineText(query.lastError()));
        return result;
    }
    while (query.next()) {
        SiblingAddressRecord r;
        r.no = query.value(0).toString();
        r.com = query.value(1).toString();
        r.ub = query.value(2).toString();
        r.addr = query.value(3).toString();
        r.tel = query.value(4).toString();
        r.fax = query.value(5).toString();
        r.furi = query.value(6).toString();
        r.tana = query.value(7).toString();
        r.tanb = query.value(8).toString();
        r.ktel = query.value(9).toString();
        r.maila = query.value(10).toString();
        result.push_back(r);
    }
    return result;
}

// --- import and the address list

DataResult Database::importContacts(const std::function<bool(ContactRecord &)> &next, bool deleteFirst,
                                        bool withCom2, bool withOptOut)
{
    const QString what = u"連絡先の読込み"_s;
    if (!ensureConnection())
        return DataResult::failure(notOpenMessage(what));
    QSqlQuery query(db);
    if (!query.exec(beginWrite()))
        return DataResult::failure(DataFailure::message(what, query.lastError()));
    const auto rollback = [&](const QString &detail) {
        QSqlQuery(db).exec(u"ROLLBACK"_s);
        return DataResult::failure(DataFailure::message(what, detail));
    };
    // Keeping the code counts and the name index row by row costs more than the rows themselves; once
    // an import is large beside the book, the triggers are set aside in the same transaction and both
    // are rebuilt whole at the end.
    int existing = 0;
    if (!onServer() && !deleteFirst) {
        if (!query.exec(u"SELECT count(*) FROM ADRESS"_s) || !query.next())
            return rollback(engineText(query.lastError()));
        existing = query.value(0).toInt();
        query.finish();
    }
    bool bulk = false;
    QString bulkError;
    const auto goBulk = [&] {
        QSqlQuery dropping(db);
        for (const QString &trigger : {u"ADRESS_ai"_s, u"ADRESS_ad"_s, u"ADRESS_au_code"_s, u"ADRESS_au_name"_s}) {
            if (!dropping.exec(u"DROP TRIGGER IF EXISTS "_s + trigger)) {
                bulkError = engineText(dropping.lastError());
                return false;
            }
        }
        bulk = true;
        return true;
    };
    if (!onServer() && deleteFirst && !goBulk())
        return rollback(bulkError);
    if (deleteFirst && !query.exec(u"DELETE FROM ADRESS"_s))
        return rollback(engineText(query.lastError()));
    // A new address clears the 不達 mark; an opt-out read again keeps the day it was first set.
    if (!query.prepare(u"INSERT INTO ADRESS (Tcode,Com1,Com2,UBI,ADR,TEL,FAX,Yomi,TAN1,TAN2,KTEL,Mail"_s +
                       (withOptOut ? u",OptOut,OptOutDay"_s : QString()) + u") VALUES (?,?,?,?,?,?,?,?,?,?,?,?"_s +
                       (withOptOut ? u",?,?"_s : QString()) +
                       u") ON CONFLICT (Tcode) DO UPDATE SET "
                       "Com1=excluded.Com1,UBI=excluded.UBI,ADR=excluded.ADR,TEL=excluded.TEL,FAX=excluded.FAX,"
                       "Yomi=excluded.Yomi,TAN1=excluded.TAN1,TAN2=excluded.TAN2,KTEL=excluded.KTEL,"
                       "Mail=excluded.Mail,"
                       "Undeliverable=CASE WHEN ADRESS.Mail=excluded.Mail THEN ADRESS.Undeliverable ELSE 0 END,"
                       "UndeliverableReply=CASE WHEN ADRESS.Mail=excluded.Mail THEN ADRESS.UndeliverableReply END,"
                       "UndeliverableDay=CASE WHEN ADRESS.Mail=excluded.Mail THEN ADRESS.UndeliverableDay END"_s +
                       (withCom2 ? u",Com2=excluded.Com2"_s : QString()) +
                       (withOptOut ? u",OptOut=excluded.OptOut,OptOutDay=CASE WHEN excluded.OptOut=0 THEN NULL "
                                     "WHEN ADRESS.OptOut=1 AND ADRESS.OptOutDay IS NOT NULL THEN ADRESS.OptOutDay "
                                     "ELSE excluded.OptOutDay END"_s
                                   : QString())))
        return rollback(engineText(query.lastError()));
    const QDate today = QDate::currentDate();
    int written = 0;
    ContactRecord c;
    while (next(c)) {
        QVariantList values{c.tcode,     text(c.com1), text(c.com2), text(c.ubi),  text(c.adr),  text(c.tel),
                            text(c.fax), text(c.yomi), text(c.tan1), text(c.tan2), text(c.ktel), text(c.mail)};
        if (withOptOut)
            values << (c.optOut ? 1 : 0)
                   << dayValue(c.optOut ? (c.optOutDate.isValid() ? c.optOutDate : today) : QDate());
        for (int i = 0; i < values.size(); ++i)
            query.bindValue(i, values.at(i));
        if (!query.exec())
            return rollback(u"コード %1：%2"_s.arg(c.tcode, engineText(query.lastError())));
        ++written;
        if (!onServer() && !bulk && written >= 1000 && written >= existing / 4 && !goBulk())
            return rollback(bulkError);
    }
    query.finish();
    if (bulk) {
        // The same statements that first built the counts and the index, triggers included.
        for (const QString &sql : largeBookSchema()) {
            if (!query.exec(sql))
                return rollback(engineText(query.lastError()));
        }
    }
    if (!query.exec(u"COMMIT"_s))
        return rollback(engineText(query.lastError()));
    return DataResult::success(written);
}

bool Database::forEachContact(bool groupOrder, const std::function<void(const ContactRecord &)> &visit)
{
    readError.clear();
    Cursor statement(db,
                     u"SELECT "_s + contactColumns +
                         (groupOrder ? spelled(u" FROM ADRESS ORDER BY \"Group\", Tcode"_s,
                                               u" FROM ADRESS ORDER BY \"Group\" NULLS FIRST, Tcode"_s)
                                     : u" FROM ADRESS ORDER BY Tcode"_s),
                     {});
    while (statement.next())
        visit(readContact(ResultRow(statement)));
    readError = statement.error();
    return readError.isEmpty();
}
