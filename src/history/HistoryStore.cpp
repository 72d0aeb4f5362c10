// The history page's statements: row-id lists that stay quick on a long history, the list fields
// of a block of rows, one body, the keyword search through a trigram index of the bodies, and the
// delete of a day or a month in one transaction.
#include "Database.h"

#include "DataCursor.h"
#include "DataStatements.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <unordered_map>

using namespace Qt::StringLiterals;

namespace {

// The order of every history list: newest Daytime first, later entries first within a minute.
// DayNO (Daytime, with the row id) serves it without sorting.
const QString newestFirst = u" ORDER BY Daytime DESC, rowid DESC"_s;

// The first text after every text that starts with prefix: Daytime >= prefix AND Daytime < this
// selects exactly the texts starting with prefix, and lets the index on Daytime find them.
QString endOfPrefix(const QString &prefix)
{
    QString end = prefix;
    end.back() = QChar(char16_t(end.back().unicode() + 1));
    return end;
}

// contains_text(haystack, needle): 1 when needle occurs in haystack, byte for byte (so exact and
// case-sensitive, with no wildcards); NULL when either is NULL. SQLite's instr walks the text one
// character at a time; memmem is several times faster on a long history's bodies, and on UTF-8 a
// byte match is a character match.
void containsText(sqlite3_context *context, int, sqlite3_value **arguments)
{
    if (sqlite3_value_type(arguments[0]) == SQLITE_NULL || sqlite3_value_type(arguments[1]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const auto *needle = sqlite3_value_text(arguments[1]);
    const int needleBytes = sqlite3_value_bytes(arguments[1]);
    const auto *haystack = sqlite3_value_text(arguments[0]);
    const int haystackBytes = sqlite3_value_bytes(arguments[0]);
    if (!needle || !haystack) {
        sqlite3_result_error_nomem(context);
        return;
    }
    sqlite3_result_int(context, memmem(haystack, size_t(haystackBytes), needle, size_t(needleBytes)) != nullptr);
}

} // namespace

// The bodies' index: FTS5's trigram tokenizer finds any text of three or more characters without reading
// the bodies; case_sensitive keeps the match byte for byte. The index holds no copy of the bodies
// (content=) and no sizes (columnsize=0); triggers keep it with the table, and a file made before it
// gets its bodies indexed once by the rebuild.
QStringList Database::historyBodySchema()
{
    return {
        u"CREATE VIRTUAL TABLE IF NOT EXISTS SORIREKI_BODY USING fts5(MEMO, content='SORIREKI', "
        u"content_rowid='rowid', tokenize='trigram case_sensitive 1', columnsize=0)"_s,
        u"CREATE TRIGGER IF NOT EXISTS SORIREKI_BODY_INSERT AFTER INSERT ON SORIREKI BEGIN "
        u"INSERT INTO SORIREKI_BODY (rowid, MEMO) VALUES (new.rowid, new.MEMO); END"_s,
        u"CREATE TRIGGER IF NOT EXISTS SORIREKI_BODY_DELETE AFTER DELETE ON SORIREKI BEGIN "
        u"INSERT INTO SORIREKI_BODY (SORIREKI_BODY, rowid, MEMO) VALUES ('delete', old.rowid, old.MEMO); END"_s,
        u"CREATE TRIGGER IF NOT EXISTS SORIREKI_BODY_UPDATE AFTER UPDATE OF MEMO ON SORIREKI BEGIN "
        u"INSERT INTO SORIREKI_BODY (SORIREKI_BODY, rowid, MEMO) VALUES ('delete', old.rowid, old.MEMO); "
        u"INSERT INTO SORIREKI_BODY (rowid, MEMO) VALUES (new.rowid, new.MEMO); END"_s,
        u"INSERT INTO SORIREKI_BODY (SORIREKI_BODY) VALUES ('rebuild')"_s,
    };
}

// pg_trgm's index serves LIKE '%text%', which under the C collation compares byte for byte.
QStringList Database::serverHistoryBodySchema()
{
    return {
        u"CREATE EXTENSION IF NOT EXISTS pg_trgm"_s,
        u"CREATE INDEX IF NOT EXISTS SORIREKI_BODY ON SORIREKI USING gin (MEMO gin_trgm_ops)"_s,
    };
}

std::vector<qint64> Database::historyIdsWithBody(const QString &text)
{
    std::vector<qint64> ids;
    for (const HistoryPosition &row : historyPageWithBody(text, std::nullopt, std::numeric_limits<int>::max()))
        ids.push_back(row.id);
    return ids;
}

DataResult Database::deleteHistoryMonth(const QString &yyyymm)
{
    return deleteHistoryPeriod(yyyymm);
}

DataResult Database::deleteHistoryDay(const QString &yyyymmdd)
{
    return deleteHistoryPeriod(yyyymmdd);
}

std::vector<qint64> Database::historyIdsNewestFirst()
{
    readError.clear();
    std::vector<qint64> ids;
    Cursor query(db, u"SELECT rowid FROM SORIREKI"_s + newestFirst, {});
    while (query.next())
        ids.push_back(query.integer(0));
    readError = query.error().isEmpty() ? QString() : readFailure(query.state(), query.error());
    return ids;
}

std::vector<HistoryPosition> Database::historyPageNewestFirst(const std::optional<HistoryPosition> &after,
                                                                  int limit)
{
    return historyPage({}, {}, after, limit);
}

std::vector<HistoryPosition> Database::historyPageWithBody(const QString &text,
                                                               const std::optional<HistoryPosition> &after, int limit)
{
    readError.clear();
    if (text.isEmpty())
        return {};
    if (onServer()) {
        // Walking the list in order and testing each body finds a page of a common word at once; a rare
        // word is found through the trigram index. The server's planner chooses.
        QString pattern = text;
        pattern.replace(u"\\"_s, u"\\\\"_s).replace(u"%"_s, u"\\%"_s).replace(u"_"_s, u"\\_"_s);
        return historyPage(u"MEMO LIKE ?"_s, {QVariant(u"%"_s + pattern + u"%"_s)}, after, limit);
    }
    if (text.toUcs4().size() >= 3) {
        const QString phrase = u"\""_s + QString(text).replace(u"\""_s, u"\"\""_s) + u"\""_s;
        return historyPage(u"rowid IN (SELECT rowid FROM SORIREKI_BODY WHERE SORIREKI_BODY MATCH ?)"_s, {QVariant(phrase)},
                           after, limit);
    }
    sqlite3 *handle = Cursor::sqliteOf(db);
    if (!handle || sqlite3_create_function_v2(handle, "contains_text", 2,
                                              SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                              containsText, nullptr, nullptr, nullptr) != SQLITE_OK) {
        readError = handle ? QString::fromUtf8(sqlite3_errmsg(handle)) : notOpenMessage(u"送信履歴の検索"_s);
        return {};
    }
    return historyPage(u"contains_text(MEMO, ?)"_s, {QVariant(text)}, after, limit);
}

std::vector<HistoryPosition> Database::historyPage(const QString &condition, const QVariantList &conditionValues,
                                                       const std::optional<HistoryPosition> &after, int limit)
{
    readError.clear();
    std::vector<HistoryPosition> page;
    // A descending list puts the records without a Daytime first on the server and last in a file; each
    // part is read by its own statement in index order, so that a page costs its rows, not the list's.
    const bool undatedFirst = onServer();
    const auto readPart = [&](bool undated, const std::optional<HistoryPosition> &from) {
        // A file walks DayNO and tests each row against the condition: left to itself, SQLite would read a
        // common word's every row (body and all) from the body index's matches, then sort them.
        QString sql = u"SELECT rowid, Daytime FROM SORIREKI"_s + (onServer() ? u""_s : u" INDEXED BY DayNO"_s) +
                      u" WHERE Daytime IS "_s + (undated ? u"NULL"_s : u"NOT NULL"_s);
        QVariantList values;
        if (!condition.isEmpty()) {
            sql += u" AND "_s + condition;
            values = conditionValues;
        }
        if (from && undated) {
            sql += u" AND rowid < ?"_s;
            values << from->id;
        } else if (from) {
            sql += u" AND (Daytime, rowid) < (?, ?)"_s;
            values << from->daytime << from->id;
        }
        sql += (undated ? u" ORDER BY rowid DESC"_s : newestFirst) + u" LIMIT %1"_s.arg(limit - qsizetype(page.size()));
        const qsizetype before = page.size();
        for (int attempt = 0;; ++attempt) {
            if (!ensureConnection()) {
                readError = notOpenReason();
                return false;
            }
            QString state, error;
            {
                Cursor query(db, sql, values);
                while (query.next())
                    page.push_back({query.integer(0), query.text(1), query.isNull(1)});
                if (query.error().isEmpty())
                    return true;
                state = query.state();
                error = query.error();
            }
            page.resize(size_t(before));
            // A connection lost since the last page (a server restart while the user scrolled) is opened
            // again once, as every other read does.
            if (attempt == 0 && reopenedAfter(DataFailure::classify(state, error)))
                continue;
            readError = readFailure(state, error);
            return false;
        }
    };
    const bool startUndated = after ? after->undated : undatedFirst;
    if (readPart(startUndated, after) && qsizetype(page.size()) < limit && startUndated == undatedFirst)
        readPart(!undatedFirst, std::nullopt);
    if (!readError.isEmpty())
        page.clear();
    return page;
}

std::vector<qint64> Database::historyIdsOfPeriod(const QString &prefix)
{
    readError.clear();
    std::vector<qint64> ids;
    if (prefix.isEmpty())
        return ids;
    Cursor query(db, u"SELECT rowid FROM SORIREKI WHERE Daytime >= ?1 AND Daytime < ?2"_s + newestFirst,
                 {prefix, endOfPrefix(prefix)});
    while (query.next())
        ids.push_back(query.integer(0));
    readError = query.error().isEmpty() ? QString() : readFailure(query.state(), query.error());
    return ids;
}

std::vector<HistoryRecord> Database::historyListRows(const std::vector<qint64> &ids)
{
    readError.clear();
    std::vector<HistoryRecord> result;
    if (ids.empty())
        return result;
    // One statement for the whole block: the ids travel as one JSON array (on the server an array
    // value), never as SQL text.
    QByteArray list = onServer() ? "{" : "[";
    for (size_t i = 0; i < ids.size(); ++i) {
        if (i)
            list += ',';
        list += QByteArray::number(ids[i]);
    }
    list += onServer() ? '}' : ']';
    Cursor query(db,
                 u"SELECT rowid,Daytime,SOday,SOtime,SCODE,SOCom,SOTAN,SONAI FROM SORIREKI WHERE "_s +
                     spelled(u"rowid IN (SELECT value FROM json_each(?1))"_s, u"rowid = ANY (CAST(?1 AS bigint[]))"_s),
                 {QString::fromLatin1(list)});
    std::unordered_map<qint64, HistoryRecord> found;
    found.reserve(ids.size());
    while (query.next()) {
        HistoryRecord r;
        r.id = query.integer(0);
        r.daytime = query.text(1);
        r.soday = query.text(2);
        r.sotime = query.text(3);
        r.scode = query.text(4);
        r.socom = query.text(5);
        r.sotan = query.text(6);
        r.sonai = query.text(7);
        found.emplace(r.id, std::move(r));
    }
    readError = query.error().isEmpty() ? QString() : readFailure(query.state(), query.error());
    if (!readError.isEmpty())
        return result;
    result.reserve(found.size());
    for (const qint64 id : ids) {
        auto it = found.find(id);
        if (it != found.end())
            result.push_back(std::move(it->second));
    }
    return result;
}

QString Database::historyBody(qint64 id)
{
    readError.clear();
    Cursor query(db, u"SELECT MEMO FROM SORIREKI WHERE rowid = ?1"_s, {id});
    const QString body = query.next() ? query.text(0) : QString();
    readError = query.error().isEmpty() ? QString() : readFailure(query.state(), query.error());
    return body;
}

DataResult Database::deleteHistoryPeriod(const QString &prefix)
{
    const QString what = u"送信履歴の削除"_s;
    if (!ensureConnection())
        return DataResult::failure(notOpenMessage(what));
    if (prefix.isEmpty())
        return DataResult::success(0);
    QSqlQuery query(db);
    const auto fail = [&](const QSqlError &error) {
        return DataResult::failure(DataFailure::message(what, error));
    };
    // BEGIN IMMEDIATE waits for another PC's write at the start rather than failing half-way.
    if (!query.exec(beginWrite()))
        return fail(query.lastError());
    query.prepare(u"DELETE FROM SORIREKI WHERE Daytime >= ? AND Daytime < ?"_s);
    query.addBindValue(prefix);
    query.addBindValue(endOfPrefix(prefix));
    if (!query.exec()) {
        const QSqlError error = query.lastError();
        QSqlQuery(db).exec(u"ROLLBACK"_s);
        return fail(error);
    }
    const int rows = std::max(0, query.numRowsAffected());
    query.finish();
    if (!query.exec(u"COMMIT"_s)) {
        const QSqlError error = query.lastError();
        QSqlQuery(db).exec(u"ROLLBACK"_s);
        return fail(error);
    }
    return DataResult::success(rows);
}
