/*
 * Lays out the groups sub-page, with the group/team choice, the editable selector, the grid over a
 * GroupGridModel and the member list. Each user action goes through the dialogs' guard into a
 * GroupMembership call, and its result becomes a notice or an error box. m_mode (Group, Team or
 * None) decides which selector items are offered and which membership call each button makes; with
 * None, selection, save and delete do nothing. The page finds its MainWindow on loadSettings and
 * from then on follows that window's group-list refresh and sub-page changes. Without a database,
 * or when the database has no place, a mode fills the grid from an empty contact list.
 */
#include "GroupsPage.h"

#include "GridEnterDelegate.h"

#include "Database.h"
#include "Dialogs.h"
#include "GroupGridModel.h"
#include "GroupLists.h"
#include "GroupMembership.h"
#include "MainWindow.h"
#include "SettingsPage.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QStringListModel>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

QPushButton *button(const QString &objectName, const QString &text)
{
    auto *pushButton = new QPushButton(text);
    pushButton->setObjectName(objectName);
    return pushButton;
}

} // namespace

GroupsPage::GroupsPage(const AppContext &context, QWidget *parent) : Page(parent), m_context(context)
{
    setObjectName(u"AdvOfficePager13"_s);

    m_groupChoice = new QRadioButton(u"グループ"_s);
    m_groupChoice->setObjectName(u"RadioButton6"_s);
    m_teamChoice = new QRadioButton(u"チーム"_s);
    m_teamChoice->setObjectName(u"RadioButton7"_s);
    // Hooked to clicked rather than toggled, so the setChecked calls made in code do not set a
    // mode up a second time.
    connect(m_groupChoice, &QRadioButton::clicked, this,
            [this] { m_context.dialogs->guard([this] { setUpGroupMode(); }); });
    connect(m_teamChoice, &QRadioButton::clicked, this,
            [this] { m_context.dialogs->guard([this] { setUpTeamMode(); }); });

    m_selector = new QComboBox;
    m_selector->setObjectName(u"ComboBox5"_s);
    // Editable so a selector can be typed. NoInsert keeps typed text out of the item list, and
    // typed team selectors are checked by the membership code.
    m_selector->setEditable(true);
    m_selector->setInsertPolicy(QComboBox::NoInsert);
    m_selector->setMaxVisibleItems(20);
    m_selector->setAccessibleName(u"グループ・チームの選択"_s);
    // activated follows user choices, so refilling the items in setSelectorItems triggers no
    // selection.
    connect(m_selector, &QComboBox::activated, this, [this] { m_context.dialogs->guard([this] { showSelection(); }); });

    m_model = new GroupGridModel(this);
    m_grid = new QTableView;
    m_grid->setObjectName(u"Grid1"_s);
    m_grid->setAccessibleName(u"グループ・チームの設定"_s);
    m_grid->setModel(m_model);
    m_grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                            QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setWordWrap(false);
    m_grid->verticalHeader()->hide();
    // Fixed row heights keep a grid of every contact quick to lay out.
    m_grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Each row is the font's height plus 6 pixels tall.
    m_grid->verticalHeader()->setDefaultSectionSize(m_grid->fontMetrics().height() + 6);
    m_grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_grid->setColumnWidth(GroupGridModel::CodeColumn, 70);
    m_grid->setColumnWidth(GroupGridModel::CompanyColumn, 260);
    m_grid->setColumnWidth(GroupGridModel::MarkColumn, 50);
    // Enter moves down and wraps to the number column's first row; numbers need no input method.
    new GridEnterDelegate(m_grid, GroupGridModel::MarkColumn, [](int) { return false; });

    m_memberModel = new QStringListModel(this);
    m_memberList = new QListView;
    m_memberList->setObjectName(u"ListBox1"_s);
    m_memberList->setAccessibleName(u"メンバー一覧"_s);
    m_memberList->setModel(m_memberModel);
    m_memberList->setUniformItemSizes(true);
    m_memberList->setEditTriggers(QAbstractItemView::NoEditTriggers);

    m_deleteButton = button(u"AdvGlassButton8"_s, u"削除"_s);
    m_saveButton = button(u"AdvGlassButton9"_s, u"保存"_s);
    m_backButton = button(u"AdvGlassButton12"_s, u"戻る"_s);
    connect(m_deleteButton, &QPushButton::clicked, this,
            [this] { m_context.dialogs->guard([this] { deleteMembership(); }); });
    connect(m_saveButton, &QPushButton::clicked, this, [this] { m_context.dialogs->guard([this] { save(); }); });
    connect(m_backButton, &QPushButton::clicked, this, [this] { m_context.dialogs->guard([this] { setUpAgain(); }); });

    auto *selectorLabel = new QLabel(u"選択"_s);
    selectorLabel->setBuddy(m_selector);
    auto *top = new QHBoxLayout;
    top->addWidget(m_groupChoice);
    top->addWidget(m_teamChoice);
    top->addWidget(selectorLabel);
    top->addWidget(m_selector, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_deleteButton);
    buttons->addWidget(m_saveButton);
    buttons->addWidget(m_backButton);
    auto *left = new QVBoxLayout;
    left->addLayout(top);
    left->addWidget(m_grid, 1);
    left->addLayout(buttons);
    auto *layout = new QHBoxLayout(this);
    layout->addLayout(left, 3);
    layout->addWidget(m_memberList, 2);

    setTabOrder(m_groupChoice, m_teamChoice);
    setTabOrder(m_teamChoice, m_selector);
    setTabOrder(m_selector, m_grid);
    setTabOrder(m_grid, m_deleteButton);
    setTabOrder(m_deleteButton, m_saveButton);
    setTabOrder(m_saveButton, m_backButton);
    setTabOrder(m_backButton, m_memberList);

    // Without a database m_membership stays null, and hasData then reports no data, so each mode
    // fills the grid empty.
    if (m_context.data)
        m_membership = std::make_unique<GroupMembership>(*m_context.data, *m_model);
}

