// The history page's statements: row-id lists that stay quick on a long history, the list fields
// of a block of rows, one body, the keyword search through a trigram index of the bodies, and the
// delete of a day or a month in one transaction.
#include "HistoryStore.h"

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
using namespace DataStatements;

namespace {

const QString historyColumns = u"rowid,Daytime,SOday,SOtime,SCODE,SOCom,SOTAN,SONAI,MEMO,KEN,MsgId"_s;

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

DataResult HistoryStore::insertHistory(const HistoryRecord &record)
{
    return database.runWrite(insertStatement(), insertValues(record), u"送信履歴の保存"_s);
}

std::vector<HistoryRecord> HistoryStore::historyNewestFirst()
{
    return history(u"SELECT "_s + historyColumns + u" FROM SORIREKI ORDER BY Daytime DESC, rowid DESC"_s, {});
}

std::vector<HistoryRecord> HistoryStore::historyMonth(const QString &yyyymm)
{
    return history(u"SELECT "_s + historyColumns +
                       u" FROM SORIREKI WHERE substr(Daytime, 1, 6) = ? ORDER BY Daytime DESC, rowid DESC"_s,
                   {yyyymm});
}

std::vector<HistoryRecord> HistoryStore::historyDay(const QString &yyyymmdd)
{
    return history(u"SELECT "_s + historyColumns +
                       u" FROM SORIREKI WHERE substr(Daytime, 1, 8) = ? ORDER BY Daytime DESC, rowid DESC"_s,
                   {yyyymmdd});
}

std::vector<HistoryRecord> HistoryStore::history(const QString &sql, const QVariantList &values)
{
    return database.rows<HistoryRecord>(sql, values, [](const ResultRow &q) {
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

std::vector<qint64> HistoryStore::historyIdsWithBody(const QString &text)
{
    std::vector<qint64> ids;
    for (const HistoryPosition &row : historyPageWithBody(text, std::nullopt, std::numeric_limits<int>::max()))
        ids.push_back(row.id);
    return ids;
}

DataResult HistoryStore::deleteHistoryMonth(const QString &yyyymm)
{
    return deleteHistoryPeriod(yyyymm);
}

DataResult HistoryStore::deleteHistoryDay(const QString &yyyymmdd)
{
    return deleteHistoryPeriod(yyyymmdd);
}

std::vector<qint64> HistoryStore::historyIdsNewestFirst()
{
    std::vector<qint64> ids;
    if (!database.forEachRow(u"SELECT rowid FROM SORIREKI"_s + newestFirst, {},
                             [&](const ResultRow &row) { ids.push_back(row.integer(0)); }))
        ids.clear();
    return ids;
}

std::vector<HistoryPosition> HistoryStore::historyPageNewestFirst(const std::optional<HistoryPosition> &after,
                                                                  int limit)
{
    return historyPage({}, {}, after, limit);
}

std::vector<HistoryPosition> HistoryStore::historyPageWithBody(const QString &text,
                                                               const std::optional<HistoryPosition> &after, int limit)
{
    database.setLastError({});
    if (text.isEmpty())
        return {};
    if (database.onServer()) {
        // Walking the list in order and testing each body finds a page of a common word at once; a rare
        // word is found through the trigram index. The server's planner chooses.
        QString pattern = text;
        pattern.replace(u"\\"_s, u"\\\\"_s).replace(u"%"_s, u"\\%"_s).replace(u"_"_s, u"\\_"_s);
        return historyPage(u"MEMO LIKE ?"_s, {QVariant(u"%"_s + pattern + u"%"_s)}, after, limit);
    }
    if (text.toUcs4().size() >= 3) {
        const QString phrase = u"\""_s + QString(text).replace(u"\""_s, u"\"\""_s) + u"\""_s;
        return historyPage(u"rowid IN (SELECT rowid FROM SORIREKI_BODY WHERE SORIREKI_BODY MATCH ?)"_s,
                           {QVariant(phrase)}, after, limit);
    }
    // The function belongs to the connection: a lost one is opened again first.
    if (!database.ensureConnection()) {
        database.setLastError(database.notOpenReason());
        return {};
    }
    sqlite3 *handle = Cursor::sqliteOf(database.connection());
    if (!handle ||
        sqlite3_create_function_v2(handle, "contains_text", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                   nullptr, containsText, nullptr, nullptr, nullptr) != SQLITE_OK) {
        database.setLastError(handle ? QString::fromUtf8(sqlite3_errmsg(handle))
                                     : database.notOpenMessage(u"送信履歴の検索"_s));
        return {};
    }
    return historyPage(u"contains_text(MEMO, ?)"_s, {QVariant(text)}, after, limit);
}

std::vector<HistoryPosition> HistoryStore::historyPage(const QString &condition, const QVariantList &conditionValues,
                                                       const std::optional<HistoryPosition> &after, int limit)
{
    database.setLastError({});
    std::vector<HistoryPosition> page;
    // A descending list puts the records without a Daytime first on the server and last in a file; each
    // part is read by its own statement in index order, so that a page costs its rows, not the list's.
    const bool undatedFirst = database.onServer();
    const auto readPart = [&](bool undated, const std::optional<HistoryPosition> &from) {
        // A file walks DayNO and tests each row against the condition: left to itself, SQLite would read a
        // common word's every row (body and all) from the body index's matches, then sort them.
        QString sql = u"SELECT rowid, Daytime FROM SORIREKI"_s +
                      (database.onServer() ? u""_s : u" INDEXED BY DayNO"_s) + u" WHERE Daytime IS "_s +
                      (undated ? u"NULL"_s : u"NOT NULL"_s);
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
        // A connection lost since the last page (a server restart while the user scrolled) is opened again
        // once, as every other read does.
        if (database.forEachRow(sql, values, [&](const ResultRow &row) {
                page.push_back({row.integer(0), row.text(1), row.isNull(1)});
            }))
            return true;
        page.resize(size_t(before));
        return false;
    };
    const bool startUndated = after ? after->undated : undatedFirst;
    if (readPart(startUndated, after) && qsizetype(page.size()) < limit && startUndated == undatedFirst)
        readPart(!undatedFirst, std::nullopt);
    if (!database.lastError().isEmpty())
        page.clear();
    return page;
}

std::vector<qint64> HistoryStore::historyIdsOfPeriod(const QString &prefix)
{
    database.setLastError({});
    std::vector<qint64> ids;
    if (prefix.isEmpty())
        return ids;
    if (!database.forEachRow(u"SELECT rowid FROM SORIREKI WHERE Daytime >= ?1 AND Daytime < ?2"_s + newestFirst,
                             {prefix, endOfPrefix(prefix)},
                             [&](const ResultRow &row) { ids.push_back(row.integer(0)); }))
        ids.clear();
    return ids;
}

std::vector<HistoryRecord> HistoryStore::historyListRows(const std::vector<qint64> &ids)
{
    database.setLastError({});
    std::vector<HistoryRecord> result;
    if (ids.empty())
        return result;
    // One statement for the whole block: the ids travel as one JSON array (on the server an array
    // value), never as SQL text.
    QByteArray list = database.onServer() ? "{" : "[";
    for (size_t i = 0; i < ids.size(); ++i) {
        if (i)
            list += ',';
        list += QByteArray::number(ids[i]);
    }
    list += database.onServer() ? '}' : ']';
    std::unordered_map<qint64, HistoryRecord> found;
    found.reserve(ids.size());
    const bool read = database.forEachRow(
        u"SELECT rowid,Daytime,SOday,SOtime,SCODE,SOCom,SOTAN,SONAI FROM SORIREKI WHERE "_s +
            database.spelled(u"rowid IN (SELECT value FROM json_each(?1))"_s, u"rowid = ANY (CAST(?1 AS bigint[]))"_s),
        {QString::fromLatin1(list)}, [&](const ResultRow &row) {
            HistoryRecord r;
            r.id = row.integer(0);
            r.daytime = row.text(1);
            r.soday = row.text(2);
            r.sotime = row.text(3);
            r.scode = row.text(4);
            r.socom = row.text(5);
            r.sotan = row.text(6);
            r.sonai = row.text(7);
            found.emplace(r.id, std::move(r));
        });
    if (!read)
        return result;
    result.reserve(found.size());
    for (const qint64 id : ids) {
        auto it = found.find(id);
        if (it != found.end())
            result.push_back(std::move(it->second));
    }
    return result;
}

QString HistoryStore::historyBody(qint64 id)
{
    QString body;
    database.forEachRow(u"SELECT MEMO FROM SORIREKI WHERE rowid = ?1"_s, {id},
                        [&](const ResultRow &row) { body = row.text(0); });
    return body;
}

DataResult HistoryStore::deleteHistoryPeriod(const QString &prefix)
{
    const QString what = u"送信履歴の削除"_s;
    if (!database.ensureConnection())
        return DataResult::failure(database.notOpenMessage(what));
    if (prefix.isEmpty())
        return DataResult::success(0);
    QSqlQuery query(database.connection());
    const auto fail = [&](const QSqlError &error) { return DataResult::failure(DataFailure::message(what, error)); };
    // BEGIN IMMEDIATE waits for another PC's write at the start rather than failing half-way.
    if (!query.exec(database.beginWrite()))
        return fail(query.lastError());
    query.prepare(u"DELETE FROM SORIREKI WHERE Daytime >= ? AND Daytime < ?"_s);
    query.addBindValue(prefix);
    query.addBindValue(endOfPrefix(prefix));
    if (!query.exec()) {
        const QSqlError error = query.lastError();
        QSqlQuery(database.connection()).exec(u"ROLLBACK"_s);
        return fail(error);
    }
    const int rows = std::max(0, query.numRowsAffected());
    query.finish();
    if (!query.exec(u"COMMIT"_s)) {
        const QSqlError error = query.lastError();
        QSqlQuery(database.connection()).exec(u"ROLLBACK"_s);
        return fail(error);
    }
    return DataResult::success(rows);
}

std::optional<HistoryRecord> HistoryStore::historyByMessageId(const QString &messageId)
{
    QString id = messageId.trimmed();
    if (id.startsWith(u'<') && id.endsWith(u'>'))
        id = id.mid(1, id.size() - 2).trimmed();
    database.setLastError({});
    if (id.isEmpty())
        return std::nullopt;
    std::vector<HistoryRecord> found =
        history(u"SELECT rowid,Daytime,SOday,SOtime,SCODE,SOCom,SOTAN,SONAI,MEMO,KEN,MsgId FROM SORIREKI "
                "WHERE MsgId = ? ORDER BY rowid DESC LIMIT 1"_s,
                {id});
    if (found.empty())
        return std::nullopt;
    return found.front();
}

std::optional<std::map<QString, QString>>
HistoryStore::latestCopies(const QString &subject, const QString &bodyAfterFirstLine, const QString &since)
{
    database.setLastError({});
    const QString rest = database.spelled(
        u"CASE WHEN instr(MEMO, char(10)) > 0 THEN substr(MEMO, instr(MEMO, char(10)) + 1) ELSE '' END"_s,
        u"CASE WHEN strpos(MEMO, chr(10)) > 0 THEN substr(MEMO, strpos(MEMO, chr(10)) + 1) ELSE '' END"_s);
    QSqlQuery query(database.connection());
    query.setForwardOnly(true);
    if (!execWith(query,
                  u"SELECT SCODE, max(Daytime) FROM SORIREKI WHERE SONAI = ? AND Daytime >= ? AND "_s + rest +
                      u" = ? GROUP BY SCODE"_s,
                  {textOrEmpty(subject), textOrEmpty(since), textOrEmpty(bodyAfterFirstLine)})) {
        database.setLastError(engineText(query.lastError()));
        return std::nullopt;
    }
    std::map<QString, QString> copies;
    while (query.next())
        copies[query.value(0).toString()] = query.value(1).toString();
    return copies;
}

QString HistoryStore::insertStatement()
{
    return u"INSERT INTO SORIREKI (Daytime,SOday,SOtime,SCODE,SOCom,SOTAN,SONAI,MEMO,KEN,MsgId) "
           "VALUES (?,?,?,?,?,?,?,?,?,?)"_s;
}

QVariantList HistoryStore::insertValues(const HistoryRecord &record)
{
    return {textOrEmpty(record.daytime), textOrEmpty(record.soday), textOrEmpty(record.sotime),
            textOrEmpty(record.scode),   textOrEmpty(record.socom), textOrEmpty(record.sotan),
            textOrEmpty(record.sonai),   textOrNull(record.memo),   textOrNull(record.ken),
            textOrNull(record.messageId)};
}

QString HistoryStore::deleteAllStatement()
{
    return u"DELETE FROM SORIREKI"_s;
}
