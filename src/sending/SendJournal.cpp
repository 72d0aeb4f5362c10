// The send journal: the runs of the send page and the state of each recipient.
#include "SendJournal.h"

#include "HistoryStore.h"

#include "DataStatements.h"
#include "ProcessClaim.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

using namespace Qt::StringLiterals;
using namespace DataStatements;

namespace {

// The column order is the index order readRun reads, 0 to 11; adding or moving a column means
// changing both.
const QString runColumns = u"RunId,Started,Title,Subject,Body,CC,BCC,Attachments,Closed,Host,OSUser,ListUnsub"_s;
// Its order matches readEntry, and claimStatement reuses it for RETURNING, so one change covers
// both reads.
const QString entryColumns = u"RunId,Seq,SCODE,State,Reason"_s;

QString detailOf(const QSqlQuery &query)
{
    return engineText(query.lastError());
}

SendRunRecord readRun(const QSqlQuery &query)
{
    SendRunRecord run;
    run.id = query.value(0).toLongLong();
    run.started = query.value(1).toString();
    run.title = query.value(2).toString();
    run.subject = query.value(3).toString();
    run.body = query.value(4).toString();
    run.cc = query.value(5).toString();
    run.bcc = query.value(6).toString();
    const QString attachments = query.value(7).toString();
    // Attachments are stored joined by line feeds. The empty check keeps a run without attachments
    // at an empty list, not a list holding one empty string.
    if (!attachments.isEmpty())
        run.attachments = attachments.split(u'\n');
    run.closed = query.value(8).toInt() != 0;
    run.host = query.value(9).toString();
    run.user = query.value(10).toString();
    run.listUnsubscribe = query.value(11).toString();
    return run;
}

SendJournalEntry readEntry(const QSqlQuery &query)
{
    return {query.value(0).toLongLong(), query.value(1).toInt(), query.value(2).toString(), query.value(3).toString(),
            query.value(4).toString()};
}

QVariant noText()
{
    // A null value of string type, bound where the column has to become NULL, as when a reset row
    // loses its reason.
    return QVariant(QMetaType::fromType<QString>());
}

} // namespace

// An empty claimToken falls back to this process's token. Every claim, renewal and release is
// matched against token.
SendJournal::SendJournal(Database &database, const QString &claimToken)
    : database(database), token(claimToken.isEmpty() ? ProcessClaim::token() : claimToken)
{
}

QString SendJournal::elsewhereMessage()
{
    return u"この送信は、別のプログラム（別の画面や同じ名前のパソコン）が送信中です。"
           "同じ宛先に二重に送らないよう、ここでは送信しません。"
           "そちらの送信が終わってから、送信履歴で確認してください。"_s;
}

// The database's clock, the one all programs on a shared file or server read alike.
QString SendJournal::nowSeconds() const
{
    // Returns SQL text, not a number. It is spliced into each statement and evaluated there as
    // whole seconds since the epoch, in the file's or the server's spelling.
    return database.spelled(u"CAST(strftime('%s','now') AS INTEGER)"_s,
                            u"CAST(extract(epoch FROM clock_timestamp()) AS BIGINT)"_s);
}

bool SendJournal::claimGivenUp(const QString &holder, qint64 claimedAt, qint64 now) const
{
    // A claim counts as abandoned when it has no holder, when this program holds it, when it is
    // older than claimFreshSeconds, or when the holder's process is gone. Example: claimedAt 1000
    // and now 1000 + claimFreshSeconds + 1 give 1000 < 1001, so it is true even for a living
    // holder.
    return holder.isEmpty() || holder == token || claimedAt < now - claimFreshSeconds ||
           ProcessClaim::holderGone(holder);
}