GroupsPage::~GroupsPage() = default;

void GroupsPage::loadSettings(Settings &)
{
    // By the first showing the frame has adopted the page, so it can be found from here.
    if (!m_frame) {
        // qobject_cast gives null when the top-level window is not a MainWindow, and a later
        // loadSettings then tries again.
        if (auto *frame = qobject_cast<MainWindow *>(window()))
            attachTo(*frame);
    }
}

void GroupsPage::attachTo(MainWindow &frame)
{
    // Keeps the frame's signals from being connected twice.
    if (m_frame == &frame)
        return;
    m_frame = &frame;
    m_settingsPage = frame.settingsPage();
    connect(&frame, &MainWindow::groupListsRefreshRequested, this, &GroupsPage::refreshGroupLists);
    connect(&frame, &MainWindow::subPageChanged, this, [this](int index) {
        // Sub-pages 0 and 1 put the page back into group mode if it is not already there. Sub-page
        // 3 clears the mode, so the next selectGroupMode sets group mode up afresh.
        if (index == 0 || index == 1)
            m_context.dialogs->guard([this] { selectGroupMode(); });
        else if (index == 3)
            clearMode();
    });
}

bool GroupsPage::hasData() const
{
    // m_membership exists only when a database was given at construction, so testing it first
    // keeps m_context.data from being used when null.
    return m_membership && m_context.data->hasPlace();
}

bool GroupsPage::failed(const GroupActionResult &result)
{
    // NothingEntered and NoTeamChosen are not failures here; the callers handle those outcomes
    // themselves.
    if (result.outcome != GroupActionResult::Outcome::Failed)
        return false;
    m_context.dialogs->errorBox(result.message);
    return true;
}

QStringList GroupsPage::members() const
{
    return m_memberModel->stringList();
}

void GroupsPage::setMembers(const QStringList &lines)
{
    m_memberModel->setStringList(lines);
}

void GroupsPage::setSelectorItems(const QStringList &items)
{
    m_selector->clear();
    m_selector->addItems(items);
    // Index -1 and a cleared edit text leave the selector blank instead of showing its first item.
    m_selector->setCurrentIndex(-1);
    m_selector->clearEditText();
}

void GroupsPage::refreshGroupLists()
{
    const GroupLists lists = GroupLists::fromSettings(*m_context.settings);
    // The selector keeps offering what its mode picks from.
    setSelectorItems(m_mode == Mode::Team ? lists.teamSelector : lists.groupSelector);
}

void GroupsPage::enter()
{
    // Group mode is set up only when not already active; the member list is emptied either way.
    selectGroupMode();
    setMembers({});
}

void GroupsPage::selectGroupMode()
{
    if (m_mode != Mode::Group) {
        m_groupChoice->setChecked(true);
        setUpGroupMode();
    }
}

