// The stored messages and the templates: each kept under a code of its own, the next free code found by
// one statement, and a new one saved at the next free code when another PC took its code a moment ago.
#include "MessageStore.h"

#include "DataStatements.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

using namespace Qt::StringLiterals;
using namespace DataStatements;

namespace {

// The order matches readContent's column indexes 0 to 5.
const QString contentColumns = u"Ncode,Taitol,KANREN1,KANREN2,MEMO1,KOUKOKU"_s;
// The order matches the reader in templates(), which takes the six columns by index.
const QString templateColumns = u"code,\"Key\",KU,NAIYO,SUBMEMO,MEMO"_s;

ContentRecord readContent(const ResultRow &query)
{
    // KOUKOKU is read as an integer: any nonzero value means advertising.
    return {query.text(0), query.text(1), query.text(2), query.text(3), query.text(4), query.integer(5) != 0};
}

} // namespace

std::optional<ContentRecord> MessageStore::contentByCode(const QString &code)
{
    auto found = database.rows<ContentRecord>(u"SELECT "_s + contentColumns + u" FROM NAIYO WHERE Ncode = ?"_s, {code},
                                              readContent);
    if (found.empty())
        return std::nullopt;
    return found.front();
}

bool MessageStore::contentExists(const QString &code)
{
    // A null code means no row; MessageContents::save reads lastError afterwards to tell that
    // apart from a failed read.
    return !database.singleCode(u"SELECT Ncode FROM NAIYO WHERE Ncode = ?"_s, {code}).isNull();
}

DataResult MessageStore::insertContent(const ContentRecord &content)
{
    // Refused before any statement runs.
    if (content.ncode.isEmpty())
        return DataResult::failure(u"番号のない送信内容は保存できません！"_s);
    // Text columns pass through textOrEmpty; the advertising flag is stored as 1 or 0.
    return database.runWrite(u"INSERT INTO NAIYO (Ncode,Taitol,KANREN1,KANREN2,MEMO1,KOUKOKU) VALUES (?,?,?,?,?,?)"_s,
                             {content.ncode, textOrEmpty(content.taitol), textOrEmpty(content.kanren1),
                              textOrEmpty(content.kanren2), textOrEmpty(content.memo1), content.advertising ? 1 : 0},
                             u"送信内容の保存"_s);
}

DataResult MessageStore::updateContent(const ContentRecord &content)
{
    DataResult result =
        database.runWrite(u"UPDATE NAIYO SET Taitol=?,KANREN1=?,KANREN2=?,MEMO1=?,KOUKOKU=? WHERE Ncode=?"_s,
                          {textOrEmpty(content.taitol), textOrEmpty(content.kanren1), textOrEmpty(content.kanren2),
                           textOrEmpty(content.memo1), content.advertising ? 1 : 0, content.ncode},
                          u"送信内容の保存"_s);
    // An update that matched no row counts as a failure, so a missing number is reported instead
    // of passing as saved.
    if (result.ok && result.rows == 0)
        return DataResult::failure(u"番号 %1 の送信内容がありません！"_s.arg(content.ncode));
    return result;
}

DataResult MessageStore::deleteContent(const QString &code)
{
    return database.runWrite(u"DELETE FROM NAIYO WHERE Ncode = ?"_s, {code}, u"送信内容の削除"_s);
}

QString MessageStore::nextFreeContentCode(int start)
{
    // Example: a start of 0 is treated as 1; a start of 1000 gives an empty string without a
    // query.
    start = std::max(start, 1);
    if (start > 999)
        return {};
    // Zero-padded so the text comparison Ncode >= ? agrees with numeric order: start 5 becomes
    // "005".
    const QString low = QString::number(start).rightJustified(3, u'0');
    // used holds the numbers of three-digit codes from start to 999; candidate is start plus each
    // used number plus one, and the smallest candidate not in used is the first gap. Example:
    // start 5 with 005, 006 and 008 taken gives candidates 5, 6, 7, 9, and 7 is the result.
    return database.firstFreeCode(u"WITH used(n) AS (SELECT CAST(Ncode AS INTEGER) FROM NAIYO "
                                  "WHERE Ncode >= ? AND Ncode <= '999' AND "_s +
                                      database.digitsOnly(u"Ncode"_s, 3) +
                                      u"), "
                                      "candidate(n) AS (SELECT CAST(? AS INTEGER) UNION ALL SELECT n + 1 FROM used) "
                                      "SELECT min(n) FROM candidate WHERE n <= 999 AND n NOT IN (SELECT n FROM used)"_s,
                                  {low, start}, QString(), 3);
}

