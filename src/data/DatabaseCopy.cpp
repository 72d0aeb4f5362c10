/*
 * Copies the application's tables between a SQLite file and a PostgreSQL server through a fixed
 * catalogue of table and column names. copyTables() lists each table with its columns marked
 * integer or text. readRows streams a source table in key order, in blocks of normalised values.
 * insertRows writes a block into the target, with batched multi-row INSERTs on SQLite or COPY FROM
 * STDIN on the server. beginCopy and endCopy bracket the writes, sharing the copyingIn flag;
 * beginSnapshot opens the read side, and continueIdsAfterRows moves the server's serial sequences
 * past the copied ids.
 */
#include "Database.h"

#include "DataCursor.h"
#include "DataStatements.h"

#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <libpq-fe.h>

using namespace Qt::StringLiterals;
using DataStatements::engineText;

// Only names from copyTables() ever reach SQL text here; every value is bound.

namespace {

// Rows per INSERT: well under SQLite's 32766 and PostgreSQL's 65535 bound values.
constexpr int MaxBoundValues = 16000;

// Only "Group" and "Key" come back in double quotes; every other name is returned unchanged, so
// another keyword column would need its own case here.
QString quoted(const QString &column)
{
    // Words that are keywords on both engines; the schema creates them quoted.
    if (column == u"Group"_s || column == u"Key"_s)
        return u'"' + column + u'"';
    return column;
}

// The flag in a CopyColumn is true for integer columns; it decides how normalised() converts
// values read from that column and which type insertRows falls back to.
Database::CopyColumn text(const QString &name)
{
    return {name, false};
}

Database::CopyColumn integer(const QString &name)
{
    return {name, true};
}

// A value as it travels: integer columns as qint64, text as QString, null kept.
QVariant normalised(const QVariant &value, bool isInteger)
{
    // A null keeps its column's kind, so a null integer is bound as a null qlonglong and a null
    // text as a null QString rather than as an untyped value.
    if (value.isNull())
        return isInteger ? QVariant(QMetaType::fromType<qlonglong>()) : QVariant(QMetaType::fromType<QString>());
    if (isInteger) {
        // A boolean becomes 1 or 0, so the same flag travels as the same qint64 whichever engine
        // it was read from.
        if (value.typeId() == QMetaType::Bool)
            return QVariant(qlonglong(value.toBool() ? 1 : 0));
        return QVariant(value.toLongLong());
    }
    // Anything else in a text column travels as its string form.
    return QVariant(value.toString());
}

// A value as the target column takes it (a flag column may be boolean on one engine, 0/1 on another).
QVariant forColumn(const QVariant &value, QMetaType type)
{
    // A null is bound with the target column's type when the record knows it, otherwise as a null
    // string.
    if (value.isNull())
        return QVariant(type.isValid() ? type : QMetaType::fromType<QString>());
    // Any non-zero number becomes true for a boolean target, so 0 gives false and 1 or 2 give
    // true.
    if (type.id() == QMetaType::Bool)
        return QVariant(value.toLongLong() != 0);
    return value;
}

// One value in COPY's text format: \N for no value, the text with backslash, tab and line ends escaped.
void appendCopyValue(QByteArray &line, const QVariant &value)
{
    // An empty string is still written as an empty field, so it stays distinct from the \N null.
    if (value.isNull()) {
        line += "\\N";
        return;
    }
    // Booleans are written as t or f, which COPY's text format takes for a boolean column.
    if (value.typeId() == QMetaType::Bool) {
        line += value.toBool() ? 't' : 'f';
        return;
    }
    if (value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Int) {
        line += QByteArray::number(value.toLongLong());
        return;
    }
    // Escaping walks the UTF-8 bytes; multi-byte sequences never contain these ASCII bytes, so
    // only real backslashes, tabs and line ends change. For example a memo a<tab>b is written as
    // a, backslash, t, b, and the tab no longer splits the field.
    const QByteArray text = value.toString().toUtf8();
    for (const char c : text) {
        switch (c) {
        case '\\':
            line += "\\\\";
            break;
        case '\t':
            line += "\\t";
            break;
        case '\n':
            line += "\\n";
            break;
        case '\r':
            line += "\\r";
            break;
        default:
            line += c;
        }
    }
}

} // namespace

