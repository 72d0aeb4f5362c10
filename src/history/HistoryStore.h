#pragma once

#include "Database.h"

#include <map>
#include <optional>
#include <vector>

// The send history (SORIREKI) on either engine: the record of each copy sent, the history page's lists
// read page by page, the keyword search of the bodies and the delete of a day or a month.
class HistoryStore
{
public:
    explicit HistoryStore(Database &database) : database(database) {}

    QString lastError() const { return database.lastError(); }

    // --- records, newest first
    DataResult insertHistory(const HistoryRecord &record);
    std::vector<HistoryRecord> historyNewestFirst();
    std::vector<HistoryRecord> historyMonth(const QString &yyyymm);
    std::vector<HistoryRecord> historyDay(const QString &yyyymmdd);
    DataResult deleteHistoryMonth(const QString &yyyymm);
    DataResult deleteHistoryDay(const QString &yyyymmdd);
    // The newest record of the copy sent with this Message-ID (angle brackets optional), for returned
    // mail that names no address of the book; nullopt when none (or lastError()).
    std::optional<HistoryRecord> historyByMessageId(const QString &messageId);
    // The copies of one message sent since a time (a prefix of Daytime: "yyyymmdd" or "yyyymmddhhnn"):
    // the subject, and the body after its first line (the salutation each copy has its own), as MEMO
    // keeps it (each line ended by CR LF; empty for a body of one line). Contact code → the Daytime of
    // the latest copy; nullopt on failure (lastError()). Found by subject and day, not by reading the
    // history.
    std::optional<std::map<QString, QString>> latestCopies(const QString &subject, const QString &bodyAfterFirstLine,
                                                           const QString &since);

    // --- the history page: lists by row id, so that a long history opens at once
    // Row ids newest first (Daytime, then entry order): all records, those whose Daytime starts with
    // prefix ("yyyymm" or "yyyymmdd"), or those whose body contains text (byte for byte: exact and
    // case-sensitive, no wildcards; none for an empty text). Only reads: a search on one PC never
    // changes what another PC's list shows.
    std::vector<qint64> historyIdsNewestFirst();
    std::vector<qint64> historyIdsOfPeriod(const QString &prefix);
    std::vector<qint64> historyIdsWithBody(const QString &text);
    // At most limit rows of the list of every record (the order of historyIdsNewestFirst), from the top
    // or after the row at after. Page by page a long history opens at once on the server too, and a row
    // another PC adds or deletes meanwhile never makes a row show twice or go missing.
    std::vector<HistoryPosition> historyPageNewestFirst(const std::optional<HistoryPosition> &after, int limit);
    // The same for the records whose body contains text (as historyIdsWithBody; none for an empty text).
    std::vector<HistoryPosition> historyPageWithBody(const QString &text, const std::optional<HistoryPosition> &after,
                                                     int limit);
    // The list fields of these rows (id, Daytime, SOday, SOtime, SCODE, SOCom, SOTAN, SONAI; no body),
    // in the order of ids; ids no longer present are left out.
    std::vector<HistoryRecord> historyListRows(const std::vector<qint64> &ids);
    // MEMO of one row; empty when the row has none or is gone.
    QString historyBody(qint64 id);
    // Deletes every record whose Daytime starts with prefix in one transaction; all or nothing.
    DataResult deleteHistoryPeriod(const QString &prefix);

    // --- for statements of other areas that write a record in their own transaction
    static QString insertStatement();
    static QVariantList insertValues(const HistoryRecord &record);
    // The statement that empties SORIREKI, for a reset that empties several areas in one transaction.
    static QString deleteAllStatement();

private:
    // A page of the history list narrowed by condition (SQL with ? for conditionValues; empty for every record).
    std::vector<HistoryPosition> historyPage(const QString &condition, const QVariantList &conditionValues,
                                             const std::optional<HistoryPosition> &after, int limit);
    std::vector<HistoryRecord> history(const QString &sql, const QVariantList &values);

    Database &database;
};
