/*
 * Runs one SQL statement straight through libpq or the SQLite C API, using the handle behind an
 * open Qt connection. The constructor picks the engine from the driver handle. On PostgreSQL it
 * executes the statement at once and keeps the whole result, while on SQLite it prepares and
 * binds, and next() steps the statement. A non-null result means the PostgreSQL path, and the
 * accessors read the current row of whichever path was taken. A failure at any stage is stored in
 * failure and failureState, and next() then returns false.
 */
#include "DataCursor.h"

#include <QSqlDriver>
#include <QVariant>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <cstdlib>
#include <vector>

using namespace Qt::StringLiterals;

// Returns null unless the connection is open and its driver handle is a QVariant holding a
// "sqlite3*", so a connection to any other engine falls through.
sqlite3 *Cursor::sqliteOf(const QSqlDatabase &db)
{
    if (!db.isValid() || !db.isOpen() || !db.driver())
        return nullptr;
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.constData());
}

pg_conn *Cursor::serverOf(const QSqlDatabase &db)
{
    if (!db.isValid() || !db.isOpen() || !db.driver())
        return nullptr;
    const QVariant handle = db.driver()->handle();
    // The driver's metatype is named after the struct behind libpq's PGconn typedef.
    if (!handle.isValid() ||
        (qstrcmp(handle.typeName(), "pg_conn*") != 0 && qstrcmp(handle.typeName(), "PGconn*") != 0))
        return nullptr;
    return *static_cast<pg_conn *const *>(handle.constData());
}

QString Cursor::serverPlaceholders(const QString &sql)
{
    // Text inside single or double quotes is copied unchanged until the same quote closes it.
    QString out;
    out.reserve(sql.size() + 16);
    int counter = 0;
    QChar quote;
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const QChar c = sql.at(i);
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            out += c;
            continue;
        }
        if (c == u'\'' || c == u'"') {
            quote = c;
            out += c;
            continue;
        }
        if (c != u'?') {
            out += c;
            continue;
        }
        // Traced on "SELECT ?, ?3, '?', ?": the bare ? becomes $1 and ?3 keeps its number as $3.
        // The quoted '?' stays as it is, and the last ? becomes $2, because only bare marks
        // advance the counter.
        qsizetype j = i + 1;
        while (j < sql.size() && sql.at(j).isDigit())
            ++j;
        out += u'$';
        if (j > i + 1) {
            out += sql.mid(i + 1, j - i - 1);
            i = j - 1;
        } else {
            out += QString::number(++counter);
        }
    }
    return out;
}

