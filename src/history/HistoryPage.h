#pragma once

#include "AppContext.h"
#include "HistoryBrowser.h"
#include "Page.h"

#include <memory>

class HistoryListModel;
class QDateEdit;
class QLineEdit;
class QModelIndex;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTableView;

// The page "送信履歴": the records of every send newest first, narrowed to a day, a month or the
// bodies containing a keyword; the body of a chosen record; the delete of a day or a month.
class HistoryPage : public Page
{
    Q_OBJECT
public:
    explicit HistoryPage(const AppContext &context, QWidget *parent = nullptr);
    ~HistoryPage() override;

    // Every record newest first; "月" checked (set up with today's month when it was not).
    void enter() override;

    HistoryListModel *historyList() const;
    HistoryBrowser &browser() { return *m_browser; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void chooseDay();
    void chooseMonth();
    void searchByDate();
    void deleteByDate();
    void searchKeyword();
    void clearFilter();
    void showBody(const QModelIndex &index);
    HistoryBrowser::Period period() const;
    bool report(const DataResult &result);

    AppContext m_context;
    std::unique_ptr<HistoryBrowser> m_browser;
    QTableView *m_grid = nullptr;
    QPlainTextEdit *m_body = nullptr;
    QRadioButton *m_dayChoice = nullptr;
    QRadioButton *m_monthChoice = nullptr;
    QDateEdit *m_date = nullptr;
    QWidget *m_calendarPopup = nullptr;
    QPushButton *m_searchButton = nullptr;
    QPushButton *m_deleteButton = nullptr;
    QLineEdit *m_keyword = nullptr;
    QPushButton *m_clearButton = nullptr;
};