// The catalogue is built once, on the first call, and the returned reference stays valid for the
// rest of the program. Each entry's column order is the order used in SELECT, INSERT and COPY and
// in every CopyRow passed between them.
const std::vector<Database::CopyTable> &Database::copyTables()
{
    static const std::vector<CopyTable> tables = [] {
        std::vector<CopyColumn> adress{text(u"Tcode"_s), text(u"Com1"_s), text(u"Com2"_s), text(u"Yomi"_s),
                                       text(u"UBI"_s),   text(u"ADR"_s),  text(u"TEL"_s),  text(u"FAX"_s),
                                       text(u"KTEL"_s),  text(u"TAN1"_s), text(u"TAN2"_s), text(u"Mail"_s),
                                       text(u"Group"_s)};
        // Team numbers are padded to two digits: team 7 gives ST07 and team 12 gives ST12;
        // rightJustified never truncates, so a team 100 would give ST100.
        for (int team = 1; team <= TeamColumns; ++team)
            adress.push_back(integer(u"ST"_s + QString::number(team).rightJustified(2, u'0')));
        for (const CopyColumn &column :
             {integer(u"OptOut"_s), text(u"OptOutDay"_s), text(u"ConsentDay"_s), integer(u"Undeliverable"_s),
              text(u"UndeliverableReply"_s), text(u"UndeliverableDay"_s)})
            adress.push_back(column);
        return std::vector<CopyTable>{
            {u"ADRESS"_s, adress},
            {u"ADRNO"_s,
             {text(u"ZIP"_s), text(u"ADD1"_s), text(u"ADD2"_s), text(u"ADD3"_s), text(u"Yomi2"_s), text(u"Yomi3"_s)}},
            {u"NAIYO"_s,
             {text(u"Ncode"_s), text(u"Taitol"_s), text(u"KANREN1"_s), text(u"KANREN2"_s), text(u"MEMO1"_s),
              integer(u"KOUKOKU"_s)}},
            {u"SORIREKI"_s,
             {integer(u"RowId"_s), text(u"Daytime"_s), text(u"SOday"_s), text(u"SOtime"_s), text(u"SCODE"_s),
              text(u"SOCom"_s), text(u"SOTAN"_s), text(u"SONAI"_s), text(u"MEMO"_s), text(u"KEN"_s), text(u"MsgId"_s)}},
            {u"TEMPLATE"_s,
             {text(u"code"_s), text(u"Key"_s), text(u"KU"_s), text(u"NAIYO"_s), text(u"SUBMEMO"_s), text(u"MEMO"_s)}},
            {u"SendRun"_s,
             {integer(u"RunId"_s), text(u"Started"_s), text(u"Title"_s), text(u"Subject"_s), text(u"Body"_s),
              text(u"CC"_s), text(u"BCC"_s), text(u"Attachments"_s), integer(u"Closed"_s), text(u"Host"_s),
              text(u"OSUser"_s), text(u"ListUnsub"_s), text(u"ClaimedBy"_s), integer(u"ClaimedAt"_s)}},
            {u"SendJournal"_s,
             {integer(u"RunId"_s), integer(u"Seq"_s), text(u"SCODE"_s), text(u"State"_s), text(u"Reason"_s),
              text(u"ClaimedBy"_s), integer(u"ClaimedAt"_s)}},
            {u"BounceNotice"_s, {text(u"NoticeId"_s), text(u"Recorded"_s), text(u"MsgId"_s)}},
        };
    }();
    return tables;
}

// An exact, case-sensitive search by name; an unknown name gives null, which each caller turns
// into its own error, so only catalogued names reach SQL text.
const Database::CopyTable *Database::copyTable(const QString &name)
{
    for (const CopyTable &table : copyTables()) {
        if (table.name == name)
            return &table;
    }
    return nullptr;
}

namespace {

// The column's name in SQL: the history's row id is SQLite's rowid, and a column of that name on the server.
QString columnSql(const QString &table, const QString &column)
{
    // SORIREKI's RowId is selected and written as rowid; every other column goes through quoted().
    if (table == u"SORIREKI"_s && column == u"RowId"_s)
        return u"rowid"_s;
    return quoted(column);
}

// The names are joined by commas without spaces, for example ZIP,ADD1,ADD2,ADD3,Yomi2,Yomi3 for
// ADRNO.
QString columnList(const Database::CopyTable &table)
{
    QStringList names;
    for (const Database::CopyColumn &column : table.columns)
        names << columnSql(table.name, column.name);
    return names.join(u',');
}

// Key order, so that a copy or a dump reads the same way every time.
QString keyOrder(const QString &table)
{
    if (table == u"ADRESS"_s)
        return u"Tcode"_s;
    if (table == u"ADRNO"_s)
        return u"rowid"_s; // entry order, which the postal look-ups use after ZIP
    if (table == u"NAIYO"_s)
        return u"Ncode"_s;
    if (table == u"SORIREKI"_s)
        return columnSql(table, u"RowId"_s);
    if (table == u"TEMPLATE"_s)
        return u"code"_s;
    if (table == u"SendRun"_s)
        return u"RunId"_s;
    if (table == u"BounceNotice"_s)
        return u"NoticeId"_s;
    // Any other table, which in the catalogue is only SendJournal, is ordered by RunId and then
    // Seq.
    return u"RunId, Seq"_s;
}

} // namespace

