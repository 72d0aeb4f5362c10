#pragma once

#include "AddressBookStore.h"
#include "AppContext.h"
#include "Database.h"

#include <QWidget>

#include <optional>
#include <vector>

class ContactListModel;
class QComboBox;
class QListView;
class QPushButton;

// The recipients of the send page: "グループ", "送信チーム" or 「全ての連絡先」 chooses whom the list "宛先"
// shows (every contact when none is chosen). The list reads its listing page by page as it scrolls; a
// run reads the same listing from the store.
class SendRecipientsWidget : public QWidget
{
    Q_OBJECT
public:
    explicit SendRecipientsWidget(const AppContext &context, QWidget *parent = nullptr);

    ContactListModel *model() const { return m_recipients; }
    QListView *view() const { return m_view; }
    // What the list shows, when it lists from the store.
    const std::optional<ContactListing> &listing() const { return m_listing; }
    std::optional<int> selectedRow() const;
    // "グループ「01 得意先」の", "チーム「02 営業」の", "グループのない連絡先の" or "全ての連絡先の".
    QString listingName() const;

    // Refills the group and team drop-downs from the settings.
    void refreshGroupLists();
    // Empties the list; it lists nothing from the store.
    void clear();
    // Neither a group nor a team shows as chosen.
    void clearChoice();
    // The first page of the listing now, the rest as the list is scrolled; throws ActionError when it
    // cannot be read.
    void list(const ContactListing &listing);
    // 「全ての連絡先」: every contact is listed, and a run goes to all of them.
    void chooseAll();
    // Lists the group or team a stored content is linked to (empties the list first).
    void chooseLinked(const ContentRecord &content);
    // "グループ「01 得意先」" or "チーム「02 営業」": whom the content is linked to; empty for no one.
    QString linkedName(const ContentRecord &content) const;

signals:
    // A group or team was chosen and listed: a run goes to all of it.
    void listingChosen();

private:
    void chooseGroup(const QString &item);
    void chooseTeam(const QString &item);

    AppContext m_context;
    std::optional<ContactListing> m_listing; // what m_recipients lists, read page by page
    QComboBox *m_groupBox = nullptr;         // ComboBox2
    QComboBox *m_teamBox = nullptr;          // ComboBox10
    QPushButton *m_allButton = nullptr;
    QListView *m_view = nullptr;             // ListBox3
    ContactListModel *m_recipients = nullptr;
};
