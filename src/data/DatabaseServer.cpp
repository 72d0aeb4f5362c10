// The server engine (PostgreSQL through Qt's QPSQL driver and, for long reads, libpq): connecting, the
// schema spelled for the server from the same definition as the file's, and its version table.
#include "Database.h"

#include "DataStatements.h"

#include <QAtomicInt>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

using namespace Qt::StringLiterals;
using DataStatements::engineText;

namespace {

// Serializes the schema work of programs that connect at the same moment (any fixed number will do).
constexpr qint64 SchemaLock = 0x456d61696c;
const QString systemCertificates = u"/etc/ssl/certs/ca-certificates.crt"_s;
QAtomicInt serverConnections;

QString quoted(const QString &value)
{
    QString escaped = value;
    escaped.replace(u'\\', u"\\\\"_s);
    escaped.replace(u'\'', u"\\'"_s);
    return u'\'' + escaped + u'\'';
}

QString describe(const DataServer &server)
{
    return u"%1（%2）"_s.arg(server.database, server.host.isEmpty() ? u"localhost"_s : server.host);
}

// A QPSQL connection for these settings (not yet open); the password stays in memory only.
QSqlDatabase serverConnection(const DataServer &server, const QString &name)
{
    QSqlDatabase handle = QSqlDatabase::addDatabase(u"QPSQL"_s, name);
    if (!handle.isValid())
        return handle;
    if (!server.host.isEmpty())
        handle.setHostName(server.host);
    handle.setPort(server.port);
    handle.setDatabaseName(server.database);
    handle.setUserName(server.user);
    handle.setPassword(server.password);
    QStringList options{u"connect_timeout=10"_s, u"application_name=Email"_s};
    if (server.requireTls()) {
        // verify-full: the certificate must be signed by a trusted authority and name this host.
        options << u"sslmode=verify-full"_s
                << u"sslrootcert="_s + quoted(server.caFile.isEmpty() ? systemCertificates : server.caFile);
    } else {
        options << u"sslmode=prefer"_s;
    }
    handle.setConnectOptions(options.join(u';'));
    return handle;
}

// "Cannot connect" with why and what to do first; the engine's text only as the detail line.
QString connectFailure(const QString &name, const QSqlError &error)
{
    DataFailure::Kind kind = DataFailure::classify(error);
    if (kind == DataFailure::Kind::Other || kind == DataFailure::Kind::ConnectionLost)
        kind = DataFailure::Kind::Unreachable;
    QString why = DataFailure::reason(kind);
    // Its first sentence ("データベースサーバーに接続できません。") is what the lead says already.
    if (kind == DataFailure::Kind::Unreachable)
        why = why.section(u'。', 1);
    return u"サーバーのデータベース「%1」に接続できません。"_s.arg(name) + why +
           DataFailure::detailLine(engineText(error));
}

QString missingDriver()
{
    return u"サーバーに接続する部品（QPSQL ドライバー）がありません"_s;
}

} // namespace

Database::Engine Database::engine() const
{
    // A lost connection whose reopen failed has closed everything but the place: the engine is still that
    // place's, so that nothing is spelled for the other engine meanwhile.
    if (reopenPlace)
        return reopenPlace->server ? Engine::Postgres : Engine::Sqlite;
    return dbEngine;
}

QString Database::placeName() const
{
    if (reopenPlace && !isOpen())
        return reopenPlace->server ? describe(*reopenPlace->server) : QDir::cleanPath(reopenPlace->folder);
    return onServer() ? serverName : QFileInfo(file).absolutePath();
}

Database::Place Database::place()
{
    if (reopenPlace && !isOpen())
        return *reopenPlace;
    if (onServer())
        return {QString(), JournalMode::Delete, openedServer};
    return {QFileInfo(file).absolutePath(), activeJournalMode() == u"wal"_s ? JournalMode::Wal : JournalMode::Delete,
            std::nullopt};
}

OpenResult Database::open(const Place &place)
{
    return place.server ? openServer(*place.server) : open(place.folder, place.mode);
}

DataServer Database::serverSettings() const
{
    if (reopenPlace && reopenPlace->server && !isOpen())
        return *reopenPlace->server;
    return openedServer;
}

