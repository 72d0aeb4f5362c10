// The schema: the tables a new file is made with (version 1) and the numbered steps that bring any older
// file up to SchemaVersion, the same steps spelled for the server in DatabaseServer.cpp.
#include "Database.h"

#include "DataStatements.h"

#include <QFileInfo>

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <array>

using namespace Qt::StringLiterals;
using namespace DataStatements;

namespace {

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

// The records marked by the last keyword search, newest first, without reading the table.
QString markedHistoryIndex()
{
    return u"CREATE INDEX IF NOT EXISTS Marked ON SORIREKI (Daytime) WHERE KEN = '*'"_s;
}

// The schema of a new database; one transaction with the version stamp. IF NOT EXISTS lets a second PC
// that found the same new file a moment later finish without error.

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
// and kept by triggers, so that every writer (this program, an import, another PC) keeps them right.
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

} // namespace

// Columns each table must have for a file to count as this program's database.
const std::vector<std::pair<QString, QStringList>> &Database::requiredColumns()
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

// In version order. A new step goes at the end with the next number; SchemaVersion is the last one's.
// Every statement can run on a file that has its object already (a new file gets them all this way).
// Version 12 changes only the server's name index: a file's has read a missing part as empty text since
// it was made.
const std::vector<Database::SchemaStep> &Database::schemaSteps()
{
    static const std::vector<SchemaStep> steps{
        {2, {markedHistoryIndex()}}, {3, sendJournalSchema()}, {4, largeBookSchema()},
        {5, teamIndexSchema()},      {6, historyBodySchema()}, {7, sendRunUserSchema()},
        {8, contactMarksSchema()},   {9, messageIdSchema()},   {10, bounceNoticeSchema()},
        {11, sendClaimSchema()},    {12, {}},
        {13, copiesSchema()},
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
    DataResult result =
        runInTransaction(schemaStatements() + QStringList{u"PRAGMA user_version = 1"_s}, u"データベースの作成"_s);
    if (!result.ok)
        return OpenResult::failure(result.message);
    return OpenResult::success();
}

QStringList Database::largeBookSchema()
{
    return largeBookStatements();
}

// Version 5: each team's members along the code, so that a team of a few contacts in a large book lists
// without walking every code. Only members are in an index, so the others cost nothing.
QStringList Database::teamIndexSchema()
{
    QStringList statements;
    for (int team = 1; team <= TeamColumns; ++team)
        statements << u"CREATE INDEX IF NOT EXISTS ADRESS_%1 ON ADRESS (Tcode) WHERE %1 = 1"_s.arg(
            teamColumns()[team - 1]);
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

const QStringList &Database::sendJournalSchema()
{
    static const QStringList statements = {
        u"CREATE TABLE IF NOT EXISTS SendRun (RunId INTEGER PRIMARY KEY, Started TEXT, Title TEXT, Subject TEXT, "
        "Body TEXT, CC TEXT, BCC TEXT, Attachments TEXT, Closed INTEGER NOT NULL DEFAULT 0, Host TEXT)"_s,
        u"CREATE TABLE IF NOT EXISTS SendJournal (RunId INTEGER NOT NULL REFERENCES SendRun (RunId) ON DELETE CASCADE, "
        "Seq INTEGER NOT NULL, SCODE TEXT NOT NULL, State TEXT NOT NULL, Reason TEXT, PRIMARY KEY (RunId, Seq))"_s,
        u"CREATE INDEX IF NOT EXISTS SendJournalState ON SendJournal (RunId, State, Seq)"_s,
    };
    return statements;
}

QStringList Database::sendRunUserSchema()
{
    return {u"ALTER TABLE SendRun ADD COLUMN OSUser TEXT"_s};
}

QStringList Database::messageIdSchema()
{
    return {u"ALTER TABLE SORIREKI ADD COLUMN MsgId TEXT"_s,
            u"CREATE INDEX IF NOT EXISTS SORIREKI_MSGID ON SORIREKI (MsgId)"_s,
            u"ALTER TABLE NAIYO ADD COLUMN KOUKOKU INTEGER NOT NULL DEFAULT 0"_s,
            u"ALTER TABLE SendRun ADD COLUMN ListUnsub TEXT"_s};
}

// The returned-mail notices whose failures were recorded, by the notice's own Message-ID (or a digest of
// it when it has none), so that a second check of the same mailbox records nothing again.
QStringList Database::bounceNoticeSchema()
{
    return {u"CREATE TABLE IF NOT EXISTS BounceNotice (NoticeId TEXT NOT NULL PRIMARY KEY, Recorded TEXT, "
            "MsgId TEXT)"_s};
}

// The program that holds a run, or claimed a recipient, and when (seconds since 1970 by the database's
// clock): a second program of the same user and host tells its own claims from another's.
QStringList Database::sendClaimSchema()
{
    return {u"ALTER TABLE SendRun ADD COLUMN ClaimedBy TEXT"_s, u"ALTER TABLE SendRun ADD COLUMN ClaimedAt BIGINT"_s,
            u"ALTER TABLE SendJournal ADD COLUMN ClaimedBy TEXT"_s,
            u"ALTER TABLE SendJournal ADD COLUMN ClaimedAt BIGINT"_s};
}

// Before a run, the copies of the same message sent lately are looked up by subject and day, without
// reading a long history.
QStringList Database::copiesSchema()
{
    return {u"CREATE INDEX IF NOT EXISTS SORIREKI_COPIES ON SORIREKI (SONAI, Daytime)"_s};
}

QString Database::contactDeleteTrigger()
{
    for (const QString &sql : largeBookStatements()) {
        if (sql.startsWith(u"CREATE TRIGGER IF NOT EXISTS ADRESS_ad "_s))
            return sql;
    }
    return {};
}
