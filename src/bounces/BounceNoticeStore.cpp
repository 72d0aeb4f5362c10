/*
 * Keeps track of which bounce notices earlier checks recorded, and writes the marks of a check.
 * recordedOf looks up given notice ids in the BounceNotice table in chunks, and returns nothing
 * when any lookup fails. recordMarks writes the contact marks and the notice rows in one
 * transaction. On any failed statement it rolls back, so either all are written or none.
 */
#include "BounceNoticeStore.h"

#include "AddressBookStore.h"
#include "DataFailure.h"
#include "DataStatements.h"

#include <QSqlQuery>

using namespace Qt::StringLiterals;
using namespace DataStatements;

std::optional<QSet<QString>> BounceNoticeStore::recordedOf(const QStringList &noticeIds)
{
    QSet<QString> recorded;
    // Cleared so that the check after each chunk reflects only this call's queries.
    database.setLastError({});
    // A few hundred at a time keeps every statement well under the engines' limits of bound values.
    constexpr qsizetype perStatement = 500;
    // 1200 ids run as three statements of 500, 500 and 200. An empty list runs no query and yields
    // an empty set.
    for (qsizetype first = 0; first < noticeIds.size(); first += perStatement) {
        const QStringList some = noticeIds.mid(first, perStatement);
        QStringList marks;
        QVariantList values;
        for (const QString &id : some) {
            marks << u"?"_s;
            values << id;
        }
        const std::vector<QString> found = database.rows<QString>(
            u"SELECT NoticeId FROM BounceNotice WHERE NoticeId IN ("_s + marks.join(u',') + u")"_s, values,
            [](const ResultRow &row) { return row.text(0); });
        // A failure in any chunk drops the ids already found and reports no result.
        if (!database.lastError().isEmpty())
            return std::nullopt;
        for (const QString &id : found)
            recorded.insert(id);
    }
    return recorded;
}

DataResult BounceNoticeStore::recordMarks(const std::vector<Mark> &marks, const std::vector<Notice> &notices,
                                          const QDate &date, const QDateTime &recordedAt)
{
    const QString what = u"不達の記録"_s;
    if (!database.ensureConnection())
        return DataResult::failure(database.notOpenMessage(what));
    QSqlQuery query(database.connection());
    if (!query.exec(database.beginWrite()))
        return DataResult::failure(DataFailure::message(what, query.lastError()));
    // The error is taken from the failing query before ROLLBACK runs on a separate query object.
    const auto rollback = [&] {
        const QSqlError error = query.lastError();
        QSqlQuery(database.connection()).exec(u"ROLLBACK"_s);
        return DataResult::failure(DataFailure::message(what, error));
    };
    int marked = 0;
    for (const Mark &mark : marks) {
        if (!execWith(
                query, AddressBookStore::markUndeliverableWhileMailStatement(),
                AddressBookStore::markUndeliverableWhileMailValues(mark.contactCode, mark.mail, mark.reply, date)))
            return rollback();
        // A negative count is treated as 0, so marked counts only rows that changed. markPermanent
        // counts each mark that touched no row as changed.
        marked += std::max(0, query.numRowsAffected());
    }
    const QString when = recordedAt.toString(Qt::ISODate);
    for (const Notice &notice : notices) {
        if (!execWith(query,
                      u"INSERT INTO BounceNotice (NoticeId, Recorded, MsgId) VALUES (?, ?, ?) "
                      "ON CONFLICT (NoticeId) DO NOTHING"_s,
                      {notice.noticeId, when, textOrNull(notice.originalMessageId)}))
            return rollback();
    }
    // A failed COMMIT also rolls back and reports the error.
    if (!query.exec(u"COMMIT"_s))
        return rollback();
    return DataResult::success(marked);
}