Cursor::Cursor(const QSqlDatabase &db, const QString &sql, const QVariantList &values)
{
    // Values are sent as text without declared types, so the server infers each parameter's type
    // from the statement. A null value is sent as a null pointer.
    if (pg_conn *server = serverOf(db)) {
        const QByteArray text = serverPlaceholders(sql).toUtf8();
        std::vector<QByteArray> bytes;
        std::vector<const char *> pointers;
        // With the vector reserved up front, no element moves while the pointers into it are
        // collected.
        bytes.reserve(size_t(values.size()));
        for (const QVariant &value : values) {
            if (value.isNull()) {
                bytes.emplace_back();
                pointers.push_back(nullptr);
                continue;
            }
            // Booleans go to the server as "1" or "0" rather than QVariant's "true" or "false".
            if (value.typeId() == QMetaType::Bool)
                bytes.push_back(value.toBool() ? "1" : "0");
            else
                bytes.push_back(value.toString().toUtf8());
            pointers.push_back(bytes.back().constData());
        }
        result =
            PQexecParams(server, text.constData(), int(values.size()), nullptr, pointers.data(), nullptr, nullptr, 0);
        const ExecStatusType status = PQresultStatus(result);
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
            // When no result came back at all, the connection's own message is used instead of the
            // result's.
            failure = QString::fromUtf8(result ? PQresultErrorMessage(result) : PQerrorMessage(server)).trimmed();
            if (const char *code = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr)
                failureState = QString::fromLatin1(code);
            if (failure.isEmpty())
                failure = u"不明なエラー"_s;
            return;
        }
        // row stays at -1, so the first next() moves to row 0.
        rowCount = PQntuples(result);
        return;
    }
    lite = sqliteOf(db);
    if (!lite) {
        failure = u"データベースが開かれていません"_s;
        return;
    }
    const QByteArray utf8 = sql.toUtf8();
    // Only the first statement in the text is prepared, and the remaining text is ignored.
    if (sqlite3_prepare_v2(lite, utf8.constData(), int(utf8.size()), &statement, nullptr) != SQLITE_OK) {
        failure = QString::fromUtf8(sqlite3_errmsg(lite));
        failureState = QString::number(sqlite3_errcode(lite));
        return;
    }
    for (int i = 0; i < values.size(); ++i) {
        const QVariant &value = values.at(i);
        int rc = SQLITE_OK;
        // Int, LongLong and Bool values are bound as 64-bit integers and every other non-null
        // value as UTF-8 text. SQLITE_TRANSIENT makes SQLite copy the text before the local bytes
        // are freed.
        if (value.isNull())
            rc = sqlite3_bind_null(statement, i + 1);
        else if (value.typeId() == QMetaType::Int || value.typeId() == QMetaType::LongLong ||
                 value.typeId() == QMetaType::Bool)
            rc = sqlite3_bind_int64(statement, i + 1, value.toLongLong());
        else {
            const QByteArray bytes = value.toString().toUtf8();
            rc = sqlite3_bind_text(statement, i + 1, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
        }
        if (rc != SQLITE_OK) {
            failure = QString::fromUtf8(sqlite3_errmsg(lite));
            failureState = QString::number(rc);
            return;
        }
    }
}

Cursor::~Cursor()
{
    // Both calls accept a null pointer, so only the handle of the path actually taken is released.
    sqlite3_finalize(statement);
    PQclear(result);
}

bool Cursor::next()
{
    if (!failure.isEmpty())
        return false;
    // On PostgreSQL the rows are already in memory, so next() only moves the index. With 2 rows it
    // returns true for rows 0 and 1, then false.
    if (result)
        return ++row < rowCount;
    if (!statement)
        return false;
    const int rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW)
        return true;
    // SQLITE_DONE ends the rows without an error. Any other code is recorded as the failure.
    if (rc != SQLITE_DONE) {
        failure = QString::fromUtf8(sqlite3_errmsg(lite));
        failureState = QString::number(rc);
    }
    return false;
}

QString Cursor::text(int column) const
{
    if (result) {
        if (PQgetisnull(result, row, column))
            return QString();
        return QString::fromUtf8(PQgetvalue(result, row, column), PQgetlength(result, row, column));
    }
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
    if (!data)
        return QString();
    return QString::fromUtf8(data, sqlite3_column_bytes(statement, column));
}

qint64 Cursor::integer(int column) const
{
    if (result) {
        // libpq returns an empty string for NULL, which reads as 0. For booleans "t" gives 1, and
        // "f" fails to parse, which also gives 0.
        const char *value = PQgetvalue(result, row, column);
        // Booleans arrive as t/f in text form.
        if (value[0] == 't')
            return 1;
        return std::strtoll(value, nullptr, 10);
    }
    return sqlite3_column_int64(statement, column);
}

bool Cursor::isNull(int column) const
{
    if (result)
        return PQgetisnull(result, row, column);
    return sqlite3_column_type(statement, column) == SQLITE_NULL;
}

int Cursor::changes() const
{
    // PQcmdTuples is empty for a statement that reports no row count, so this returns 0.
    if (result)
        return std::atoi(PQcmdTuples(result));
    return lite ? sqlite3_changes(lite) : 0;
}