void GroupsPage::clearMode()
{
    // An auto-exclusive button cannot be unchecked while it is the checked one, so exclusivity is
    // turned off around the change and then restored.
    for (QRadioButton *choice : {m_groupChoice, m_teamChoice}) {
        choice->setAutoExclusive(false);
        choice->setChecked(false);
        choice->setAutoExclusive(true);
    }
    m_mode = Mode::None;
}

void GroupsPage::setUpGroupMode()
{
    m_mode = Mode::Group;
    m_groupChoice->setChecked(true);
    if (m_settingsPage)
        m_settingsPage->saveGridGroupNames();
    setSelectorItems(GroupLists::fromSettings(*m_context.settings).groupSelector);
    if (hasData())
        failed(m_membership->setUpGroupMode());
    else
        m_model->showAllForGroups({});
    // The edit text is cleared again once the grid has been filled.
    m_selector->clearEditText();
}

void GroupsPage::setUpTeamMode()
{
    m_mode = Mode::Team;
    m_teamChoice->setChecked(true);
    setSelectorItems(GroupLists::fromSettings(*m_context.settings).teamSelector);
    // Team mode empties the member list; group mode keeps whatever it showed.
    setMembers({});
    if (hasData())
        failed(m_membership->setUpTeamMode());
    else
        m_model->showAllForTeams({});
}

void GroupsPage::setUpAgain()
{
    // With Mode::None the back button does nothing.
    if (m_mode == Mode::Team)
        setUpTeamMode();
    else if (m_mode == Mode::Group)
        setUpGroupMode();
}

void GroupsPage::showSelection()
{
    if (m_mode == Mode::None || !hasData())
        return;
    setMembers({});
    // The typed or picked text is passed on as it is; the membership code interprets and checks
    // it.
    const QString selector = m_selector->currentText();
    const GroupActionResult result =
        m_mode == Mode::Group ? m_membership->showGroupSelection(selector) : m_membership->showTeamSelection(selector);
    if (!failed(result))
        setMembers(result.members);
}

void GroupsPage::save()
{
    if (m_mode == Mode::None || !hasData())
        return;
    if (m_mode == Mode::Group) {
        const GroupActionResult result = m_membership->saveGroups();
        // NothingEntered shows the hint on how to enter numbers, a failure shows its error box,
        // and anything else shows the saved notice.
        if (result.outcome == GroupActionResult::Outcome::NothingEntered)
            m_context.dialogs->notice(
                u"データが入力されていません！！\n"
                "表の「番号」の列にグループの番号（01～15）を入力してから「保存」を押してください。"_s);
        else if (!failed(result))
            m_context.dialogs->notice(u"保存しました！！"_s);
        return;
    }
    const GroupActionResult result = m_membership->saveTeam(m_selector->currentText());
    if (result.outcome == GroupActionResult::Outcome::NoTeamChosen) {
        m_context.dialogs->notice(u"チームが設定されていません！！\n"
                                  "「選択」で保存するチームを選んでから「保存」を押してください（チームの名前は"
                                  "「設定」ページの表で付けます）。"_s);
    } else if (!failed(result)) {
        // saveTeam ends by listing the team again, so the list shows the members as just stored.
        setMembers(result.members);
        m_context.dialogs->notice(u"保存しました！！"_s);
    }
}

void GroupsPage::deleteMembership()
{
    if (m_mode == Mode::None || !hasData())
        return;
    const QString selector = m_selector->currentText();
    if (m_mode == Mode::Group) {
        // An empty selector asks about deleting every group, and a declined question changes
        // nothing.
        if (!m_context.dialogs->askYesNo(GroupMembership::deleteGroupsQuestion(selector), Dialogs::Default::Safe))
            return;
        if (failed(m_membership->deleteGroups(selector)))
            return;
        setMembers({});
        m_context.dialogs->notice(u"削除しました！！"_s);
        // Only deleting groups asks for the contents entry to be cleared.
        emit contentsEntryClearRequested();
        return;
    }
    // A typed selector that names no team is refused before the question: nothing would be cleared.
    if (const QString error = GroupMembership::teamSelectorError(selector); !error.isEmpty()) {
        m_context.dialogs->errorBox(error);
        return;
    }
    if (!m_context.dialogs->askYesNo(GroupMembership::deleteTeamsQuestion(selector), Dialogs::Default::Safe))
        return;
    if (failed(m_membership->deleteTeams(selector)))
        return;
    // After a team deletion the selector text is emptied, so a following save reports that no team
    // was chosen.
    m_selector->clearEditText();
    setMembers({});
    m_context.dialogs->notice(u"削除しました！！"_s);
}