QString Database::beginWrite() const
{
    return spelled(u"BEGIN IMMEDIATE"_s, u"BEGIN"_s);
}

QString Database::likeOperator() const
{
    // Under the C collation ILIKE folds A-Z only, as SQLite's LIKE does.
    return spelled(u"LIKE"_s, u"ILIKE"_s);
}

QString Database::digitsOnly(const QString &expression, int digits) const
{
    if (onServer())
        return expression + u" ~ '^[0-9]{"_s + QString::number(digits) + u"}$'"_s;
    QString glob;
    for (int i = 0; i < digits; ++i)
        glob += u"[0-9]"_s;
    return expression + u" GLOB '"_s + glob + u'\'';
}

// The file's CREATE TABLE spelled for the server: text compares byte for byte as on SQLite (COLLATE "C"),
// a row id column becomes an identity, and the tables whose order or keys use SQLite's rowid get one.
QString Database::serverSpelling(const QString &sql)
{
    if (sql.startsWith(u"CREATE INDEX"_s)) {
        // A file's index holds the row id after its columns; lists ordered by both read the index alone.
        static const QRegularExpression rowOrdered(u"^(CREATE INDEX .* ON (SORIREKI|ADRNO) \\([^)]*)\\)"_s);
        QString spelled = sql;
        spelled.replace(rowOrdered, u"\\1, rowid)"_s);
        return spelled;
    }
    if (sql.startsWith(u"ALTER TABLE"_s)) {
        // Every step may run again on a database that has its objects already.
        QString spelled = sql;
        return spelled.replace(u" ADD COLUMN "_s, u" ADD COLUMN IF NOT EXISTS "_s);
    }
    if (!sql.startsWith(u"CREATE TABLE"_s))
        return sql;
    static const QRegularExpression textType(u"\\bTEXT\\b"_s);
    QString spelled = sql;
    spelled.replace(textType, u"TEXT COLLATE \"C\""_s);
    spelled.replace(u"INTEGER PRIMARY KEY"_s, u"BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY"_s);
    for (const QString &table : {u"SORIREKI"_s, u"ADRNO"_s}) {
        const QString head = u"CREATE TABLE IF NOT EXISTS "_s + table + u" ("_s;
        if (spelled.startsWith(head))
            spelled.insert(head.size(), u"rowid BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, "_s);
    }
    return spelled;
}

namespace {

QStringList countCodeBlocks()
{
    return {u"DELETE FROM ADRESS_CODEBLOCK"_s,
            u"INSERT INTO ADRESS_CODEBLOCK (block, used) SELECT CAST(Tcode AS INTEGER) / 1000, count(*) "
            "FROM ADRESS WHERE Tcode ~ '^[0-9]{6}$' AND Tcode <> '000000' GROUP BY 1"_s};
}

// The name search's text, a missing company or reading (a row written by another program) read as empty.
QString nameIndex()
{
    return u"CREATE INDEX IF NOT EXISTS ADRESS_NAME ON ADRESS USING gin "
           "((coalesce(Com1, '') || coalesce(Yomi, '')) gin_trgm_ops)"_s;
}

} // namespace

// A move fills empty tables: the trigram indexes are built once at the end (far faster than kept row by
// row), and the code-block counts are counted once instead of by a trigger per row. All of it inside
// the move's transaction, so a failed move leaves the schema as it was.
QStringList Database::serverBulkLoadStart()
{
    return {u"ALTER TABLE ADRESS DISABLE TRIGGER ADRESS_codeblock"_s, u"DROP INDEX IF EXISTS ADRESS_NAME"_s,
            u"DROP INDEX IF EXISTS SORIREKI_BODY"_s};
}

QStringList Database::serverBulkLoadEnd()
{
    return countCodeBlocks() + QStringList{u"ALTER TABLE ADRESS ENABLE TRIGGER ADRESS_codeblock"_s,
                                           u"SET LOCAL maintenance_work_mem = '256MB'"_s, nameIndex(),
                                           serverHistoryBodySchema().constLast()};
}

QStringList Database::serverNameIndexSchema()
{
    return {u"DROP INDEX IF EXISTS ADRESS_NAME"_s, nameIndex()};
}