SendJournal::RunClaim SendJournal::claimRunIn(QSqlQuery &query, qint64 runId, QString &detail)
{
    // On the server the row stays locked to the commit: a second program reads it after this one's claim.
    if (!execWith(query,
                  u"SELECT Closed, ClaimedBy, ClaimedAt, "_s + nowSeconds() + u" FROM SendRun WHERE RunId = ?"_s +
                      database.spelled(QString(), u" FOR UPDATE"_s),
                  {runId})) {
        detail = detailOf(query);
        return RunClaim::Failed;
    }
    // A run with no row is reported as Closed, so a removed run is treated like a finished one.
    if (!query.next())
        return RunClaim::Closed;
    const bool closed = query.value(0).toInt() != 0;
    const QString holder = query.value(1).toString();
    const qint64 claimedAt = query.value(2).toLongLong();
    // now is read in the same row, so a claim's age is measured on the database clock and not on
    // this machine's clock.
    const qint64 now = query.value(3).toLongLong();
    // Releases the result set before the same query object runs the UPDATE.
    query.finish();
    if (closed)
        return RunClaim::Closed;
    if (!claimGivenUp(holder, claimedAt, now))
        return RunClaim::Elsewhere;
    // Taking over stamps this token and the current database time, so other programs see a fresh
    // claim.
    if (!execWith(query, u"UPDATE SendRun SET ClaimedBy = ?, ClaimedAt = "_s + nowSeconds() + u" WHERE RunId = ?"_s,
                  {token, runId})) {
        detail = detailOf(query);
        return RunClaim::Failed;
    }
    return RunClaim::Claimed;
}

SendJournal::RunClaim SendJournal::inTransaction(qint64 runId, const std::function<bool(QSqlQuery &, QString &)> &then)
{
    // Cleared first, so a Closed or Elsewhere result leaves no error text; only Failed sets one.
    database.setLastError({});
    if (!database.ensureConnection()) {
        database.setLastError(database.notOpenReason());
        return RunClaim::Failed;
    }
    QSqlQuery query(database.connection());
    QString detail;
    RunClaim claim = RunClaim::Failed;
    // If the begin fails, claim stays Failed. The callback runs, and the commit happens, only
    // while the claim stands.
    if (query.exec(database.beginWrite())) {
        claim = claimRunIn(query, runId, detail);
        if (claim == RunClaim::Claimed && then && !then(query, detail))
            claim = RunClaim::Failed;
        query.finish();
        if (claim == RunClaim::Claimed && !query.exec(u"COMMIT"_s))
            claim = RunClaim::Failed;
    }
    if (claim != RunClaim::Claimed) {
        if (claim == RunClaim::Failed)
            database.setLastError(detail.isEmpty() ? detailOf(query) : detail);
        // Every result other than Claimed rolls back, Closed and Elsewhere included, and the
        // rollback releases any row lock the SELECT took. It runs on a fresh query object, so the
        // state of the failed one does not matter.
        QSqlQuery(database.connection()).exec(u"ROLLBACK"_s);
    }
    return claim;
}

SendJournal::RunClaim SendJournal::claimRun(qint64 runId)
{
    // Claims the run only, with no further work inside the transaction.
    return inTransaction(runId, {});
}

SendJournal::RunClaim SendJournal::resumeRun(qint64 runId, bool resendInDoubt)
{
    // Runs inside the run claim's transaction, so only the program now holding the run repairs its
    // rows.
    return inTransaction(runId, [&](QSqlQuery &query, QString &detail) {
        if (!execWith(query,
                      u"SELECT Seq, ClaimedBy, ClaimedAt, "_s + nowSeconds() +
                          u" FROM SendJournal WHERE RunId = ? AND State = ? ORDER BY Seq"_s +
                          // A row another program's open transaction is writing is its own: skipped,
                          // never waited for (that program may be waiting for this run's row).
                          database.spelled(QString(), u" FOR UPDATE SKIP LOCKED"_s),
                      {runId, QString::fromLatin1(SendJournalEntry::Sending)})) {
            detail = detailOf(query);
            return false;
        }
        QList<int> free;
        while (query.next()) {
            // Rows still held freshly by a living program stay in Sending for that program to
            // finish.
            if (claimGivenUp(query.value(1).toString(), query.value(2).toLongLong(), query.value(3).toLongLong()))
                free << query.value(0).toInt();
        }
        query.finish();
        // With resendInDoubt, abandoned Sending rows return to ToSend with no reason. Otherwise
        // they become Unknown with a reason, so they are never sent twice.
        const QString to = QString::fromLatin1(resendInDoubt ? SendJournalEntry::ToSend : SendJournalEntry::Unknown);
        const QVariant reason = resendInDoubt ? noText() : QVariant(u"送信したか不明なため送信しませんでした"_s);
        for (const int seq : std::as_const(free)) {
            if (!execWith(query,
                          u"UPDATE SendJournal SET State = ?, Reason = ?, ClaimedBy = NULL, ClaimedAt = NULL "
                          "WHERE RunId = ? AND Seq = ?"_s,
                          {to, reason, runId, seq})) {
                detail = detailOf(query);
                return false;
            }
        }
        // Not accepted (a temporary failure, or the run stopped before it), so sending again cannot send it
        // twice. Refused recipients stay refused: the same message would be refused again.
        if (!execWith(query, u"UPDATE SendJournal SET State = ?, Reason = NULL WHERE RunId = ? AND State = ?"_s,
                      {QString::fromLatin1(SendJournalEntry::ToSend), runId,
                       QString::fromLatin1(SendJournalEntry::Failed)})) {
            detail = detailOf(query);
            return false;
        }
        return true;
    });
}

