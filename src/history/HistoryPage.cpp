/*
 * Builds the send-history page. Its controls are a day/month choice with a date edit, search and
 * delete buttons, a keyword box, a filter-clear button, a grid showing the HistoryBrowser's model,
 * a body pane and a bounce-check button. Each user action runs through dialogs->guard and calls
 * one HistoryBrowser operation, whose DataResult goes to report, which shows an error box on
 * failure. The keyword search has no button: it runs when the keyword box loses focus, caught by
 * the event filter. Any change of the date choice, whether a radio click, a key in the date edit
 * or the calendar popup closing, empties the keyword box.
 */
#include "HistoryPage.h"

#include "BounceCheckDialog.h"
#include "Clock.h"
#include "Dialogs.h"
#include "HistoryListModel.h"

#include <algorithm>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QEvent>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The page's small buttons act without taking the focus from the keyword box, as the original's
// speed buttons do; Tab still reaches them.
QPushButton *smallButton(const QString &objectName, const QString &text, const QString &hint)
{
    auto *button = new QPushButton(text);
    button->setObjectName(objectName);
    button->setToolTip(hint);
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

} // namespace

HistoryPage::HistoryPage(const AppContext &context, QWidget *parent)
    : Page(parent), m_context(context), m_browser(std::make_unique<HistoryBrowser>(context.data, this))
{
    setObjectName(u"AdvOfficePage3"_s);

    m_dayChoice = new QRadioButton(u"日"_s);
    m_dayChoice->setObjectName(u"RadioButton8"_s);
    m_monthChoice = new QRadioButton(u"月"_s);
    m_monthChoice->setObjectName(u"RadioButton9"_s);
    // These connect to clicked, not toggled, so only a user's click resets the box and the date.
    // enter() checks the month radio in code, so it calls chooseMonth itself.
    connect(m_dayChoice, &QRadioButton::clicked, this, [this] { chooseDay(); });
    connect(m_monthChoice, &QRadioButton::clicked, this, [this] { chooseMonth(); });

    m_date = new QDateEdit;
    m_date->setObjectName(u"plDateEdit1"_s);
    m_date->setCalendarPopup(true);
    m_date->setDisplayFormat(u"yyyy/MM/dd"_s);
    m_date->setDate(Clock::now().date());
    auto *dateLabel = new QLabel(u"日付"_s);
    dateLabel->setBuddy(m_date);
    m_date->setAccessibleName(u"日付"_s);
    // A key typed in the date edit clears the keyword box.
    m_date->installEventFilter(this);
    // Closing a calendar pick hides the popup's own top-level window, so the filter watches that
    // window for Hide.
    m_calendarPopup = m_date->calendarWidget()->window();
    m_calendarPopup->installEventFilter(this);

    m_searchButton = smallButton(u"ShineSpeedButton9"_s, u"検索"_s, u"検索"_s);
    m_deleteButton = smallButton(u"ShineSpeedButton10"_s, u"削除"_s, u"削除"_s);
    connect(m_searchButton, &QPushButton::clicked, this,
            [this] { m_context.dialogs->guard([this] { searchByDate(); }); });
    connect(m_deleteButton, &QPushButton::clicked, this,
            [this] { m_context.dialogs->guard([this] { deleteByDate(); }); });

    m_keyword = new QLineEdit;
    m_keyword->setObjectName(u"Edit23"_s);
    auto *keywordLabel = new QLabel(u"送信内容検索"_s);
    keywordLabel->setBuddy(m_keyword);
    m_keyword->setAccessibleName(u"送信内容検索"_s);
    m_keyword->installEventFilter(this);

    m_clearButton = smallButton(u"AdvPicture2"_s, u"フイルター解除"_s, u"フイルター解除"_s);
    connect(m_clearButton, &QPushButton::clicked, this,
            [this] { m_context.dialogs->guard([this] { clearFilter(); }); });

    m_grid = new QTableView;
    m_grid->setObjectName(u"DBGrid1"_s);
    m_grid->setAccessibleName(u"送信履歴"_s);
    m_grid->setModel(m_browser->model());
    // The message names the filter-clear button because clearFilter calls showAll, which reads the
    // list again from the top.
    connect(m_browser->model(), &HistoryListModel::pageReadFailed, this, [this](const QString &reason) {
        m_context.dialogs->errorBox(u"送信履歴の続きを読めません。「フイルター解除」でもう一度読み込んでください。"_s +
                                    u"\n"_s + reason);
    });
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setWordWrap(false);
    m_grid->verticalHeader()->hide();
    // Fixed row heights keep a list of every record quick to lay out.
    m_grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The row height is the font height plus 6 pixels of padding.
    m_grid->verticalHeader()->setDefaultSectionSize(m_grid->fontMetrics().height() + 6);
    m_grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_grid->horizontalHeader()->setMinimumSectionSize(10);
    m_grid->setColumnWidth(HistoryListModel::MarkerColumn, 10);
    // Wide enough for the day and the time ("2026/12/13 09:30").
    m_grid->setColumnWidth(HistoryListModel::TimeColumn,
                           std::max(83, m_grid->fontMetrics().horizontalAdvance(u"0000/00/00 00:00"_s) + 16));
    m_grid->setColumnWidth(HistoryListModel::AddressColumn, 151);
    m_grid->setColumnWidth(HistoryListModel::ContentColumn, 218);
    m_grid->setColumnWidth(HistoryListModel::PersonColumn, 76);
    // Clicks on every column arrive here; showBody acts only on the content column.
    connect(m_grid, &QTableView::clicked, this,
            [this](const QModelIndex &index) { m_context.dialogs->guard([this, index] { showBody(index); }); });

    m_body = new QPlainTextEdit;
    m_body->setObjectName(u"Memo7"_s);
    auto *bodyLabel = new QLabel(u"Message"_s);
    bodyLabel->setBuddy(m_body);
    m_body->setAccessibleName(u"Message"_s);

    auto *dateRow = new QHBoxLayout;
    dateRow->addWidget(m_dayChoice);
    dateRow->addWidget(m_monthChoice);
    dateRow->addWidget(dateLabel);
    dateRow->addWidget(m_date);
    dateRow->addWidget(m_searchButton);
    dateRow->addWidget(m_deleteButton);
    dateRow->addSpacing(16);
    dateRow->addWidget(keywordLabel);
    dateRow->addWidget(m_keyword, 1);
    dateRow->addWidget(m_clearButton);
    // The returned mail of the runs: read from the sender's mailbox and marked on the contacts.
    auto *bounceButton = new QPushButton(u"不達メールの確認"_s);
    bounceButton->setObjectName(u"BounceCheckButton"_s);
    connect(bounceButton, &QPushButton::clicked, this, [this] {
        // open() leaves the page usable while the dialog is up, and WA_DeleteOnClose frees the
        // dialog when it closes.
        auto *dialog = new BounceCheckDialog(m_context, this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->open();
    });
    dateRow->addSpacing(16);
    dateRow->addWidget(bounceButton);

    auto *bodyColumn = new QVBoxLayout;
    bodyColumn->addWidget(bodyLabel);
    bodyColumn->addWidget(m_body, 1);

    auto *lists = new QHBoxLayout;
    // The grid and the body pane share the width in a 3:2 ratio.
    lists->addWidget(m_grid, 3);
    lists->addLayout(bodyColumn, 2);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(dateRow);
    layout->addLayout(lists, 1);

    setTabOrder(m_dayChoice, m_monthChoice);
    setTabOrder(m_monthChoice, m_date);
    setTabOrder(m_date, m_searchButton);
    setTabOrder(m_searchButton, m_deleteButton);
    setTabOrder(m_deleteButton, m_keyword);
    setTabOrder(m_keyword, m_clearButton);
    setTabOrder(m_clearButton, m_grid);
    setTabOrder(m_clearButton, bounceButton);
    setTabOrder(m_grid, m_body);
}

HistoryPage::~HistoryPage() = default;

HistoryListModel *HistoryPage::historyList() const
{
    return m_browser->model();
}

void HistoryPage::enter()
{
    m_context.dialogs->guard([this] {
        report(m_browser->showAll());
        // A month the user has already chosen is kept; otherwise the page switches to month view
        // with today's month. setChecked emits no clicked signal, so chooseMonth is called
        // directly.
        if (!m_monthChoice->isChecked()) {
            m_monthChoice->setChecked(true);
            chooseMonth();
        }
    });
}

HistoryBrowser::Period HistoryPage::period() const
{
    // Any state other than month checked counts as a day.
    return m_monthChoice->isChecked() ? HistoryBrowser::Period::Month : HistoryBrowser::Period::Day;
}

bool HistoryPage::report(const DataResult &result)
{
    if (!result.ok)
        m_context.dialogs->errorBox(result.message);
    // Callers use the returned flag to stop after a failure.
    return result.ok;
}

void HistoryPage::chooseDay()
{
    m_keyword->clear();
    m_date->setDisplayFormat(u"yyyy/MM/dd"_s);
    m_date->setDate(Clock::now().date());
}

void HistoryPage::chooseMonth()
{
    m_keyword->clear();
    // Only the display changes here: the date keeps its day, and period() decides whether the day
    // or the month is used.
    m_date->setDisplayFormat(u"yyyy/MM"_s);
    m_date->setDate(Clock::now().date());
}

void HistoryPage::searchByDate()
{
    report(m_browser->showPeriod(m_date->date(), period()));
}

void HistoryPage::deleteByDate()
{
    // Naming the day or month and the count lets the user see a wrong date before anything goes.
    const QString question = m_browser->deleteQuestion(m_date->date(), period());
    // If the user declines, nothing is deleted and the list is left as it was.
    if (!m_context.dialogs->confirm(question, Dialogs::Default::Safe))
        return;
    // A failure has deleted nothing and leaves the list as it was.
    if (!report(m_browser->deletePeriod(m_date->date(), period())))
        return;
    // A keyword left from before the delete would no longer match the list shown.
    m_keyword->clear();
    m_context.dialogs->MessageDlg(u"削除しました！！"_s, Dialogs::Type::Information);
}

void HistoryPage::searchKeyword()
{
    // An empty box does nothing, so tabbing out of it leaves the current list as it is.
    if (m_keyword->text().isEmpty())
        return;
    report(m_browser->searchKeyword(m_keyword->text()));
}

void HistoryPage::clearFilter()
{
    // Emptying the box first means a later focus-out finds nothing to search.
    m_keyword->clear();
    report(m_browser->showAll());
}

void HistoryPage::showBody(const QModelIndex &index)
{
    if (index.column() != HistoryListModel::ContentColumn)
        return;
    // The list rows carry no body, so the body is read separately for the clicked row.
    m_body->setPlainText(m_browser->bodyAt(index.row()));
}

bool HistoryPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_keyword && event->type() == QEvent::FocusOut) {
        // Leaving the box searches; the window losing the focus or a menu opening does not.
        const auto reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            m_context.dialogs->guard([this] { searchKeyword(); });
    } else if (watched == m_date && event->type() == QEvent::KeyPress) {
        m_keyword->clear();
    } else if (watched == m_calendarPopup && m_calendarPopup && event->type() == QEvent::Hide) {
        m_keyword->clear();
    }
    // Events are never consumed here; they are only observed and then passed on.
    return Page::eventFilter(watched, event);
}