std::optional<ContentRecord> MessageStore::contentByTitle(const QString &title)
{
    auto found = database.rows<ContentRecord>(
        u"SELECT "_s + contentColumns + u" FROM NAIYO WHERE Taitol = ? ORDER BY Ncode LIMIT 1"_s, {title}, readContent);
    if (found.empty())
        return std::nullopt;
    return found.front();
}

std::vector<ContentTitle> MessageStore::contentTitles()
{
    return database.rows<ContentTitle>(u"SELECT Ncode,Taitol FROM NAIYO ORDER BY Ncode"_s, {}, [](const ResultRow &q) {
        return ContentTitle{q.text(0), q.text(1)};
    });
}

QString MessageStore::firstContentCode()
{
    // Ordering is by text, which matches numeric order for zero-padded three-digit codes.
    return database.singleCode(u"SELECT Ncode FROM NAIYO ORDER BY Ncode LIMIT 1"_s, {});
}

QString MessageStore::lastContentCode()
{
    return database.singleCode(u"SELECT Ncode FROM NAIYO ORDER BY Ncode DESC LIMIT 1"_s, {});
}

QString MessageStore::nextContentCode(const QString &code)
{
    // The neighbour in text order; a null result past either end, as in contentExists.
    return database.singleCode(u"SELECT Ncode FROM NAIYO WHERE Ncode > ? ORDER BY Ncode LIMIT 1"_s, {code});
}

QString MessageStore::previousContentCode(const QString &code)
{
    return database.singleCode(u"SELECT Ncode FROM NAIYO WHERE Ncode < ? ORDER BY Ncode DESC LIMIT 1"_s, {code});
}

std::optional<TemplateRecord> MessageStore::templateByCode(const QString &code)
{
    auto found = templates(u"SELECT "_s + templateColumns + u" FROM TEMPLATE WHERE code = ?"_s, {code});
    if (found.empty())
        return std::nullopt;
    return found.front();
}

DataResult MessageStore::insertTemplate(const TemplateRecord &record)
{
    if (record.code.isEmpty())
        return DataResult::failure(u"番号のないテンプレートは保存できません！"_s);
    return database.runWrite(u"INSERT INTO TEMPLATE (code,\"Key\",KU,NAIYO,SUBMEMO,MEMO) VALUES (?,?,?,?,?,?)"_s,
                             {record.code, textOrEmpty(record.key), textOrEmpty(record.ku), textOrEmpty(record.naiyo),
                              textOrEmpty(record.submemo), textOrEmpty(record.memo)},
                             u"テンプレートの保存"_s);
}

DataResult MessageStore::updateTemplate(const TemplateRecord &record)
{
    DataResult result = database.runWrite(u"UPDATE TEMPLATE SET \"Key\"=?,KU=?,NAIYO=?,SUBMEMO=?,MEMO=? WHERE code=?"_s,
                                          {textOrEmpty(record.key), textOrEmpty(record.ku), textOrEmpty(record.naiyo),
                                           textOrEmpty(record.submemo), textOrEmpty(record.memo), record.code},
                                          u"テンプレートの保存"_s);
    if (result.ok && result.rows == 0)
        return DataResult::failure(u"番号 %1 のテンプレートがありません！"_s.arg(record.code));
    return result;
}

DataResult MessageStore::deleteTemplate(const QString &code)
{
    return database.runWrite(u"DELETE FROM TEMPLATE WHERE code = ?"_s, {code}, u"テンプレートの削除"_s);
}

std::vector<TemplateRecord> MessageStore::templatesOfKind(const QString &key)
{
    return database.rows<TemplateRecord>(u"SELECT code,NAIYO FROM TEMPLATE WHERE \"Key\" = ? ORDER BY code"_s, {key},
                                         [&key](const ResultRow &q) {
                                             TemplateRecord r;
                                             r.code = q.text(0);
                                             r.naiyo = q.text(1);
                                             r.key = key;
                                             return r;
                                         });
}