DataResult SendJournal::releaseRun(qint64 runId)
{
    // Matches only while this token holds the run, so a run that another program has since taken
    // keeps its claim.
    return database.runWrite(
        u"UPDATE SendRun SET ClaimedBy = NULL, ClaimedAt = NULL WHERE RunId = ? AND ClaimedBy = ?"_s, {runId, token},
        u"送信記録の更新"_s);
}

// The claim of the next recipient. On the server a second sender skips a row the first one has
// locked instead of waiting for it and then finding it taken; on a file the write lock taken before
// makes the choice and the mark one step.
QString SendJournal::claimStatement() const
{
    // Binds State, ClaimedBy, RunId, RunId and the ToSend state, in that order. When no row is in
    // ToSend the subquery yields NULL, Seq = NULL matches nothing, and RETURNING gives no row.
    return u"UPDATE SendJournal SET State = ?, ClaimedBy = ?, ClaimedAt = "_s + nowSeconds() +
           u" WHERE RunId = ? AND Seq = (SELECT "_s +
           database.spelled(
               u"min(Seq) FROM SendJournal WHERE RunId = ? AND State = ?"_s,
               u"Seq FROM SendJournal WHERE RunId = ? AND State = ? ORDER BY Seq LIMIT 1 FOR UPDATE SKIP LOCKED"_s) +
           u") RETURNING "_s + entryColumns;
}

bool SendJournal::claimWith(qint64 runId, std::optional<SendJournalEntry> &claimed, QString &detail)
{
    // Reset first, so a call that finds no recipient leaves claimed empty. The caller must already
    // have begun a write transaction.
    claimed.reset();
    // Each recipient taken renews this program's hold on the run.
    return database.execPrepared(claimStatement(),
                                 {QString::fromLatin1(SendJournalEntry::Sending), token, runId, runId,
                                  QString::fromLatin1(SendJournalEntry::ToSend)},
                                 detail,
                                 [&claimed](QSqlQuery &query) {
                                     // No returned row means the run has nothing left in ToSend;
                                     // that still counts as success.
                                     if (query.next())
                                         claimed = readEntry(query);
                                 }) &&
           database.execPrepared(u"UPDATE SendRun SET ClaimedAt = "_s + nowSeconds() +
                                     u" WHERE RunId = ? AND ClaimedBy = ?"_s,
                                 {runId, token}, detail);
}

