// What keeps a book of up to 999,999 contacts quick: the schema upgrade steps, a count of used codes per
// block of a thousand (next free code), the trigram index of Com1||Yomi (name search) and the list read
// page by page along the code index.
#include "Database.h"

#include "DataStatements.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <sqlite3.h>

#include <vector>

using namespace Qt::StringLiterals;
using namespace DataStatements;

namespace {

// Only plain six-digit codes count towards a block; 000000 is never a contact's code.
QString codeCondition(const QString &column)
{
    return column + u" GLOB '[0-9][0-9][0-9][0-9][0-9][0-9]' AND "_s + column + u" <> '000000'"_s;
}

QString blockOf(const QString &column)
{
    return u"CAST("_s + column + u" AS INTEGER) / 1000"_s;
}

// Version 2: the code block counts and the trigram name index, both filled from the rows already there
// and kept by triggers, so that every writer (this module, an import, another PC) keeps them right.
QStringList largeBookStatements()
{
    const QString countUp = u"INSERT INTO ADRESS_CODEBLOCK (block, used) SELECT "_s + blockOf(u"new.Tcode"_s) +
                            u", 1 WHERE "_s + codeCondition(u"new.Tcode"_s) +
                            u" ON CONFLICT (block) DO UPDATE SET used = used + 1;"_s;
    const QString countDown = u"UPDATE ADRESS_CODEBLOCK SET used = used - 1 WHERE block = "_s +
                              blockOf(u"old.Tcode"_s) + u" AND "_s + codeCondition(u"old.Tcode"_s) + u";"_s;
    const QString nameOf = u"coalesce(%1.Com1, '') || coalesce(%1.Yomi, '')"_s;
    const QString indexName =
        u"INSERT INTO ADRESS_NAME (rowid, name) VALUES (new.rowid, "_s + nameOf.arg(u"new"_s) + u");"_s;
    const QString unindexName = u"INSERT INTO ADRESS_NAME (ADRESS_NAME, rowid, name) VALUES ('delete', old.rowid, "_s +
                                nameOf.arg(u"old"_s) + u");"_s;
    return {
        u"CREATE TABLE IF NOT EXISTS ADRESS_CODEBLOCK (block INTEGER PRIMARY KEY, used INTEGER NOT NULL)"_s,
        u"DELETE FROM ADRESS_CODEBLOCK"_s,
        u"INSERT INTO ADRESS_CODEBLOCK (block, used) SELECT "_s + blockOf(u"Tcode"_s) +
            u", count(*) FROM ADRESS WHERE "_s + codeCondition(u"Tcode"_s) + u" GROUP BY 1"_s,
        // Contentless: the text lives in ADRESS only; the LIKE on ADRESS checks every candidate.
        u"CREATE VIRTUAL TABLE IF NOT EXISTS ADRESS_NAME USING fts5(name, content='', tokenize='trigram')"_s,
        u"INSERT INTO ADRESS_NAME (ADRESS_NAME) VALUES ('delete-all')"_s,
        u"INSERT INTO ADRESS_NAME (rowid, name) SELECT rowid, "_s + nameOf.arg(u"ADRESS"_s) + u" FROM ADRESS"_s,
        u"CREATE TRIGGER IF NOT EXISTS ADRESS_ai AFTER INSERT ON ADRESS BEGIN "_s + countUp + indexName + u" END"_s,
        u"CREATE TRIGGER IF NOT EXISTS ADRESS_ad AFTER DELETE ON ADRESS BEGIN "_s + countDown + unindexName + u" END"_s,
        u"CREATE TRIGGER IF NOT EXISTS ADRESS_au_code AFTER UPDATE OF Tcode ON ADRESS BEGIN "_s + countDown + countUp +
            u" END"_s,
        u"CREATE TRIGGER IF NOT EXISTS ADRESS_au_name AFTER UPDATE OF Com1, Yomi ON ADRESS BEGIN "_s + unindexName +
            indexName + u" END"_s,
    };
}

QString sixDigits(int number)
{
    return QString::number(number).rightJustified(6, u'0');
}

bool isSixDigitCode(const QString &code)
{
    if (code.size() != 6)
        return false;
    for (const QChar c : code) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

QString teamColumn(int team)
{
    return u"ST"_s + QString::number(team).rightJustified(2, u'0');
}

// The condition of a listing on ADRESS; a team's column name comes from its number, never from outside text.
// Empty when the listing names no valid team.
QString listingCondition(const Database::Listing &listing, QVariantList &values)
{
    using Kind = Database::Listing::Kind;
    switch (listing.kind) {
    case Kind::All:
        return u"1 = 1"_s;
    case Kind::Group:
        values << listing.group;
        return u"\"Group\" = ?"_s;
    case Kind::NoGroup:
        return u"\"Group\" IS NULL"_s;
    case Kind::Team:
        if (listing.team < 1 || listing.team > Database::TeamCount)
            return {};
        return teamColumn(listing.team) + u" = 1"_s;
    }
    return {};
}

} // namespace

QStringList Database::largeBookSchema()
{
    return largeBookStatements();
}

// Version 5: each team's members along the code, so that a team of a few contacts in a large book lists
// without walking every code. Only members are in an index, so the others cost nothing.
QStringList Database::teamIndexSchema()
{
    QStringList statements;
    for (int team = 1; team <= TeamCount; ++team)
        statements << u"CREATE INDEX IF NOT EXISTS ADRESS_%1 ON ADRESS (Tcode) WHERE %1 = 1"_s.arg(teamColumn(team));
    return statements;
}

// Checks a file at open. A whole-file check reads every page, over a second at every start for a book of a
// million contacts, so in a large file every table is checked but the address book and its name index;
// their pages are still checked as they are read (SQLite refuses a damaged page with an error), and a
// backup checks the whole file. nullopt: the file passed; else the engine's text (empty: a check found
// damage).
std::optional<QString> Database::quickCheck()
{
    constexpr qint64 wholeFileLimit = 64LL * 1024 * 1024;
    QSqlQuery query(db);
    const auto outcome = [&query](bool ran) -> std::optional<QString> {
        if (!ran)
            return engineText(query.lastError());
        if (!query.next() || query.value(0).toString() != u"ok"_s)
            return QString();
        return std::nullopt;
    };
    if (QFileInfo(file).size() <= wholeFileLimit)
        return outcome(query.exec(u"PRAGMA quick_check"_s));
    QStringList tables;
    if (!query.exec(u"SELECT name FROM sqlite_schema WHERE type = 'table' AND sql NOT LIKE 'CREATE VIRTUAL%' "
                    "AND name <> 'ADRESS' AND name NOT LIKE 'ADRESS\\_NAME\\_%' ESCAPE '\\' ORDER BY name"_s))
        return outcome(false);
    while (query.next())
        tables << query.value(0).toString();
    for (const QString &table : tables) {
        if (const std::optional<QString> problem =
                outcome(execWith(query, u"SELECT quick_check FROM pragma_quick_check(?)"_s, {table})))
            return problem;
    }
    return std::nullopt;
}

// Runs every step above the file's version, each in its own transaction with its version stamp. The
// version is read again inside the transaction, so a second PC upgrading the same file at the same
// moment finds the work done and skips it.
OpenResult Database::upgradeSchema()
{
    Q_ASSERT(schemaSteps().back().version == SchemaVersion);
    const QString what = u"データベースの更新"_s;
    {
        // Up to date: nothing to write, so another program's write lock does not hold up the open.
        QSqlQuery query(db);
        if (query.exec(u"PRAGMA user_version"_s) && query.next() && query.value(0).toInt() >= SchemaVersion)
            return OpenResult::success();
    }
    for (const SchemaStep &step : schemaSteps()) {
        QSqlQuery query(db);
        if (!query.exec(u"BEGIN IMMEDIATE"_s))
            return OpenResult::failure(DataFailure::message(what, query.lastError()));
        const auto rollback = [&](const QString &detail) {
            query.exec(u"ROLLBACK"_s);
            return OpenResult::failure(DataFailure::message(what, detail));
        };
        if (!query.exec(u"PRAGMA user_version"_s) || !query.next())
            return rollback(query.lastError().text());
        const int version = query.value(0).toInt();
        query.finish();
        if (version >= step.version) {
            query.exec(u"ROLLBACK"_s);
            continue;
        }
        for (const QString &sql : step.statements) {
            // SQLite has no ADD COLUMN IF NOT EXISTS: a column already there is left as it is.
            static const QRegularExpression addColumn(u"^ALTER TABLE (\\w+) ADD COLUMN (\\w+)"_s);
            if (const QRegularExpressionMatch added = addColumn.match(sql); added.hasMatch()) {
                if (!execWith(query, u"SELECT count(*) FROM pragma_table_info(?) WHERE lower(name) = lower(?)"_s,
                              {added.captured(1), added.captured(2)}) ||
                    !query.next())
                    return rollback(query.lastError().text());
                const bool present = query.value(0).toInt() > 0;
                query.finish();
                if (present)
                    continue;
            }
            if (!query.exec(sql))
                return rollback(query.lastError().text());
        }
        if (!query.exec(u"PRAGMA user_version = %1"_s.arg(step.version)))
            return rollback(query.lastError().text());
        if (!query.exec(u"COMMIT"_s))
            return rollback(query.lastError().text());
    }
    return OpenResult::success();
}

// The lowest free code in [low, high] (one block) from the code index, or 0 when the range is full.
int Database::firstGapInRange(int low, int high)
{
    const std::vector<ContactBrief> used = briefs(
        u"SELECT Tcode, NULL, NULL, NULL, NULL, 0, 0 FROM ADRESS WHERE Tcode >= ? AND Tcode <= ? ORDER BY Tcode"_s,
        {sixDigits(low), sixDigits(high)});
    int expected = low;
    for (const ContactBrief &row : used) {
        if (!isSixDigitCode(row.tcode))
            continue; // "00012x" sorts among the codes but takes no number
        const int code = row.tcode.toInt();
        if (code > expected)
            return expected;
        if (code == expected)
            ++expected;
    }
    return expected <= high ? expected : 0;
}

// The start's own block is walked from start; after it the block counts name the first block that has
// room, and only that block is walked. At most a few thousand index entries for any book.
QString Database::nextFreeCodeByBlocks(int start)
{
    readError.clear();
    const int startBlock = start / 1000;
    const int inStart = firstGapInRange(start, std::min(999999, startBlock * 1000 + 999));
    if (inStart > 0 || !readError.isEmpty())
        return inStart > 0 ? sixDigits(inStart) : QString();

    const std::vector<ContactBrief> full =
        briefs(u"SELECT block, NULL, NULL, NULL, NULL, 0, 0 FROM ADRESS_CODEBLOCK WHERE block > ? AND used >= "
               "CASE block WHEN 0 THEN 999 ELSE 1000 END ORDER BY block"_s,
               {startBlock});
    if (!readError.isEmpty())
        return {};
    int block = startBlock + 1;
    size_t next = 0;
    while (block <= 999) {
        if (next < full.size() && full[next].tcode.toInt() == block) {
            ++block;
            ++next;
            continue;
        }
        const int gap = firstGapInRange(block * 1000, block * 1000 + 999);
        if (gap > 0)
            return sixDigits(gap);
        if (!readError.isEmpty())
            return {};
        ++block; // a count that disagrees with the index: walk on rather than give a used code
    }
    return {};
}

std::vector<ContactBrief> Database::contactLinesAfter(const QString &code, int limit)
{
    if (code.isNull())
        return briefs(u"SELECT "_s + briefColumns + u" FROM ADRESS ORDER BY Tcode LIMIT ?"_s, {std::max(0, limit)});
    return briefs(u"SELECT "_s + briefColumns + u" FROM ADRESS WHERE Tcode > ? ORDER BY Tcode LIMIT ?"_s,
                  {code, std::max(0, limit)});
}

std::vector<ContactBrief> Database::contactsInGroupAfter(const QString &group, const QString &code, int limit)
{
    return briefs(u"SELECT "_s + briefColumns +
                      u" FROM ADRESS WHERE \"Group\" = ? AND Tcode > ? "
                      "ORDER BY Tcode LIMIT ?"_s,
                  {group, code.isNull() ? u""_s : code, std::max(0, limit)});
}

std::vector<ContactBrief> Database::contactsInTeamAfter(int team, const QString &code, int limit)
{
    if (team < 1 || team > TeamCount) {
        readError = u"チーム番号 %1 は範囲外です"_s.arg(team);
        return {};
    }
    // The column name comes from the team number, never from outside text.
    const QString column = u"ST"_s + QString::number(team).rightJustified(2, u'0');
    return briefs(u"SELECT "_s + briefColumns + u" FROM ADRESS WHERE "_s + column +
                      u" = 1 AND Tcode > ? ORDER BY Tcode LIMIT ?"_s,
                  {code.isNull() ? u""_s : code, std::max(0, limit)});
}

// Emptying the book row by row through the delete trigger takes seconds at a million contacts; the
// trigger is set aside inside the same transaction and the counts and the index are emptied whole.
// rows: the contacts deleted.
DataResult Database::emptyContactsAnd(const QStringList &more, const QString &what)
{
    if (!ensureConnection())
        return DataResult::failure(notOpenMessage(what));
    QString deleteTrigger;
    for (const QString &sql : largeBookStatements()) {
        if (sql.startsWith(u"CREATE TRIGGER IF NOT EXISTS ADRESS_ad "_s))
            deleteTrigger = sql;
    }
    QSqlQuery query(db);
    if (!query.exec(beginWrite()))
        return DataResult::failure(DataFailure::message(what, query.lastError()));
    const auto rollback = [&] {
        const QSqlError detail = query.lastError();
        query.exec(u"ROLLBACK"_s);
        return DataResult::failure(DataFailure::message(what, detail));
    };
    int deleted = 0;
    QStringList rest;
    if (onServer()) {
        // TRUNCATE passes by the row trigger of the counts; the server's name index needs nothing.
        if (!query.exec(u"SELECT count(*) FROM ADRESS"_s) || !query.next())
            return rollback();
        deleted = query.value(0).toInt();
        rest = QStringList{u"TRUNCATE ADRESS"_s, u"DELETE FROM ADRESS_CODEBLOCK"_s};
    } else {
        if (!query.exec(u"DROP TRIGGER IF EXISTS ADRESS_ad"_s) || !query.exec(u"DELETE FROM ADRESS"_s))
            return rollback();
        deleted = query.numRowsAffected();
        rest = QStringList{u"DELETE FROM ADRESS_CODEBLOCK"_s,
                           u"INSERT INTO ADRESS_NAME (ADRESS_NAME) VALUES ('delete-all')"_s, deleteTrigger};
    }
    rest += more;
    for (const QString &sql : rest) {
        if (!query.exec(sql))
            return rollback();
    }
    if (!query.exec(u"COMMIT"_s))
        return rollback();
    return DataResult::success(deleted);
}

std::vector<ContactBrief> Database::searchContacts(const QString &text, const std::atomic<bool> &stop)
{
    sqlite3 *handle = nullptr;
    if (isOpen() && db.driver()) {
        const QVariant value = db.driver()->handle();
        if (value.isValid() && qstrcmp(value.typeName(), "sqlite3*") == 0)
            handle = *static_cast<sqlite3 *const *>(value.constData());
    }
    if (!handle) {
        // The server's search is one indexed statement; a stop that came meanwhile drops its answer.
        std::vector<ContactBrief> found = stop.load() ? std::vector<ContactBrief>() : searchContacts(text);
        if (stop.load()) {
            readError = u"検索を中止しました"_s;
            found.clear();
        }
        return found;
    }
    // The engine asks every thousand steps whether to go on; a non-zero answer ends the statement.
    sqlite3_progress_handler(
        handle, 1000, [](void *flag) -> int { return static_cast<const std::atomic<bool> *>(flag)->load() ? 1 : 0; },
        const_cast<std::atomic<bool> *>(&stop));
    std::vector<ContactBrief> found = stop.load() ? std::vector<ContactBrief>() : searchContacts(text);
    sqlite3_progress_handler(handle, 0, nullptr, nullptr);
    if (stop.load()) {
        readError = u"検索を中止しました"_s;
        found.clear();
    }
    return found;
}

bool Database::hasNameIndex()
{
    if (onServer())
        return !singleCode(u"SELECT indexname FROM pg_catalog.pg_indexes WHERE schemaname = current_schema() "
                           "AND indexname = 'adress_name'"_s,
                           {})
                    .isEmpty();
    return !singleCode(u"SELECT name FROM sqlite_schema WHERE name = 'ADRESS_NAME'"_s, {}).isEmpty();
}

DataResult Database::createSendRunOf(SendRunRecord &run, const Listing &listing)
{
    QVariantList values;
    const QString condition = listingCondition(listing, values);
    if (condition.isEmpty())
        return DataResult::failure(u"送信記録の作成に失敗しました：チーム番号 %1 は範囲外です"_s.arg(listing.team));
    return storeSendRun(run, [&](QSqlQuery &query, qint64 id) -> std::optional<int> {
        // Seq numbers the recipients in code order from 1, as a run stored code by code does.
        QVariantList journalValues{id, QString::fromLatin1(SendJournalEntry::ToSend)};
        journalValues += values;
        if (!execWith(query,
                      u"INSERT INTO SendJournal (RunId,Seq,SCODE,State) SELECT ?, row_number() OVER (ORDER BY Tcode), "
                      "Tcode, ? FROM ADRESS WHERE "_s +
                          condition + u" ORDER BY Tcode"_s,
                      journalValues))
            return std::nullopt;
        return query.numRowsAffected();
    });
}

std::optional<std::vector<ContactBrief>> Database::listingMarks(const Listing &listing)
{
    readError.clear();
    QVariantList values;
    const QString condition = listingCondition(listing, values);
    if (condition.isEmpty())
        return std::nullopt;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!execWith(query, u"SELECT Tcode, Mail, OptOut, Undeliverable FROM ADRESS WHERE "_s + condition, values)) {
        readError = engineText(query.lastError());
        return std::nullopt;
    }
    std::vector<ContactBrief> rows;
    while (query.next()) {
        ContactBrief row;
        row.tcode = query.value(0).toString();
        row.mail = query.value(1).toString();
        row.optOut = query.value(2).toLongLong() != 0;
        row.undeliverable = query.value(3).toLongLong() != 0;
        rows.push_back(std::move(row));
    }
    return rows;
}