std::vector<TemplateRecord> MessageStore::templatesOfCategory(const QString &ku)
{
    return database.rows<TemplateRecord>(u"SELECT code,NAIYO,KU FROM TEMPLATE WHERE KU = ? ORDER BY code"_s, {ku},
                                         [](const ResultRow &q) {
                                             TemplateRecord r;
                                             r.code = q.text(0);
                                             r.naiyo = q.text(1);
                                             r.ku = q.text(2);
                                             return r;
                                         });
}

std::vector<TemplateRecord> MessageStore::contentTemplates()
{
    // Only templates whose Key is 0 or 1 are offered for contents.
    return templates(u"SELECT "_s + templateColumns + u" FROM TEMPLATE WHERE \"Key\" IN ('0', '1') ORDER BY code"_s,
                     {});
}

QString MessageStore::nextFreeTemplateCode(const QString &prefix)
{
    // A template code is its one-character prefix followed by three digits, so any other prefix
    // length is refused with an error.
    if (prefix.size() != 1) {
        database.setLastError(u"テンプレート番号の頭文字が不正です"_s);
        return {};
    }
    // The same gap search as nextFreeContentCode, but always from 1 and only over four-character
    // codes with this prefix; e.g. with A001 and A002 taken, prefix A finds 3.
    return database.firstFreeCode(
        u"WITH used(n) AS (SELECT CAST(substr(code, 2) AS INTEGER) FROM TEMPLATE "
        "WHERE length(code) = 4 AND substr(code, 1, 1) = ? AND "_s +
            database.digitsOnly(u"substr(code, 2)"_s, 3) +
            u"), "
            "candidate(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM used) "
            "SELECT min(n) FROM candidate WHERE n BETWEEN 1 AND 999 AND n NOT IN (SELECT n FROM used)"_s,
        {prefix}, prefix, 3);
}

std::vector<TemplateRecord> MessageStore::templates(const QString &sql, const QVariantList &values)
{
    return database.rows<TemplateRecord>(sql, values, [](const ResultRow &q) {
        return TemplateRecord{q.text(0), q.text(1), q.text(2), q.text(3), q.text(4), q.text(5)};
    });
}

QStringList MessageStore::templateCategories()
{
    // Cleared first, so an empty list with an empty lastError means there are no categories, and a
    // set one means the read failed.
    database.setLastError({});
    if (!database.ensureConnection()) {
        database.setLastError(database.notOpenReason());
        return {};
    }
    QSqlQuery query(database.connection());
    query.setForwardOnly(true);
    // Blank categories are left out; DISTINCT lists each once, sorted.
    if (!query.exec(u"SELECT DISTINCT KU FROM TEMPLATE WHERE KU <> '' ORDER BY KU"_s)) {
        database.setLastError(
            Database::readFailure(query.lastError().nativeErrorCode(), DataStatements::engineText(query.lastError())));
        return {};
    }
    QStringList categories;
    while (query.next())
        categories << query.value(0).toString();
    return categories;
}

DataResult MessageStore::insertNewContent(ContentRecord &content)
{
    if (content.ncode.isEmpty())
        return DataResult::failure(u"番号のない送信内容は保存できません！"_s);
    // insertAtFreeCode works on this copy; content.ncode takes it only when the insert succeeded.
    QString code = content.ncode;
    DataResult result = insertAtFreeCode(
        code, u"空いている番号がありません！"_s, [this](const QString &c) { return contentExists(c); },
        [&](const QString &c) {
            ContentRecord row = content;
            row.ncode = c;
            return insertContent(row);
        },
        [this](const QString &c) { return nextFreeContentCode(c.toInt() + 1); });
    if (result.ok)
        content.ncode = code;
    return result;
}

DataResult MessageStore::insertNewTemplate(TemplateRecord &record)
{
    if (record.code.isEmpty())
        return DataResult::failure(u"番号のないテンプレートは保存できません！"_s);
    QString code = record.code;
    const QString prefix = code.left(1);
    DataResult result = insertAtFreeCode(
        code, u"空いている番号がありません！"_s, [this](const QString &c) { return templateByCode(c).has_value(); },
        [&](const QString &c) {
            TemplateRecord row = record;
            row.code = c;
            return insertTemplate(row);
        },
        [this, prefix](const QString &) { return nextFreeTemplateCode(prefix); });
    if (result.ok)
        record.code = code;
    return result;
}

QString MessageStore::deleteAllContentsStatement()
{
    // Only returned as text; nothing is run here.
    return u"DELETE FROM NAIYO"_s;
}
