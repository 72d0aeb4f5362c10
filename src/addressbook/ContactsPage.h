#pragma once

#include "AddressBookFilesWidget.h"
#include "AddressBookStore.h"
#include "AppContext.h"
#include "ContactEditor.h"
#include "ContactForm.h"
#include "GroupChange.h"
#include "Page.h"

#include <QStringList>

#include <functional>
#include <memory>

class ContactCursor;
class ContactFormWidget;
class ContactListController;
class ContactListModel;
class NameSearchWorker;
class QAbstractButton;
class QComboBox;
class QListView;
class QModelIndex;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QToolButton;
class MainWindow;

// The sub-page "連 絡 先": the contact form (its fields in ContactFormWidget) with its browse ("検索")
// and entry ("登録") modes, numbering, copy, save, delete and the moves between records; the contact
// list and its searches (ContactListController); the postal-code lookups; "印刷" and "読み" in
// AddressBookFilesWidget.
class ContactsPage : public Page
{
    Q_OBJECT
public:
    using Mode = ContactEditor::Mode;

    explicit ContactsPage(const AppContext &context, QWidget *parent = nullptr);
    ~ContactsPage() override;

    void enter() override;
    // Typed input is not dropped when the sub-page changes: asks to save it first.
    bool leave() override;
    void loadSettings(Settings &settings) override;
    void saveSettings(Settings &settings) override;

    // The frame's search box `Edit7` and list-all button `ShineSpeedButton4`; found on the main
    // window when the page is first loaded or entered, or given here.
    void attachSearchControls(QComboBox *searchBox, QAbstractButton *listAllButton);
    // Refills the drop-down lists of the group editor and the search box from GR01..GR15.
    void refreshGroupLists();

    // Empties the list and adds every contact's line in code order.
    void rebuildContactList();
    ContactListModel *contactList() const { return m_contacts; }

    Mode mode() const;
    bool copyPending() const { return m_copyPending; }
    ContactForm form() const;
    // Postal codes of the address drop-down's lines, line for line.
    const QStringList &addressChoiceZips() const;

    // "読み": customers from the sibling product's table, or from a CSV file.
    void importFromSibling() { m_files->importFromSibling(); }
    void importFromCsv(const QString &fileName) { m_files->importFromCsv(fileName); }
    // The column step of a file import; tests answer it without the dialog. True: go on.
    using ColumnChooser = AddressBookFilesWidget::ColumnChooser;
    void setColumnChooser(ColumnChooser chooser) { m_files->setColumnChooser(std::move(chooser)); }
    // "印刷": the address list as a spreadsheet, then opened with the desktop's application.
    void printAddressList() { m_files->printAddressList(); }
    // Tests replace the opening of the written list.
    void setFileOpener(std::function<bool(const QString &)> opener) { m_files->setFileOpener(std::move(opener)); }

    // Writes the form into the address book and brings the list up to date.
    ContactEditor::Result writeContact();
    // Puts the lowest free code above the start value into the code field, when there is one.
    void proposeNextFreeCode();
    void showContact(const ContactRecord &contact);
    // Empties every field but the code.
    void clearFormKeepingCode();

    // The codes of the contacts selected in the list, in list order.
    QStringList selectedCodes() const;
    // "全て選択": every contact of the list, read to its end.
    void selectAllContacts();
    // 「グループに追加…」 and the rest for the selected contacts: asks which one, changes them, says how many.
    void changeGroups(GroupChange::Kind kind);

    // The thread that runs the searches of short pieces (made on first use; null while no data is open).
    NameSearchWorker *backgroundSearch();

private:
    // The contacts in the database of the moment.
    AddressBookStore addressBook() const { return AddressBookStore(*m_context.data); }
    void buildPage();
    void connectControls();
    bool eventFilter(QObject *watched, QEvent *event) override;
    void attachFrame();
    void run(const std::function<void()> &action);
    void throwOnReadError();
    void setMode(Mode mode);
    // Before the form is replaced or the mode changes: true when that may go ahead (nothing
    // changed, or the user saved or discarded the change), false when the user cancelled.
    bool settleChanges();
    void markClean();
    void modeChosen(Mode mode);
    void listRowChosen(const QModelIndex &index);
    void setForm(const ContactForm &form);
    QStringList groupNames() const;
    QString groupNameOf(const QString &number) const;
    bool isActiveSubPage() const;
    void clearSearchBox();

    void newEntry();
    void copyContact();
    bool saveContact();
    void deleteContact();
    void moveTo(const QString &code);
    void selectFromList(const QModelIndex &index);
    void reloadByCode();
    void listAll();
    // Enter searches always; leaving the box, unless the list shows this text's result already.
    void nameSearch(bool enterPressed);
    void groupSearch(const QString &name);
    void groupByName(const QString &name);
    void groupByNumber();
    void postalToAddress();
    void addressToPostal();

    AppContext m_context;
    std::unique_ptr<ContactCursor> m_cursor;
    bool m_copyPending = false;
    // The code proposeNextFreeCode last proposed: saving a new contact under it may move it to the next free one.
    QString m_proposedCode;
    // The form as the program last filled it; anything else was typed.
    ContactForm m_clean;
    // The mode before the user clicked a mode button.
    Mode m_lastMode = Mode::Browse;
    bool m_restoringList = false;

    ContactListModel *m_contacts = nullptr;
    std::unique_ptr<ContactListController> m_listing;
    QListView *m_contactListView = nullptr;
    QPushButton *m_selectAllButton = nullptr;
    QSpinBox *m_startValueSpin = nullptr;
    QRadioButton *m_browseRadio = nullptr;
    QRadioButton *m_entryRadio = nullptr;

    ContactFormWidget *m_formFields = nullptr;
    AddressBookFilesWidget *m_files = nullptr; // "印刷" and "読み"
    QPushButton *m_copyButton = nullptr;
    QPushButton *m_saveButton = nullptr;
    QPushButton *m_deleteButton = nullptr;
    QToolButton *m_firstButton = nullptr;
    QToolButton *m_previousButton = nullptr;
    QToolButton *m_nextButton = nullptr;
    QToolButton *m_lastButton = nullptr;

    MainWindow *m_frame = nullptr;
    QComboBox *m_searchBox = nullptr;
    QAbstractButton *m_listAllButton = nullptr;
};