const std::vector<Database::SchemaStep> &Database::serverSchemaSteps()
{
    static const std::vector<SchemaStep> steps = [] {
        std::vector<SchemaStep> spelled;
        for (const SchemaStep &step : schemaSteps()) {
            SchemaStep server{step.version, {}};
            if (step.version == 4) {
                // The code-block counts as on a file, kept by one row trigger; pg_trgm (a trusted
                // extension) gives the name search its trigram index, kept by the server itself.
                const QString sixDigits = u"~ '^[0-9]{6}$' AND %1.Tcode <> '000000'"_s;
                server.statements = {
                    u"CREATE TABLE IF NOT EXISTS ADRESS_CODEBLOCK (block INTEGER PRIMARY KEY, used INTEGER NOT NULL)"_s,
                    countCodeBlocks()[0],
                    countCodeBlocks()[1],
                    u"CREATE OR REPLACE FUNCTION adress_codeblock() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                    "IF TG_OP <> 'INSERT' AND OLD.Tcode "_s +
                        sixDigits.arg(u"OLD"_s) +
                        u" THEN "
                        "UPDATE ADRESS_CODEBLOCK SET used = used - 1 WHERE block = CAST(OLD.Tcode AS INTEGER) / 1000; "
                        "END IF; "
                        "IF TG_OP <> 'DELETE' AND NEW.Tcode "_s +
                        sixDigits.arg(u"NEW"_s) +
                        u" THEN "
                        "INSERT INTO ADRESS_CODEBLOCK (block, used) VALUES (CAST(NEW.Tcode AS INTEGER) / 1000, 1) "
                        "ON CONFLICT (block) DO UPDATE SET used = ADRESS_CODEBLOCK.used + 1; "
                        "END IF; RETURN NULL; END $$"_s,
                    u"CREATE OR REPLACE TRIGGER ADRESS_codeblock AFTER INSERT OR DELETE OR UPDATE OF Tcode ON ADRESS "
                    "FOR EACH ROW EXECUTE FUNCTION adress_codeblock()"_s,
                    u"CREATE EXTENSION IF NOT EXISTS pg_trgm"_s,
                    u"CREATE INDEX IF NOT EXISTS ADRESS_NAME ON ADRESS USING gin ((Com1 || Yomi) gin_trgm_ops)"_s,
                };
            } else if (step.version == 6) {
                server.statements = serverHistoryBodySchema();
            } else if (step.version == 12) {
                server.statements = serverNameIndexSchema();
            } else {
                for (const QString &sql : step.statements)
                    server.statements << serverSpelling(sql);
            }
            spelled.push_back(server);
        }
        return spelled;
    }();
    return steps;
}

OpenResult Database::openServer(const DataServer &server)
{
    close();
    if (!QSqlDatabase::isDriverAvailable(u"QPSQL"_s))
        return OpenResult::failure(missingDriver());
    serverName = describe(server);
    connectionName = u"EmailServer-"_s + QString::number(serverConnections.fetchAndAddRelaxed(1));
    db = serverConnection(server, connectionName);
    dbEngine = Engine::Postgres;
    if (!db.open()) {
        const QString message = connectFailure(serverName, db.lastError());
        close();
        return OpenResult::failure(message);
    }
    // The server's notices ("already exists, skipping") are no news to anyone.
    QSqlQuery(db).exec(u"SET client_min_messages = warning"_s);
    OpenResult prepared = prepareServerSchema();
    if (prepared.ok)
        prepared = upgradeServerSchema();
    if (!prepared.ok) {
        close();
    } else {
        openedServer = server;
        reopenPlace = Place{QString(), JournalMode::Delete, server};
    }
    return prepared;
}