bool Database::groupSetAfter(const Listing &listing, const QString &code)
{
    QVariantList values;
    const QString condition = listingCondition(listing, values);
    if (condition.isEmpty())
        return false;
    values << (code.isNull() ? u""_s : code);
    return !singleCode(u"SELECT Tcode FROM ADRESS WHERE "_s + condition +
                           u" AND Tcode > ? AND \"Group\" IS NOT NULL AND \"Group\" <> '' LIMIT 1"_s,
                       values)
                .isEmpty();
}

DataResult Database::clearGroupAfter(const QString &group, const QString &code)
{
    return runWrite(u"UPDATE ADRESS SET \"Group\" = NULL WHERE \"Group\" = ? AND Tcode > ?"_s,
                    {group, code.isNull() ? u""_s : code}, u"グループの削除"_s);
}

DataResult Database::setTeamAfter(int team, int fromTeam, const QString &code)
{
    if (team < 1 || team > TeamCount || fromTeam < 0 || fromTeam > TeamCount)
        return DataResult::failure(u"チーム番号 %1 は範囲外です！"_s.arg(fromTeam > TeamCount ? fromTeam : team));
    // Column names come from team numbers, never from outside text.
    const QString value =
        fromTeam == 0 ? u"0"_s : u"CASE WHEN "_s + teamColumn(fromTeam) + u" = 1 THEN 1 ELSE 0 END"_s;
    return runWrite(u"UPDATE ADRESS SET "_s + teamColumn(team) + u" = "_s + value + u" WHERE Tcode > ?"_s,
                    {code.isNull() ? u""_s : code}, u"チームの設定"_s);
}
