/*
 * Fills the history list model in one of two ways: with a fixed list of ids for a day or month, or
 * with a pager that the model calls to fetch pages newest first, for all records or a keyword.
 * Errors are read from the database's lastError, and a success carries the number of ids the model
 * then holds. A HistoryStore is made fresh over the same database for each query.
 */
#include "HistoryBrowser.h"

#include "HistoryListModel.h"

using namespace Qt::StringLiterals;

HistoryBrowser::HistoryBrowser(Database *data, QObject *modelParent)
    : m_data(data), m_model(new HistoryListModel(data, modelParent))
{
}

// An invalid date gives an empty key. A day gives eight digits and a month six, both prefixes of
// Daytime.
QString HistoryBrowser::periodKey(const QDate &date, Period period)
{
    if (!date.isValid())
        return {};
    return date.toString(period == Period::Day ? u"yyyyMMdd"_s : u"yyyyMM"_s);
}

DataResult HistoryBrowser::show(std::vector<qint64> ids)
{
    // The ids argument was read before this call, so its error is already in lastError: on failure
    // the model keeps its old list.
    const QString error = m_data->lastError();
    if (!error.isEmpty())
        return DataResult::failure(u"送信履歴を読めません：%1"_s.arg(error));
    m_model->setIds(std::move(ids));
    return DataResult::success(int(m_model->ids().size()));
}

DataResult HistoryBrowser::showPages(HistoryListModel::Pager pager)
{
    m_model->showPages(std::move(pager));
    // The error is checked only after the model has pulled its pages, so on failure the model
    // already holds whatever the pager returned.
    const QString error = m_data->lastError();
    if (!error.isEmpty())
        return DataResult::failure(u"送信履歴を読めません：%1"_s.arg(error));
    return DataResult::success(int(m_model->ids().size()));
}

DataResult HistoryBrowser::showAll()
{
    // The pager captures the database pointer rather than this, and builds a HistoryStore for each
    // page.
    return showPages([data = m_data](const std::optional<HistoryPosition> &after, int limit) {
        return HistoryStore(*data).historyPageNewestFirst(after, limit);
    });
}

DataResult HistoryBrowser::showPeriod(const QDate &date, Period period)
{
    return show(history().historyIdsOfPeriod(periodKey(date, period)));
}

DataResult HistoryBrowser::searchKeyword(const QString &keyword)
{
    return showPages([data = m_data, keyword](const std::optional<HistoryPosition> &after, int limit) {
        return HistoryStore(*data).historyPageWithBody(keyword, after, limit);
    });
}

// An invalid date fails before anything is deleted. After a deletion, a failure to list again is
// returned instead of the deletion's own result.
DataResult HistoryBrowser::deletePeriod(const QDate &date, Period period)
{
    const QString key = periodKey(date, period);
    if (key.isEmpty())
        return DataResult::failure(u"送信履歴の削除に失敗しました：日付が正しくありません"_s);
    DataResult deleted = history().deleteHistoryPeriod(key);
    if (!deleted)
        return deleted;
    if (DataResult listed = showAll(); !listed)
        return listed;
    return deleted;
}

QString HistoryBrowser::deleteQuestion(const QDate &date, Period period) const
{
    const QString when = period == Period::Day
                             ? u"%1年%2月%3日"_s.arg(date.year()).arg(date.month()).arg(date.day())
                             : u"%1年%2月"_s.arg(date.year()).arg(date.month());
    // The count comes from the same id query showPeriod uses, so it matches what deletePeriod
    // removes only if no records change in between.
    const size_t count = history().historyIdsOfPeriod(periodKey(date, period)).size();
    return u"%1の送信履歴（%2件）を削除します宜しいですか？"_s.arg(when).arg(count);
}

QString HistoryBrowser::bodyAt(int row) const
{
    const qint64 id = m_model->idAt(row);
    // An id of 0 is taken as no record in that row and gives an empty body.
    return id ? history().historyBody(id) : QString();
}