// Creates the tables at version 1 in an empty database; a database that holds other tables and no
// version is not this program's and stays untouched, as does one made by a newer program.
OpenResult Database::prepareServerSchema()
{
    const QString foreign =
        u"サーバーのデータベース「%1」はこのプログラムのデータベースではありません。データベースは変更していません！"_s
            .arg(serverName);
    QSqlQuery query(db);
    const auto fail = [&](const QString &message) {
        QSqlQuery(db).exec(u"ROLLBACK"_s);
        return OpenResult::failure(message);
    };
    // Until the tables are found missing this only reads: a role without rights is told so, not that
    // something failed to be created.
    QString what = u"データベースの確認"_s;
    const auto failed = [&] { return fail(DataFailure::message(what, query.lastError())); };
    if (!query.exec(u"BEGIN"_s) || !query.exec(u"SELECT pg_advisory_xact_lock(%1)"_s.arg(SchemaLock)))
        return failed();
    if (!query.exec(u"SELECT to_regclass('schema_version') IS NOT NULL"_s) || !query.next())
        return failed();
    if (query.value(0).toBool()) {
        if (!query.exec(u"SELECT max(version) FROM schema_version"_s) || !query.next())
            return failed();
        const int version = query.value(0).toInt();
        if (version > SchemaVersion)
            return fail(
                u"データベース「%1」は新しい版のプログラムで作られています。データベースは変更していません！"_s.arg(
                    serverName));
        if (version < 1)
            return fail(foreign);
        QSqlQuery(db).exec(u"ROLLBACK"_s);
        return OpenResult::success(version);
    }
    if (!query.exec(u"SELECT count(*) FROM pg_catalog.pg_tables WHERE schemaname = current_schema()"_s) ||
        !query.next())
        return failed();
    if (query.value(0).toInt() > 0)
        return fail(foreign);
    what = u"データベースの作成"_s;
    QStringList statements;
    for (const QString &sql : firstSchema())
        statements << serverSpelling(sql);
    statements << u"CREATE TABLE schema_version (version INTEGER NOT NULL)"_s
               << u"INSERT INTO schema_version (version) VALUES (1)"_s;
    for (const QString &sql : statements) {
        if (!query.exec(sql))
            return failed();
    }
    if (!query.exec(u"COMMIT"_s))
        return failed();
    return OpenResult::success(1);
}

// As on a file: each step above the stored version in a transaction of its own with its version, the
// version read again under the lock so that a second program finds the work done.
OpenResult Database::upgradeServerSchema()
{
    Q_ASSERT(serverSchemaSteps().back().version == SchemaVersion);
    const QString what = u"データベースの更新"_s;
    for (const SchemaStep &step : serverSchemaSteps()) {
        QSqlQuery query(db);
        const auto rollback = [&] {
            const QSqlError error = query.lastError();
            QSqlQuery(db).exec(u"ROLLBACK"_s);
            return OpenResult::failure(DataFailure::message(what, error));
        };
        if (!query.exec(u"BEGIN"_s) || !query.exec(u"SELECT pg_advisory_xact_lock(%1)"_s.arg(SchemaLock)))
            return rollback();
        if (!query.exec(u"SELECT max(version) FROM schema_version"_s) || !query.next())
            return rollback();
        if (query.value(0).toInt() >= step.version) {
            query.exec(u"ROLLBACK"_s);
            continue;
        }
        for (const QString &sql : step.statements) {
            if (!query.exec(sql))
                return rollback();
        }
        if (!query.exec(u"UPDATE schema_version SET version = %1"_s.arg(step.version)) || !query.exec(u"COMMIT"_s))
            return rollback();
    }
    return OpenResult::success();
}

DataResult Database::testServer(const DataServer &server)
{
    if (!QSqlDatabase::isDriverAvailable(u"QPSQL"_s))
        return DataResult::failure(missingDriver());
    const QString name = u"EmailServerTest-"_s + QString::number(serverConnections.fetchAndAddRelaxed(1));
    DataResult result;
    {
        QSqlDatabase handle = serverConnection(server, name);
        if (!handle.open()) {
            result = DataResult::failure(connectFailure(describe(server), handle.lastError()));
        } else {
            QSqlQuery query(handle);
            if (query.exec(u"SHOW server_version"_s) && query.next())
                result = DataResult{true, u"接続できました（PostgreSQL %1）"_s.arg(query.value(0).toString()), 0};
            else
                result = DataResult::failure(connectFailure(describe(server), query.lastError()));
        }
        handle.close();
    }
    QSqlDatabase::removeDatabase(name);
    return result;
}