// Returns -1 with readError set for an unknown table or a failed query, otherwise the row count.
qint64 Database::countRows(const QString &table)
{
    readError.clear();
    const CopyTable *known = copyTable(table);
    if (!known) {
        readError = u"不明な表です"_s;
        return -1;
    }
    QSqlQuery query(db);
    // The SQL takes the name from the catalogue entry, not from the argument.
    if (!query.exec(u"SELECT count(*) FROM "_s + known->name) || !query.next()) {
        readError = readFailure(query.lastError().nativeErrorCode(), engineText(query.lastError()));
        return -1;
    }
    return query.value(0).toLongLong();
}

// Returns nullopt at the first failing query and true at the first table that has any row; false
// only after every catalogued table was read and found empty.
std::optional<bool> Database::holdsData()
{
    readError.clear();
    for (const CopyTable &table : copyTables()) {
        QSqlQuery query(db);
        if (!query.exec(u"SELECT 1 FROM "_s + table.name + u" LIMIT 1"_s)) {
            readError = readFailure(query.lastError().nativeErrorCode(), engineText(query.lastError()));
            return std::nullopt;
        }
        if (query.next())
            return true;
    }
    return false;
}

// Rows go to block in groups of blockSize: 2500 rows with blockSize 1000 arrive as 1000, 1000 and
// 500. A false from block stops the read and still counts as success; the last partial block's
// answer is ignored. With blockSize 0 or below each row is its own block.
bool Database::readRows(const QString &table, int blockSize,
                        const std::function<bool(const std::vector<CopyRow> &)> &block)
{
    readError.clear();
    const CopyTable *known = copyTable(table);
    if (!known) {
        readError = u"不明な表です"_s;
        return false;
    }
    QSqlQuery query(db);
    // Forward-only keeps the driver from holding rows already passed, as a table is read once from
    // start to end.
    query.setForwardOnly(true);
    if (!query.exec(u"SELECT "_s + columnList(*known) + u" FROM "_s + known->name + u" ORDER BY "_s +
                    keyOrder(known->name))) {
        readError = readFailure(query.lastError().nativeErrorCode(), engineText(query.lastError()));
        return false;
    }
    const int columns = int(known->columns.size());
    std::vector<CopyRow> rows;
    rows.reserve(size_t(std::max(blockSize, 1)));
    while (query.next()) {
        CopyRow row;
        row.reserve(columns);
        for (int i = 0; i < columns; ++i)
            row << normalised(query.value(i), known->columns[size_t(i)].integer);
        rows.push_back(std::move(row));
        if (int(rows.size()) >= blockSize) {
            if (!block(rows))
                return true;
            rows.clear();
        }
    }
    // An error met while stepping is only found after the loop, so blocks delivered before it stay
    // delivered.
    if (query.lastError().isValid()) {
        readError = readFailure(query.lastError().nativeErrorCode(), engineText(query.lastError()));
        return false;
    }
    if (!rows.empty())
        block(rows);
    return true;
}