DataResult SendJournal::storeSendRun(SendRunRecord &run,
                                     const std::function<std::optional<int>(QSqlQuery &, qint64)> &addRecipients)
{
    const QString what = u"送信記録の作成"_s;
    // Checked before any statement, so the failure text names the closed database instead of a
    // driver error.
    if (!database.isOpen())
        return DataResult::failure(u"%1に失敗しました：データベースが開かれていません"_s.arg(what));
    QSqlQuery query(database.connection());
    if (!query.exec(database.beginWrite()))
        return DataResult::failure(u"%1に失敗しました：%2"_s.arg(what, detailOf(query)));
    // Reads the query's error before rolling back, because the rollback runs on another query
    // object.
    const auto rollback = [&] {
        const QString detail = detailOf(query);
        QSqlQuery(database.connection()).exec(u"ROLLBACK"_s);
        return DataResult::failure(u"%1に失敗しました：%2"_s.arg(what, detail));
    };
    if (!execWith(query,
                  u"INSERT INTO SendRun (Started,Title,Subject,Body,CC,BCC,Attachments,Closed,Host,OSUser,ListUnsub) "
                  "VALUES (?,?,?,?,?,?,?,0,?,?,?)"_s +
                      database.spelled(QString(), u" RETURNING RunId"_s),
                  {textOrEmpty(run.started), textOrEmpty(run.title), textOrEmpty(run.subject), textOrEmpty(run.body),
                   textOrEmpty(run.cc), textOrEmpty(run.bcc), textOrEmpty(run.attachments.join(u'\n')),
                   textOrEmpty(run.host), textOrEmpty(run.user), textOrEmpty(run.listUnsubscribe)}))
        return rollback();
    // The server names the new run's number in the answer; its driver has no last insert id.
    const qint64 id =
        database.onServer() ? (query.next() ? query.value(0).toLongLong() : 0) : query.lastInsertId().toLongLong();
    // A missing or non-positive id aborts the whole insert, run row included.
    if (id <= 0)
        return rollback();
    // The callback inserts the recipients through the same query, inside this transaction. It
    // returns their count, or nullopt to roll everything back.
    const std::optional<int> recipients = addRecipients(query, id);
    if (!recipients)
        return rollback();
    // Left-out recipients are marked Skipped before the commit, so the run never exists with them
    // still in ToSend.
    if (!run.leaveOut.isEmpty()) {
        QString detail;
        if (!skipWith(id, run.leaveOut, detail)) {
            QSqlQuery(database.connection()).exec(u"ROLLBACK"_s);
            return DataResult::failure(u"%1に失敗しました：%2"_s.arg(what, detail));
        }
    }
    query.finish();
    if (!query.exec(u"COMMIT"_s))
        return rollback();
    // run is updated only after a successful commit; on any failure it keeps its old id and closed
    // flag.
    run.id = id;
    run.closed = false;
    return DataResult::success(*recipients);
}

DataResult SendJournal::createSendRun(SendRunRecord &run, const QStringList &codes)
{
    // Seq follows the order of codes, starting at 1, and a duplicated code gets two rows. An empty
    // list still creates the run, with 0 recipients.
    return storeSendRun(run, [&codes](QSqlQuery &query, qint64 id) -> std::optional<int> {
        // Prepared once and rebound for each code.
        if (!query.prepare(u"INSERT INTO SendJournal (RunId,Seq,SCODE,State) VALUES (?,?,?,?)"_s))
            return std::nullopt;
        for (int seq = 0; seq < codes.size(); ++seq) {
            query.bindValue(0, id);
            query.bindValue(1, seq + 1);
            query.bindValue(2, textOrEmpty(codes.at(seq)));
            query.bindValue(3, QString::fromLatin1(SendJournalEntry::ToSend));
            if (!query.exec())
                return std::nullopt;
        }
        return int(codes.size());
    });
}

std::optional<SendRunRecord> SendJournal::sendRun(qint64 id)
{
    QSqlQuery query(database.connection());
    database.setLastError({});
    if (!execWith(query, u"SELECT "_s + runColumns + u" FROM SendRun WHERE RunId = ?"_s, {id})) {
        database.setLastError(detailOf(query));
        return std::nullopt;
    }
    // A missing run returns nullopt with lastError left empty; that is how a caller tells it from
    // a failed read.
    if (!query.next())
        return std::nullopt;
    return readRun(query);
}

std::optional<SendRunRecord> SendJournal::unfinishedSendRun(const QString &host, const QString &user)
{
    QSqlQuery query(database.connection());
    database.setLastError({});
    // Picks the newest open run of this host whose user matches or was never recorded. Empty host
    // or user values are bound through textOrEmpty.
    if (!execWith(query,
                  u"SELECT "_s + runColumns +
                      u" FROM SendRun WHERE Closed = 0 AND Host = ? AND (OSUser = ? OR OSUser IS NULL) "
                      "ORDER BY RunId DESC LIMIT 1"_s,
                  {textOrEmpty(host), textOrEmpty(user)})) {
        database.setLastError(detailOf(query));
        return std::nullopt;
    }
    if (!query.next())
        return std::nullopt;
    return readRun(query);
}

DataResult SendJournal::closeSendRun(qint64 id)
{
    return database.runWrite(u"UPDATE SendRun SET Closed = 1 WHERE RunId = ?"_s, {id}, u"送信記録の更新"_s);
}

