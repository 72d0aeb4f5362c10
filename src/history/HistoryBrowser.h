#pragma once

#include "HistoryListModel.h"
#include "HistoryStore.h"

#include <QDate>
#include <QString>

class QObject;

// The work of the history page without its widgets: which records the list shows (all, one day,
// one month, or the bodies containing a keyword), the body of a row, and the delete of a day or
// a month.
class HistoryBrowser
{
public:
    enum class Period
    {
        Day,
        Month,
    };

    HistoryBrowser(Database *data, QObject *modelParent);

    HistoryListModel *model() const { return m_model; }

    // Every record, newest first (also "フイルター解除").
    DataResult showAll();
    // The records of the day or the month of date.
    DataResult showPeriod(const QDate &date, Period period);
    // The records whose body contains keyword; nothing is written.
    DataResult searchKeyword(const QString &keyword);
    // Deletes every record of the day or the month of date in one transaction and, when that
    // worked, lists every record again. A failure deletes nothing and leaves the list as it was.
    DataResult deletePeriod(const QDate &date, Period period);
    // The question before deletePeriod: which day or month, and how many records go.
    QString deleteQuestion(const QDate &date, Period period) const;
    // MEMO of the record in that row of the list.
    QString bodyAt(int row) const;

    // "yyyymmdd" or "yyyymm": the start of the Daytime of the records of that day or month.
    static QString periodKey(const QDate &date, Period period);

private:
    DataResult show(std::vector<qint64> ids);
    DataResult showPages(HistoryListModel::Pager pager);

    HistoryStore history() const { return HistoryStore(*m_data); }

    Database *m_data = nullptr;
    HistoryListModel *m_model = nullptr;
};