// Unlike the read methods, this leaves readError alone and reports through the returned
// DataResult; an empty block succeeds without touching the database.
DataResult Database::insertRows(const QString &table, const std::vector<CopyRow> &rows)
{
    const CopyTable *known = copyTable(table);
    if (!known)
        return DataResult::failure(u"不明な表です"_s);
    if (rows.empty())
        return DataResult::success();
    const int columns = int(known->columns.size());
    // The target's own column types decide how a flag is bound.
    const QSqlRecord record = db.record(onServer() ? known->name.toLower() : known->name);
    std::vector<QMetaType> types;
    for (const CopyColumn &column : known->columns) {
        // Quotes are stripped so "Group" and "Key" match the record's field names; a column the
        // record lacks falls back to its catalogued kind.
        const QString name = columnSql(known->name, column.name).remove(u'"');
        const int index = record.indexOf(name);
        types.push_back(index >= 0
                            ? record.field(index).metaType()
                            : (column.integer ? QMetaType::fromType<qlonglong>() : QMetaType::fromType<QString>()));
    }
    if (onServer())
        return copyIn(*known, rows, types);
    const QString one = u'(' + QStringList(columns, u"?"_s).join(u',') + u')';
    const QString head = u"INSERT INTO "_s + known->name + u" ("_s + columnList(*known) + u") VALUES "_s;
    // For NAIYO's 6 columns this gives 16000 / 6 = 2666 rows per statement, so 6000 rows go as
    // 2666, 2666 and 668. The max keeps at least one row per statement for a table wider than
    // 16000 columns.
    const size_t perStatement = size_t(std::max(1, MaxBoundValues / columns));
    QSqlQuery query(db);
    QString preparedFor;
    for (size_t start = 0; start < rows.size(); start += perStatement) {
        const size_t count = std::min(perStatement, rows.size() - start);
        const QString sql = head + QStringList(qsizetype(count), one).join(u',');
        // The statement is prepared again only when its text changes, which happens for the last,
        // shorter batch.
        if (sql != preparedFor) {
            if (!query.prepare(sql))
                return DataResult::failure(DataFailure::message(known->name + u"への書き込み"_s, query.lastError()));
            preparedFor = sql;
        }
        for (size_t r = start; r < start + count; ++r) {
            const CopyRow &row = rows[r];
            // Width is checked while binding, so batches executed before a bad row stay written
            // unless the surrounding transaction is rolled back.
            if (row.size() != columns)
                return DataResult::failure(u"%1の行の列数が違います"_s.arg(known->name));
            for (int i = 0; i < columns; ++i)
                query.addBindValue(forColumn(row.at(i), types[size_t(i)]));
        }
        if (!query.exec())
            return DataResult::failure(DataFailure::message(known->name + u"への書き込み"_s, query.lastError()));
    }
    return DataResult::success(int(rows.size()));
}

// The server takes a block through COPY's own protocol: one statement and one stream of lines, some
// ten times faster than inserts of bound rows.
DataResult Database::copyIn(const CopyTable &table, const std::vector<CopyRow> &rows,
                            const std::vector<QMetaType> &types)
{
    // Every failure message names the table being written.
    const QString what = table.name + u"への書き込み"_s;
    // Null here means no server connection was found for db, and the copy fails without sending
    // anything.
    pg_conn *server = Cursor::serverOf(db);
    if (!server)
        return DataResult::failure(notOpenMessage(what));
    // The message comes from the result when there is one, otherwise from the connection. The
    // result is cleared and every remaining result is read off, as libpq requires before the
    // connection takes its next command.
    const auto failure = [&](PGresult *result) {
        const QString detail = QString::fromUtf8(result ? PQresultErrorMessage(result) : PQerrorMessage(server));
        const char *state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
        PQclear(result);
        while (PGresult *rest = PQgetResult(server))
            PQclear(rest);
        return DataResult::failure(DataFailure::message(what, QString::fromLatin1(state), detail.trimmed()));
    };
    const QByteArray sql = (u"COPY "_s + table.name + u" ("_s + columnList(table) + u") FROM STDIN"_s).toUtf8();
    PGresult *started = PQexec(server, sql.constData());
    // The server answers COPY FROM STDIN with PGRES_COPY_IN when it is ready for data; any other
    // status is an error.
    if (PQresultStatus(started) != PGRES_COPY_IN)
        return failure(started);
    PQclear(started);
    const int columns = int(table.columns.size());
    QByteArray chunk;
    // Lines are sent in chunks of about 1 MiB; the extra 64 KiB covers the line that crosses the
    // limit before the check. With 5000-byte lines the first send comes after 210 lines, 1,050,000
    // bytes.
    constexpr qsizetype ChunkBytes = 1 << 20;
    chunk.reserve(ChunkBytes + 64 * 1024);
    bool sent = true;
    for (const CopyRow &row : rows) {
        if (row.size() != columns) {
            // Ending COPY with an error message makes the server abort it, so no row of this block
            // is kept.
            PQputCopyEnd(server, "row of the wrong width");
            while (PGresult *rest = PQgetResult(server))
                PQclear(rest);
            return DataResult::failure(u"%1の行の列数が違います"_s.arg(table.name));
        }
        for (int i = 0; i < columns; ++i) {
            if (i)
                chunk += '\t';
            appendCopyValue(chunk, forColumn(row.at(i), types[size_t(i)]));
        }
        chunk += '\n';
        if (chunk.size() >= ChunkBytes) {
            // PQputCopyData returns 1 when the data was queued; any other value stops the sending.
            sent = PQputCopyData(server, chunk.constData(), int(chunk.size())) == 1;
            chunk.clear();
            if (!sent)
                break;
        }
    }
    if (sent && !chunk.isEmpty())
        sent = PQputCopyData(server, chunk.constData(), int(chunk.size())) == 1;
    // A null message ends COPY normally; the server's verdict on the whole block arrives as the
    // next result.
    if (!sent || PQputCopyEnd(server, nullptr) != 1)
        return failure(nullptr);
    PGresult *finished = PQgetResult(server);
    if (PQresultStatus(finished) != PGRES_COMMAND_OK)
        return failure(finished);
    PQclear(finished);
    // Reading results until null returns the connection to idle for the next block.
    while (PGresult *rest = PQgetResult(server))
        PQclear(rest);
    return DataResult::success(int(rows.size()));
}