std::optional<SendJournalEntry> SendJournal::nextRecipientToSend(qint64 runId)
{
    QSqlQuery query(database.connection());
    database.setLastError({});
    // Only looks; unlike claimNextRecipient it marks nothing, so two programs can both see the
    // same row.
    if (!execWith(query,
                  u"SELECT "_s + entryColumns +
                      u" FROM SendJournal WHERE RunId = ? AND State = ? ORDER BY Seq LIMIT 1"_s,
                  {runId, QString::fromLatin1(SendJournalEntry::ToSend)})) {
        database.setLastError(detailOf(query));
        return std::nullopt;
    }
    if (!query.next())
        return std::nullopt;
    return readEntry(query);
}

std::optional<SendJournalEntry> SendJournal::claimNextRecipient(qint64 runId)
{
    database.setLastError({});
    if (!database.isOpen()) {
        database.setLastError(u"データベースが開かれていません"_s);
        return std::nullopt;
    }
    QSqlQuery query(database.connection());
    std::optional<SendJournalEntry> claimed;
    QString detail;
    // Short-circuits, so a failed begin or claim skips the commit. On success claimed may still be
    // empty when nothing is left in ToSend.
    const bool ok = query.exec(database.beginWrite()) && claimWith(runId, claimed, detail) && query.exec(u"COMMIT"_s);
    if (!ok) {
        // Prefers the claim's own error text; the query's error only covers the begin or the
        // commit.
        database.setLastError(detail.isEmpty() ? detailOf(query) : detail);
        QSqlQuery(database.connection()).exec(u"ROLLBACK"_s);
        return std::nullopt;
    }
    return claimed;
}

std::vector<SendJournalEntry> SendJournal::recipientsInState(qint64 runId, const QString &state)
{
    std::vector<SendJournalEntry> entries;
    QSqlQuery query(database.connection());
    // Forward only, because the rows are read once, in order.
    query.setForwardOnly(true);
    database.setLastError({});
    if (!execWith(query,
                  u"SELECT "_s + entryColumns + u" FROM SendJournal WHERE RunId = ? AND State = ? ORDER BY Seq"_s,
                  {runId, state})) {
        database.setLastError(detailOf(query));
        return entries;
    }
    while (query.next())
        entries.push_back(readEntry(query));
    return entries;
}

int SendJournal::countRecipientsInState(qint64 runId, const QString &state)
{
    QSqlQuery query(database.connection());
    database.setLastError({});
    if (!execWith(query, u"SELECT count(*) FROM SendJournal WHERE RunId = ? AND State = ?"_s, {runId, state}) ||
        !query.next()) {
        database.setLastError(detailOf(query));
        // -1 marks a failed count, so it cannot be mistaken for zero.
        return -1;
    }
    return query.value(0).toInt();
}

int SendJournal::countRecipientsWithReason(qint64 runId, const QString &state, const QString &reason)
{
    QSqlQuery query(database.connection());
    database.setLastError({});
    if (!execWith(query, u"SELECT count(*) FROM SendJournal WHERE RunId = ? AND State = ? AND Reason = ?"_s,
                  {runId, state, reason}) ||
        !query.next()) {
        database.setLastError(detailOf(query));
        return -1;
    }
    return query.value(0).toInt();
}

int SendJournal::countRefusedNowUndeliverable(qint64 runId)
{
    QSqlQuery query(database.connection());
    database.setLastError({});
    // Counts refused rows whose contact the address book now marks undeliverable, using the
    // address book's condition on SendJournal.SCODE.
    if (!execWith(query,
                  u"SELECT count(*) FROM SendJournal WHERE RunId = ? AND State = ? AND "_s +
                      AddressBookStore::isUndeliverable(u"SendJournal.SCODE"_s),
                  {runId, QString::fromLatin1(SendJournalEntry::Refused)}) ||
        !query.next()) {
        database.setLastError(detailOf(query));
        return -1;
    }
    return query.value(0).toInt();
}

DataResult SendJournal::setRecipientState(qint64 runId, int seq, const QString &state, const QString &reason)
{
    // An empty reason is stored as NULL, not as an empty string.
    return database.runWrite(
        u"UPDATE SendJournal SET State = ?, Reason = ? WHERE RunId = ? AND Seq = ?"_s,
        {state, reason.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(reason), runId, seq},
        u"送信記録の更新"_s);
}

