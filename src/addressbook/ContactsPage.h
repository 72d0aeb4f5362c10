#pragma once

#include "AppContext.h"
#include "ContactForm.h"
#include "ContactEditor.h"
#include "ImportColumns.h"
#include "Page.h"

#include <QStringList>

#include <functional>
#include <memory>

class ContactCursor;
class ContactListModel;
class KanaCaptureEdit;
class NameSearchWorker;
class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QModelIndex;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStringListModel;
class QToolButton;
class MainWindow;

// The sub-page "連 絡 先": the contact form with its browse ("検索") and entry ("登録") modes,
// numbering, copy, save, delete and moves, the contact list, the searches and the postal-code
// lookups, and the reading captured from the company name.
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
    ContactListModel *contactList() const { return m_model; }

    Mode mode() const;
    bool copyPending() const { return m_copyPending; }
    ContactForm form() const;
    // Postal codes of the address drop-down's lines, line for line.
    const QStringList &SLX() const { return m_slx; }

    // "読み": customers from the sibling product's table, or from a CSV file.
    void importFromSibling();
    void importFromCsv(const QString &fileName);
    // The column step of a file import; tests answer it without the dialog. True: go on.
    using ColumnChooser =
        std::function<bool(const QString &fileName, ImportColumns &columns, const QList<QStringList> &firstRows)>;
    void setColumnChooser(ColumnChooser chooser) { m_chooseColumns = std::move(chooser); }
    // "印刷": the address list as a spreadsheet, then opened with the desktop's application.
    void printAddressList();
    // Tests replace the opening of the written list.
    void setFileOpener(std::function<bool(const QString &)> opener) { m_openFile = std::move(opener); }

    // Writes the form into the address book and brings the list up to date.
    ContactEditor::Result Kaki();
    // Puts the lowest free code above the start value into the code field, when there is one.
    void NextFreeCode();
    void ShowContact(const ContactRecord &contact);
    void ClearContact();

private:
    struct ImportSource;
    void runImport(const ImportSource &source);
    bool chooseColumns(const QString &fileName, ImportColumns &columns, const QList<QStringList> &firstRows);
    void refreshImportButton();
    void buildForm();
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
    void setGroupUnit(const QString &unit);
    void postalToAddress();
    void addressToPostal();
    void addressPicked(int index);
    void fillAddressChoices(const QStringList &lines, const QStringList &zips);
    void setGroupOrderCaption();

    AppContext m_context;
    std::unique_ptr<ContactCursor> m_cursor;
    bool m_copyPending = false;
    // The code NextFreeCode last proposed: saving a new contact under it may move it to the next free one.
    QString m_proposedCode;
    // The form as the program last filled it; anything else was typed.
    ContactForm m_clean;
    // The mode before the user clicked a mode button.
    Mode m_lastMode = Mode::Browse;
    bool m_restoringList = false;
    QStringList m_slx;
    QString m_groupUnit;

    ContactListModel *m_model = nullptr;
    QListView *m_list = nullptr;
    QSpinBox *m_startValue = nullptr;
    QCheckBox *m_byCode = nullptr;
    QCheckBox *m_importAdd = nullptr;
    QCheckBox *m_importMail = nullptr;
    QPushButton *m_importButton = nullptr;
    QPushButton *m_printButton = nullptr;
    QMenu *m_importMenu = nullptr;
    std::function<bool(const QString &)> m_openFile;
    ColumnChooser m_chooseColumns;
    QRadioButton *m_browse = nullptr;
    QRadioButton *m_entry = nullptr;

    QLineEdit *m_codeEdit = nullptr;
    KanaCaptureEdit *m_company1Edit = nullptr;
    QLineEdit *m_company2Edit = nullptr;
    QLineEdit *m_readingEdit = nullptr;
    QComboBox *m_groupEditor = nullptr;
    QLabel *m_groupUnitLabel = nullptr;
    QLineEdit *m_postalCodeEdit = nullptr;
    QComboBox *m_addressBox = nullptr;
    QStringListModel *m_addressLines = nullptr;
    QToolButton *m_addressSearchButton = nullptr;
    QLineEdit *m_telEdit = nullptr;
    QLineEdit *m_faxEdit = nullptr;
    QLineEdit *m_mobileEdit = nullptr;
    QLineEdit *m_person1Edit = nullptr;
    QLineEdit *m_person2Edit = nullptr;
    QLineEdit *m_mailEdit = nullptr;
    QCheckBox *m_optOutBox = nullptr;       // 配信停止
    QLabel *m_optOutDateLabel = nullptr;    // the day it was set
    QLineEdit *m_consentEdit = nullptr;     // 同意日
    QLabel *m_undeliverableLabel = nullptr; // 不達, with the reply and the day
    QDate m_optOutDate;
    ContactForm m_marks; // the 不達 mark of the contact shown (the form only shows it)
    void showOptOutDate();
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
    // The search text whose result the list shows.
    QString m_listedSearch;
    bool m_listShowsSearch = false;

    // --- large address book
public:
    // The thread that runs the searches of short pieces (made on first use; null while no data is open).
    NameSearchWorker *backgroundSearch();

private:
    void stopBackgroundSearch();
    void backgroundSearchDone(const QString &text, std::vector<ContactBrief> found, const QString &error);
    std::unique_ptr<NameSearchWorker> m_backgroundSearch;
    QString m_backgroundPlace;
    QString m_pendingSearch; // the text of the search under way on that thread
};
