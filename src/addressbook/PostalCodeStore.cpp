/*
 * Reads and replaces the ADRNO postal table through the shared Database, each row becoming a
 * PostalRecord in the column order ZIP, ADD1, ADD2, ADD3, Yomi2, Yomi3.
 */
#include "PostalCodeStore.h"

#include "DataStatements.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

using namespace Qt::StringLiterals;
using namespace DataStatements;

std::vector<PostalRecord> PostalCodeStore::postalByZip(const QString &zip)
{
    // Ordering by rowid after ZIP keeps the rows of one code in insertion order.
    return postal(u"SELECT ZIP,ADD1,ADD2,ADD3,Yomi2,Yomi3 FROM ADRNO WHERE ZIP = ? ORDER BY ZIP, rowid"_s, {zip});
}

std::vector<PostalRecord> PostalCodeStore::postalSearch(const QString &text)
{
    // coalesce keeps one NULL column from making the whole concatenation NULL; the match operator
    // comes from the Database, and ESCAPE names backslash as the escape character for the pattern
    // containsPattern builds.
    return postal(u"SELECT ZIP,ADD1,ADD2,ADD3,Yomi2,Yomi3 FROM ADRNO "
                  "WHERE coalesce(ADD2, '') || coalesce(ADD3, '') || coalesce(Yomi2, '') || coalesce(Yomi3, '') "_s +
                      database.likeOperator() + u" ? ESCAPE '\\' ORDER BY ZIP, rowid"_s,
                  {containsPattern(text)});
}

DataResult PostalCodeStore::replacePostalData(const std::vector<PostalRecord> &rows)
{
    const QString what = u"郵便番号データの登録"_s;
    if (!database.ensureConnection())
        return DataResult::failure(database.notOpenMessage(what));
    QSqlQuery query(database.connection());
    // The delete and all inserts share one transaction, so a failure at any row rolls back to the
    // old table.
    if (!query.exec(database.beginWrite()))
        return DataResult::failure(DataFailure::message(what, query.lastError()));
    const auto rollback = [&](const QSqlError &error) {
        // The rollback runs on a fresh query so the failed query's error can still be reported.
        QSqlQuery(database.connection()).exec(u"ROLLBACK"_s);
        return DataResult::failure(DataFailure::message(what, error));
    };
    if (!query.exec(u"DELETE FROM ADRNO"_s))
        return rollback(query.lastError());
    if (!query.prepare(u"INSERT INTO ADRNO (ZIP,ADD1,ADD2,ADD3,Yomi2,Yomi3) VALUES (?,?,?,?,?,?)"_s))
        return rollback(query.lastError());
    for (const PostalRecord &row : rows) {
        query.bindValue(0, textOrEmpty(row.zip));
        query.bindValue(1, textOrEmpty(row.add1));
        query.bindValue(2, textOrEmpty(row.add2));
        query.bindValue(3, textOrEmpty(row.add3));
        query.bindValue(4, textOrEmpty(row.yomi2));
        query.bindValue(5, textOrEmpty(row.yomi3));
        if (!query.exec())
            return rollback(query.lastError());
    }
    // finish releases the prepared insert before COMMIT.
    query.finish();
    if (!query.exec(u"COMMIT"_s))
        return rollback(query.lastError());
    return DataResult::success(int(rows.size()));
}

int PostalCodeStore::countPostal()
{
    const QString count = database.singleCode(u"SELECT count(*) FROM ADRNO"_s, {});
    // -1 tells a failed count apart from an empty table.
    return database.lastError().isEmpty() ? count.toInt() : -1;
}

std::vector<PostalRecord> PostalCodeStore::postal(const QString &sql, const QVariantList &values)
{
    return database.rows<PostalRecord>(sql, values, [](const ResultRow &q) {
        return PostalRecord{q.text(0), q.text(1), q.text(2), q.text(3), q.text(4), q.text(5)};
    });
}