DataResult SendJournal::moveRecipients(qint64 runId, const QString &from, const QString &to, const QString &reason)
{
    // Moves every row of the run that is in state from at once, with the same reason rule as
    // setRecipientState.
    return database.runWrite(
        u"UPDATE SendJournal SET State = ?, Reason = ? WHERE RunId = ? AND State = ?"_s,
        {to, reason.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(reason), runId, from},
        u"送信記録の更新"_s);
}

DataResult SendJournal::recordSent(qint64 runId, int seq, const HistoryRecord &record,
                                   std::optional<SendJournalEntry> *claimed)
{
    // Emptied at the start, so a failure before the claim never leaves an old entry in it.
    if (claimed)
        claimed->reset();
    const QString what = u"送信履歴の保存"_s;
    if (!database.isOpen())
        return DataResult::failure(u"%1に失敗しました：データベースが開かれていません"_s.arg(what));
    QSqlQuery query(database.connection());
    if (!query.exec(database.beginWrite()))
        return DataResult::failure(u"%1に失敗しました：%2"_s.arg(what, detailOf(query)));
    // One statement each, prepared once for the whole run.
    QString detail;
    // The history row, the Sent mark, the optional claim of the next recipient and the commit all
    // succeed or fail together. A recipient is never marked sent without its history entry, nor
    // the reverse.
    const bool ok =
        database.execPrepared(HistoryStore::insertStatement(), HistoryStore::insertValues(record), detail) &&
        database.execPrepared(u"UPDATE SendJournal SET State = ?, Reason = NULL WHERE RunId = ? AND Seq = ?"_s,
                              {QString::fromLatin1(SendJournalEntry::Sent), runId, seq}, detail) &&
        (!claimed || claimWith(runId, *claimed, detail)) && query.exec(u"COMMIT"_s);
    if (!ok) {
        // The claim is dropped as well, since its row went back to ToSend with the rollback.
        if (claimed)
            claimed->reset();
        if (detail.isEmpty())
            detail = detailOf(query);
        QSqlQuery(database.connection()).exec(u"ROLLBACK"_s);
        return DataResult::failure(u"%1に失敗しました：%2"_s.arg(what, detail));
    }
    return DataResult::success(1);
}

DataResult SendJournal::createSendRunOf(SendRunRecord &run, const ContactListing &listing)
{
    QVariantList values;
    // listingCodes returns the SQL that selects the listing's codes and fills values with its
    // parameters. An empty text is how it reports a team number out of range.
    const QString codes = AddressBookStore::listingCodes(listing, values);
    if (codes.isEmpty())
        return DataResult::failure(u"送信記録の作成に失敗しました：チーム番号 %1 は範囲外です"_s.arg(listing.team));
    return storeSendRun(run, [&](QSqlQuery &query, qint64 id) -> std::optional<int> {
        // Seq numbers the recipients in code order from 1, as a run stored code by code does.
        QVariantList journalValues{id, QString::fromLatin1(SendJournalEntry::ToSend)};
        // The placeholders are the id, then the state, then the listing's own, in the order they
        // appear in the statement.
        journalValues += values;
        if (!execWith(query,
                      u"INSERT INTO SendJournal (RunId,Seq,SCODE,State) SELECT ?, row_number() OVER (ORDER BY Tcode), "
                      "Tcode, ? FROM ("_s +
                          codes + u") listed ORDER BY Tcode"_s,
                      journalValues))
            return std::nullopt;
        // The count is the number of rows this insert affected.
        return query.numRowsAffected();
    });
}

namespace {

// The body after its first line (the salutation each copy has its own), from a text whose lines end
// in a line feed; empty for a text of one line.
QString afterFirstLine(const QString &column, const Database &database)
{
    // Example: a body "Dear\nA\nB" has its line feed at position 5 (1-based), so substr starts at
    // 6 and gives "A\nB".
    return database
        .spelled(u"CASE WHEN instr(%1, char(10)) > 0 THEN substr(%1, instr(%1, char(10)) + 1) ELSE '' END"_s,
                 u"CASE WHEN strpos(%1, chr(10)) > 0 THEN substr(%1, strpos(%1, chr(10)) + 1) ELSE '' END"_s)
        .arg(column);
}

} // namespace