DataResult Database::beginCopy()
{
    // The transaction is opened on either engine; the server steps below run inside it.
    if (!db.transaction())
        return DataResult::failure(DataFailure::message(u"トランザクションの開始"_s, db.lastError()));
    if (onServer()) {
        QStringList names;
        for (const CopyTable &table : copyTables())
            names << table.name;
        QSqlQuery query(db);
        // All catalogued tables are locked in one statement; EXCLUSIVE mode still lets others read
        // them but not write while the copy runs.
        if (!query.exec(u"LOCK TABLE "_s + names.join(u", "_s) + u" IN EXCLUSIVE MODE"_s)) {
            const QString error = engineText(query.lastError());
            db.rollback();
            return DataResult::failure(DataFailure::message(u"表の確保"_s, error));
        }
        // Any failing start statement rolls the transaction back, so copyingIn is set only after
        // every step succeeded.
        for (const QString &sql : serverBulkLoadStart()) {
            if (!query.exec(sql)) {
                const QSqlError error = query.lastError();
                db.rollback();
                return DataResult::failure(DataFailure::message(u"表の準備"_s, error));
            }
        }
        copyingIn = true;
    }
    return DataResult::success();
}

DataResult Database::beginSnapshot()
{
    // On the server the snapshot is opened with SQL text, so every read that follows sees the same
    // data and none can write; SQLite takes an ordinary transaction.
    if (onServer()) {
        QSqlQuery query(db);
        if (!query.exec(u"BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"_s))
            return DataResult::failure(DataFailure::message(u"読み出しの開始"_s, query.lastError()));
        return DataResult::success();
    }
    if (!db.transaction())
        return DataResult::failure(DataFailure::message(u"読み出しの開始"_s, db.lastError()));
    return DataResult::success();
}

DataResult Database::endCopy(bool commit)
{
    QSqlQuery query(db);
    // The flag is cleared before any statement runs, so a failure here cannot carry it into the
    // next copy.
    const bool finishLoad = copyingIn && commit;
    copyingIn = false;
    // The end statements run only when committing a server copy that beginCopy prepared.
    if (finishLoad) {
        for (const QString &sql : serverBulkLoadEnd()) {
            if (!query.exec(sql)) {
                const QSqlError error = query.lastError();
                QSqlQuery(db).exec(u"ROLLBACK"_s);
                return DataResult::failure(DataFailure::message(u"索引の作成"_s, error));
            }
        }
    }
    // The transaction is ended with SQL text, so this ends one opened by db.transaction() or by
    // beginSnapshot's BEGIN alike.
    if (!query.exec(commit ? u"COMMIT"_s : u"ROLLBACK"_s))
        return DataResult::failure(DataFailure::message(u"書き込みの確定"_s, query.lastError()));
    return DataResult::success();
}

DataResult Database::continueIdsAfterRows()
{
    // SQLite's row ids already continue after the highest one.
    if (!onServer())
        return DataResult::success();
    // Names are lower case, as the server stores them.
    const std::vector<std::pair<QString, QString>> serials{{u"sorireki"_s, u"rowid"_s}, {u"sendrun"_s, u"runid"_s}};
    for (const auto &[table, column] : serials) {
        QSqlQuery query(db);
        // With false as the last argument the next id is exactly the value set: a highest rowid of
        // 120 makes the next 121, and an empty table starts at 1.
        if (!query.exec(u"SELECT setval(pg_get_serial_sequence('"_s + table + u"', '"_s + column + u"'), "_s +
                        u"COALESCE((SELECT max("_s + column + u") FROM "_s + table + u"), 0) + 1, false)"_s))
            return DataResult::failure(DataFailure::message(u"番号の続きの設定"_s, query.lastError()));
    }
    return DataResult::success();
}
