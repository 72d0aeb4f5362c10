#pragma once

#include "AppContext.h"
#include "Page.h"

class ContactListModel;
class QCheckBox;
class QListView;
class QRadioButton;
class QSpinBox;

// The sub-page "連 絡 先": the contact list, the start value of new codes, the browse and entry
// modes and the list-order check box.
class ContactsPage : public Page
{
    Q_OBJECT
public:
    explicit ContactsPage(const AppContext &context, QWidget *parent = nullptr);

    void enter() override;
    void loadSettings(RegManager &settings) override;
    void saveSettings(RegManager &settings) override;

    // Empties the list and adds every contact's line in code order.
    void rebuildContactList();
    ContactListModel *contactList() const { return m_model; }

private:
    void setGroupOrderCaption();

    AppContext m_context;
    ContactListModel *m_model = nullptr;
    QListView *m_list = nullptr;
    QSpinBox *m_startValue = nullptr;
    QCheckBox *m_byCode = nullptr;
    QRadioButton *m_browse = nullptr;
    QRadioButton *m_entry = nullptr;
};
