#pragma once

#include "AppContext.h"
#include "Page.h"

#include <memory>

class GroupGridModel;
class GroupMembership;
struct GroupActionResult;
class QComboBox;
class QListView;
class QPushButton;
class QRadioButton;
class QStringListModel;
class QTableView;
class SettingsPage;
class MainWindow;

// The sub-page "グループ": membership of groups and teams viewed and edited in bulk.
class GroupsPage : public Page
{
    Q_OBJECT
public:
    enum class Mode
    {
        None, // neither choice checked (left for the "Up/Down" sub-page)
        Group,
        Team,
    };

    explicit GroupsPage(const AppContext &context, QWidget *parent = nullptr);
    ~GroupsPage() override;

    // Group mode (set up when it was not selected before) and an empty member list.
    void enter() override;
    void loadSettings(Settings &settings) override;

    // Joins the frame: its names grid, its group search box, its name-change signal and the
    // sub-page changes that select group mode.
    void attachTo(MainWindow &frame);

    // The pick lists of this page and of the frame from the names in the settings file.
    void refreshGroupLists();
    // Checks "グループ"; sets group mode up when it was not selected.
    void selectGroupMode();
    // Neither mode checked; the next selection sets its mode up again.
    void clearMode();

    Mode mode() const { return m_mode; }
    GroupGridModel *gridModel() const { return m_model; }
    QStringList members() const;

signals:
    // Groups were deleted: the entry fields of the message-contents sub-page are to be emptied.
    void contentsEntryClearRequested();

private:
    void setUpGroupMode();
    void setUpTeamMode();
    void setUpAgain();
    void showSelection();
    void save();
    void deleteMembership();
    void setSelectorItems(const QStringList &items);
    void setMembers(const QStringList &lines);
    bool failed(const GroupActionResult &result);
    bool hasData() const;

    AppContext m_context;
    MainWindow *m_frame = nullptr;
    SettingsPage *m_settingsPage = nullptr;
    Mode m_mode = Mode::None;
    GroupGridModel *m_model = nullptr;
    std::unique_ptr<GroupMembership> m_membership;
    QStringListModel *m_memberModel = nullptr;
    QRadioButton *m_groupChoice = nullptr;
    QRadioButton *m_teamChoice = nullptr;
    QComboBox *m_selector = nullptr;
    QTableView *m_grid = nullptr;
    QListView *m_memberList = nullptr;
    QPushButton *m_deleteButton = nullptr;
    QPushButton *m_saveButton = nullptr;
    QPushButton *m_backButton = nullptr;
};