// Maps each contact code to the latest start time among other runs that are still open or started
// at or after since, where that contact is Sent, Sending or Unknown. A run matches by title when
// title is not empty, or by subject plus the body after its first line; an empty title matches by
// content only.
std::optional<std::map<QString, QString>> SendJournal::copiesInRuns(const QString &title, const QString &subject,
                                                                    const QString &bodyAfterFirstLine,
                                                                    const QString &since, qint64 exceptRun)
{
    database.setLastError({});
    QSqlQuery query(database.connection());
    query.setForwardOnly(true);
    // The runs are few (one a send); their recipients are read by the journal's key.
    if (!execWith(query,
                  u"SELECT j.SCODE, max(r.Started) FROM SendRun r JOIN SendJournal j ON j.RunId = r.RunId "
                  "WHERE r.RunId <> ? AND (r.Closed = 0 OR r.Started >= ?) AND j.State IN (?, ?, ?) "
                  "AND ((? <> '' AND r.Title = ?) OR (r.Subject = ? AND "_s +
                      afterFirstLine(u"r.Body"_s, database) + u" = ?)) GROUP BY j.SCODE"_s,
                  {exceptRun, textOrEmpty(since), QString::fromLatin1(SendJournalEntry::Sent),
                   QString::fromLatin1(SendJournalEntry::Sending), QString::fromLatin1(SendJournalEntry::Unknown),
                   textOrEmpty(title), textOrEmpty(title), textOrEmpty(subject), textOrEmpty(bodyAfterFirstLine)})) {
        database.setLastError(detailOf(query));
        return std::nullopt;
    }
    std::map<QString, QString> copies;
    // GROUP BY gives each code once, so the map never overwrites a code.
    while (query.next())
        copies[query.value(0).toString()] = query.value(1).toString();
    return copies;
}

// Only ToSend and Failed rows can be skipped. Codes in reasons that are not in the run, or that
// are already past those states, are passed over. Runs in the caller's transaction and returns the
// number of rows it skipped.
std::optional<int> SendJournal::skipWith(qint64 runId, const QHash<QString, QString> &reasons, QString &detail)
{
    // Read by the run's key, written by the recipient's key: no search of the run for each code.
    std::vector<std::pair<int, QString>> chosen;
    if (!database.execPrepared(
            u"SELECT Seq, SCODE FROM SendJournal WHERE RunId = ? AND State IN (?, ?)"_s,
            {runId, QString::fromLatin1(SendJournalEntry::ToSend), QString::fromLatin1(SendJournalEntry::Failed)},
            detail, [&](QSqlQuery &query) {
                while (query.next()) {
                    const auto reason = reasons.constFind(query.value(1).toString());
                    if (reason != reasons.constEnd())
                        chosen.emplace_back(query.value(0).toInt(), *reason);
                }
            }))
        return std::nullopt;
    // Each chosen row gets the reason given for its own code.
    for (const auto &[seq, reason] : chosen) {
        if (!database.execPrepared(u"UPDATE SendJournal SET State = ?, Reason = ? WHERE RunId = ? AND Seq = ?"_s,
                                   {QString::fromLatin1(SendJournalEntry::Skipped), reason, runId, seq}, detail))
            return std::nullopt;
    }
    return int(chosen.size());
}

DataResult SendJournal::skipRecipients(qint64 runId, const QHash<QString, QString> &reasons)
{
    const QString what = u"送信記録の更新"_s;
    if (!database.isOpen())
        return DataResult::failure(u"%1に失敗しました：データベースが開かれていません"_s.arg(what));
    // Nothing to skip succeeds with 0 without opening a transaction.
    if (reasons.isEmpty())
        return DataResult::success(0);
    QSqlQuery query(database.connection());
    if (!query.exec(database.beginWrite()))
        return DataResult::failure(u"%1に失敗しました：%2"_s.arg(what, detailOf(query)));
    QString detail;
    const std::optional<int> skipped = skipWith(runId, reasons, detail);
    // A failed skip or commit rolls back every row already marked, so a partial skip never
    // remains.
    if (!skipped || !query.exec(u"COMMIT"_s)) {
        if (detail.isEmpty())
            detail = detailOf(query);
        QSqlQuery(database.connection()).exec(u"ROLLBACK"_s);
        return DataResult::failure(u"%1に失敗しました：%2"_s.arg(what, detail));
    }
    return DataResult::success(*skipped);
}
