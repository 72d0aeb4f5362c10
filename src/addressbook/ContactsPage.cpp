/*
 * A page for browsing and entering contacts: a form, a paged contact list, and buttons that save,
 * delete, copy and step through contacts with ContactCursor. Every user action passes through run,
 * and throwOnReadError turns a database read error into an ActionError. m_clean holds the form as
 * last loaded or saved, and settleChanges checks it before any action replaces the form. The mode
 * lives in the two radio buttons, with m_lastMode kept so a cancelled switch can be undone. The
 * frame's search box and list-all button are attached once the page sits in the MainWindow.
 */
#include "ContactsPage.h"
#include "AddressBookStore.h"

#include "AddressBookFilesWidget.h"
#include "ContactCursor.h"
#include "ContactFormWidget.h"
#include "ContactLineDelegate.h"
#include "ContactListController.h"
#include "ContactListModel.h"
#include "ContactNumbering.h"
#include "ContactSearch.h"
#include "ContactValues.h"
#include "Database.h"
#include "Dialogs.h"
#include "GroupNames.h"
#include "KanaCaptureEdit.h"
#include "MailAddress.h"
#include "MainWindow.h"
#include "PostalLookup.h"
#include "Settings.h"
#include "TextHelpers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QAction>
#include <QComboBox>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Texts for a finished save, a refused save, the delete question, a finished delete, an empty
// address lookup and the question before replacing a typed address.
const QString savedText = u"保存しました！！"_s;
const QString cannotSaveText = u"保存出来ません！！"_s;
const QString deleteQuestion = u"削除しても宜しいですか？"_s;
const QString deletedText = u"削除しました！！"_s;
const QString noDataText = u"データはありません。"_s;
const QString overwriteQuestion = u"住所が入力されています。上書きして宜しいですか？"_s;

bool isEnter(const QEvent *event)
{
    // Only key presses count, and both the main Return key and keypad Enter are accepted.
    if (event->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<const QKeyEvent *>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// Leaving a field for another one; opening a drop-down or switching windows is not leaving it.
bool isLeaving(const QEvent *event)
{
    if (event->type() != QEvent::FocusOut)
        return false;
    const Qt::FocusReason reason = static_cast<const QFocusEvent *>(event)->reason();
    return reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason;
}

// The main window's pages stay disabled while an address is looked up, and come back in any case.
class DisabledWhileAlive
{
public:
    // The destructor always enables the widget, even one that was disabled before. Copying is
    // deleted so that only one object restores it.
    explicit DisabledWhileAlive(QWidget *widget) : m_widget(widget) { m_widget->setEnabled(false); }
    ~DisabledWhileAlive() { m_widget->setEnabled(true); }
    DisabledWhileAlive(const DisabledWhileAlive &) = delete;
    DisabledWhileAlive &operator=(const DisabledWhileAlive &) = delete;

private:
    QWidget *m_widget;
};

} // namespace

ContactsPage::ContactsPage(const AppContext &context, QWidget *parent) : Page(parent), m_context(context)
{
    setObjectName(u"AdvOfficePager11"_s);
    // The cursor exists only with a database. The actions that use it go through run, which does
    // nothing without one.
    if (m_context.data)
        m_cursor = std::make_unique<ContactCursor>(*m_context.data);
    // buildPage creates m_contacts, which the controller below takes by reference, so it has to
    // come first.
    buildPage();
    m_listing = std::make_unique<ContactListController>(
        m_context.data, *m_contacts, [this](const QString &error) { m_context.dialogs->errorBox(error); });
    // Shown with the searched text when a name search finds nothing.
    m_listing->setNothingFoundHandler([this](const QString &text) {
        m_context.dialogs->notice(u"「%1」に当てはまる連絡先はありません。\n"
                                  "会社名かフリガナの一部で探し直すか、「検索」で全ての連絡先を表示してください。"_s.arg(text));
    });
    // Connections need the widgets that buildPage made, so this comes last.
    connectControls();
}

ContactsPage::~ContactsPage() = default;

void ContactsPage::buildPage()
{
    m_browseRadio = new QRadioButton(u"検索"_s);
    m_browseRadio->setObjectName(u"RButton1"_s);
    // The frame's search box and button beside the list say "検索" too.
    m_browseRadio->setAccessibleName(u"検索（登録済みの連絡先を表示）"_s);
    m_entryRadio = new QRadioButton(u"登録"_s);
    m_entryRadio->setObjectName(u"RButton2"_s);
    m_browseRadio->setChecked(true);

    m_startValueSpin = new QSpinBox;
    m_startValueSpin->setObjectName(u"Spin1"_s);
    // The start value can range from zero up to ContactNumbering::highestCode.
    m_startValueSpin->setRange(0, ContactNumbering::highestCode);
    m_startValueSpin->setAccessibleName(u"初期値"_s);
    auto *startLabel = new QLabel(u"初期値"_s);
    startLabel->setBuddy(m_startValueSpin);

    auto makeButton = [](const QString &name, const QString &text) {
        auto *button = new QPushButton(text);
        button->setObjectName(name);
        return button;
    };
    m_copyButton = makeButton(u"AdvGlassButton2"_s, u"ｺﾋﾟｰ"_s);
    m_saveButton = makeButton(u"AdvGlassButton4"_s, u"保存"_s);
    m_deleteButton = makeButton(u"AdvGlassButton5"_s, u"削除"_s);
    auto makeMove = [](const QString &name, const QString &text, const QString &label) {
        auto *button = new QToolButton;
        button->setObjectName(name);
        button->setText(text);
        button->setAccessibleName(label);
        button->setToolTip(label);
        return button;
    };
    m_firstButton = makeMove(u"ShineSpeedButton7"_s, u"|◀"_s, u"最初"_s);
    m_previousButton = makeMove(u"ShineSpeedButton1"_s, u"◀"_s, u"前"_s);
    m_nextButton = makeMove(u"ShineSpeedButton2"_s, u"▶"_s, u"次"_s);
    m_lastButton = makeMove(u"ShineSpeedButton8"_s, u"▶|"_s, u"最後"_s);
    // The form gets the four move buttons to place among its fields.
    m_formFields = new ContactFormWidget({m_firstButton, m_previousButton, m_nextButton, m_lastButton});
    // The files widget reads the start value only when it needs it, through the first lambda, and
    // rebuilds the list through the second.
    m_files = new AddressBookFilesWidget(
        m_context, [this] { return m_startValueSpin->value(); }, [this] { rebuildContactList(); });

    m_contacts = new ContactListModel(this);
    m_contactListView = new QListView;
    m_contactListView->setObjectName(u"ListBox4"_s);
    m_contactListView->setAccessibleName(u"連絡先一覧"_s);
    m_contactListView->setModel(m_contacts);
    // The address and the marks in a column.
    m_contactListView->setItemDelegate(new ContactLineDelegate(m_contactListView));
    // All rows have the same height, so the view need not measure each one of a long list.
    m_contactListView->setUniformItemSizes(true);
    m_contactListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Shift, Ctrl and "全て選択" pick many contacts for the group and team actions.
    m_contactListView->setSelectionMode(QAbstractItemView::ExtendedSelection);

    // The group and team actions: buttons under the list and the list's context menu (the Menu key
    // and Shift+F10 open it from the keyboard).
    m_selectAllButton = new QPushButton(u"全て選択"_s);
    m_selectAllButton->setObjectName(u"ContactsSelectAll"_s);
    m_selectAllButton->setAccessibleName(u"連絡先一覧を全て選択"_s);
    auto *listButtons = new QGridLayout;
    listButtons->addWidget(m_selectAllButton, 0, 0);
    auto *selectAllAction = new QAction(u"全て選択"_s, m_contactListView);
    selectAllAction->setObjectName(u"ContactsSelectAllAction"_s);
    connect(selectAllAction, &QAction::triggered, this, [this] { run([this] { selectAllContacts(); }); });
    m_contactListView->addAction(selectAllAction);
    connect(m_selectAllButton, &QPushButton::clicked, selectAllAction, &QAction::trigger);
    // Each of the four group and team kinds gets a context-menu action and a button that triggers
    // that same action.
    const std::pair<GroupChange::Kind, QString> kinds[] = {
        {GroupChange::Kind::AddToGroup, u"ContactsAddToGroup"_s},
        {GroupChange::Kind::RemoveFromGroup, u"ContactsRemoveFromGroup"_s},
        {GroupChange::Kind::AddToTeam, u"ContactsAddToTeam"_s},
        {GroupChange::Kind::RemoveFromTeam, u"ContactsRemoveFromTeam"_s},
    };
    // Starts at 1 because cell (0,0) holds the select-all button; in three columns the four
    // buttons land at (0,1), (0,2), (1,0) and (1,1).
    int place = 1;
    for (const auto &[kind, name] : kinds) {
        auto *action = new QAction(GroupChange::actionText(kind), m_contactListView);
        action->setObjectName(name + u"Action"_s);
        connect(action, &QAction::triggered, this, [this, kind] { run([this, kind] { changeGroups(kind); }); });
        m_contactListView->addAction(action);
        auto *button = new QPushButton(GroupChange::actionText(kind));
        button->setObjectName(name);
        // chopped(1) drops the last character of the action text before it joins the accessible
        // name.
        button->setAccessibleName(u"選んだ連絡先を"_s + GroupChange::actionText(kind).chopped(1));
        connect(button, &QPushButton::clicked, action, &QAction::trigger);
        listButtons->addWidget(button, place / 3, place % 3);
        ++place;
    }
    // The context menu is built from the actions added to the view above.
    m_contactListView->setContextMenuPolicy(Qt::ActionsContextMenu);

    auto *modes = new QHBoxLayout;
    modes->addWidget(m_browseRadio);
    modes->addWidget(m_entryRadio);
    modes->addStretch();
    modes->addWidget(startLabel);
    modes->addWidget(m_startValueSpin);
    auto *buttons = new QHBoxLayout;
    for (QPushButton *button : {m_copyButton, m_saveButton, m_deleteButton})
        buttons->addWidget(button);
    buttons->addStretch();
    auto *left = new QVBoxLayout;
    left->addLayout(modes);
    left->addWidget(m_formFields);
    left->addLayout(buttons);
    left->addWidget(m_files);
    left->addStretch();
    auto *layout = new QHBoxLayout(this);
    layout->addLayout(left, 3);
    auto *right = new QVBoxLayout;
    right->addWidget(m_contactListView, 1);
    right->addLayout(listButtons);
    layout->addLayout(right, 2);

    // Entry order: company, reading, group, address, telephones, persons, mail, then "保存".
    QList<QWidget *> order = m_formFields->entryOrder();
    order << m_saveButton;
    // Tab from the code field goes to the first entry field, then each field to the next, ending
    // on the save button.
    setTabOrder(m_formFields->codeEdit(), order.first());
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order.at(i - 1), order.at(i));
}

void ContactsPage::connectControls()
{
    // clicked is sent even when the button is already checked, which lets a click on "登録" start a
    // fresh entry each time.
    connect(m_entryRadio, &QRadioButton::clicked, this, [this] { modeChosen(Mode::Entry); });
    connect(m_browseRadio, &QRadioButton::clicked, this, [this] { modeChosen(Mode::Browse); });
    connect(m_copyButton, &QPushButton::clicked, this, [this] {
        run([this] {
            if (settleChanges())
                copyContact();
        });
    });
    connect(m_saveButton, &QPushButton::clicked, this, [this] { run([this] { saveContact(); }); });
    connect(m_deleteButton, &QPushButton::clicked, this, [this] { run([this] { deleteContact(); }); });
    // Pointers to ContactCursor members. Each button settles changes, then loads the code that its
    // move returns.
    const std::pair<QToolButton *, QString (ContactCursor::*)()> moves[] = {
        {m_firstButton, &ContactCursor::first},
        {m_previousButton, &ContactCursor::previous},
        {m_nextButton, &ContactCursor::next},
        {m_lastButton, &ContactCursor::last},
    };
    for (const auto &[button, move] : moves) {
        connect(button, &QToolButton::clicked, this, [this, move] {
            run([this, move] {
                if (settleChanges())
                    moveTo((m_cursor.get()->*move)());
            });
        });
    }
    // The keyboard moves the current row; a click on the row already shown still counts.
    connect(m_contactListView->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current, const QModelIndex &previous) {
                // m_restoringList stops the setCurrentIndex below from running this handler again
                // while the old row is put back.
                if (m_restoringList || !current.isValid())
                    return;
                bool done = false;
                run([&] {
                    if (settleChanges()) {
                        selectFromList(current);
                        done = true;
                    }
                });
                // done stays false when the question about unsaved changes is cancelled or the
                // save fails. The previous row is then made current again, so the list keeps
                // matching the form.
                if (!done) {
                    m_restoringList = true;
                    m_contactListView->selectionModel()->setCurrentIndex(previous, QItemSelectionModel::ClearAndSelect);
                    m_restoringList = false;
                }
            });
    // Both signals go to listRowChosen, which covers a click on the row that is already current,
    // where currentRowChanged is not sent.
    connect(m_contactListView, &QListView::clicked, this, [this](const QModelIndex &index) { listRowChosen(index); });
    connect(m_contactListView, &QListView::activated, this, [this](const QModelIndex &index) { listRowChosen(index); });

    QComboBox *groupEditor = m_formFields->groupEditor();
    // Picking a line in the group editor sets the group unit from that name.
    ContactFormWidget::whenLineChosen(groupEditor, [this, groupEditor](int index) {
        run([this, groupEditor, index] { groupByName(groupEditor->itemText(index)); });
    });
    connect(m_formFields->addressSearchButton(), &QToolButton::clicked, this,
            [this] { run([this] { addressToPostal(); }); });

    // eventFilter below acts on the focus, Enter and mouse events of these five objects.
    for (QObject *watched :
         std::initializer_list<QObject *>{m_formFields->codeEdit(), m_formFields->postalCodeEdit(),
                                          m_formFields->addressBox(), groupEditor, groupEditor->lineEdit()})
        watched->installEventFilter(this);
}

void ContactsPage::attachSearchControls(QComboBox *searchBox, QAbstractButton *listAllButton)
{
    // A box is attached once; passing the same box again is skipped, so filters and connections
    // are not doubled.
    if (searchBox && searchBox != m_searchBox) {
        m_searchBox = searchBox;
        ContactFormWidget::prepareDropDown(m_searchBox);
        m_searchBox->installEventFilter(this);
        m_searchBox->lineEdit()->installEventFilter(this);
        ContactFormWidget::whenLineChosen(
            m_searchBox, [this](int index) { run([this, index] { groupSearch(m_searchBox->itemText(index)); }); });
    }
    if (listAllButton && listAllButton != m_listAllButton) {
        m_listAllButton = listAllButton;
        connect(m_listAllButton, &QAbstractButton::clicked, this, [this] { run([this] { listAll(); }); });
    }
}

// The frame is the window the page sits in; it is known once the page has been placed in it.
void ContactsPage::attachFrame()
{
    // qobject_cast gives null when the window is not a MainWindow; the page then works without a
    // frame, and isActiveSubPage treats it as active.
    auto *frame = qobject_cast<MainWindow *>(window());
    if (!frame || frame == m_frame)
        return;
    m_frame = frame;
    attachSearchControls(frame->groupSearchBox(), frame->groupSearchButton());
    connect(frame, &MainWindow::groupListsRefreshRequested, this, [this] { run([this] { refreshGroupLists(); }); });
    // Every change of sub-page returns the contacts sub-page to browse mode.
    connect(frame, &MainWindow::subPageChanged, this, [this] { setMode(Mode::Browse); });
}

void ContactsPage::run(const std::function<void()> &action)
{
    // Without a database or dialogs the action is dropped; otherwise it runs inside the dialogs'
    // guard.
    if (m_context.data && m_context.dialogs)
        m_context.dialogs->guard(action);
}

void ContactsPage::throwOnReadError()
{
    // A non-empty lastError counts as a failure of the latest read, so callers check right after
    // each read.
    if (m_context.data && !m_context.data->lastError().isEmpty())
        throw ActionError(m_context.data->lastError());
}

bool ContactsPage::eventFilter(QObject *watched, QEvent *event)
{
    // Leaving the code field reloads that contact, and leaving the postal code fills the address.
    if (watched == m_formFields->codeEdit() && isLeaving(event)) {
        run([this] { reloadByCode(); });
    } else if (watched == m_formFields->postalCodeEdit() && isLeaving(event)) {
        run([this] { postalToAddress(); });
    } else if (watched == m_formFields->addressBox() && isEnter(event)) {
        m_formFields->telEdit()->setFocus(Qt::TabFocusReason);
        // Enter is consumed so that the address combo box does not act on it.
        return true;
    } else if (watched == m_formFields->groupEditor()) {
        // Enter reads two typed digits as a group number and is consumed; leaving the field does
        // the same.
        if (isEnter(event)) {
            run([this] { groupByNumber(); });
            return true;
        }
        if (isLeaving(event))
            run([this] { groupByNumber(); });
    } else if (watched == m_formFields->groupEditor()->lineEdit() && event->type() == QEvent::MouseButtonPress) {
        // A mouse press empties the line and the group unit, ready for new text.
        m_formFields->groupEditor()->setEditText(QString());
        m_formFields->setGroupUnit(QString());
    } else if (m_searchBox && watched == m_searchBox) {
        if (isEnter(event)) {
            // Enter and leaving both search by name; the flag tells the controller which one
            // happened.
            run([this] { nameSearch(true); });
            return true;
        }
        if (isLeaving(event))
            run([this] { nameSearch(false); });
    } else if (m_searchBox && watched == m_searchBox->lineEdit() && event->type() == QEvent::MouseButtonPress) {
        clearSearchBox();
    }
    // Every event, handled or not, then goes on to the base filter, except the consumed Enter
    // keys.
    return Page::eventFilter(watched, event);
}

QStringList ContactsPage::groupNames() const
{
    // Without settings the list is empty, so name-to-number lookups find nothing.
    return m_context.settings ? GroupNames::readGroups(*m_context.settings) : QStringList();
}

QString ContactsPage::groupNameOf(const QString &number) const
{
    // Only GR01..GR15 exist; another number has no name.
    bool ok = false;
    const int n = number.toInt(&ok);
    // "03" reads the setting "GR03"; "3" or "16" give an empty name, because the number must have
    // two digits and lie within groupCount.
    if (!m_context.settings || !ok || number.size() != 2 || n < 1 || n > GroupNames::groupCount)
        return {};
    return m_context.settings->readString(u"GR"_s + number);
}

void ContactsPage::refreshGroupLists()
{
    const QStringList names = ContactSearch::pickNames(groupNames());
    // clear() also loses the typed text, so it is kept and written back. Index -1 leaves no item
    // selected.
    const QString editorText = m_formFields->groupEditor()->currentText();
    m_formFields->groupEditor()->clear();
    m_formFields->groupEditor()->addItems(names);
    m_formFields->groupEditor()->setCurrentIndex(-1);
    m_formFields->groupEditor()->setEditText(editorText);
    if (m_searchBox) {
        const QString searchText = m_searchBox->currentText();
        m_searchBox->clear();
        m_searchBox->addItems(names);
        m_searchBox->setCurrentIndex(-1);
        m_searchBox->setEditText(searchText);
    }
}

bool ContactsPage::isActiveSubPage() const
{
    // Without a frame the page counts as the active sub-page.
    return !m_frame || m_frame->subPager()->currentWidget() == this;
}

void ContactsPage::clearSearchBox()
{
    if (m_searchBox) {
        // The index goes to -1 first, so no item stays chosen behind the empty text.
        m_searchBox->setCurrentIndex(-1);
        m_searchBox->setEditText(QString());
    }
}

// --- modes and the form

ContactsPage::Mode ContactsPage::mode() const
{
    return m_entryRadio->isChecked() ? Mode::Entry : Mode::Browse;
}

void ContactsPage::setMode(Mode mode)
{
    (mode == Mode::Entry ? m_entryRadio : m_browseRadio)->setChecked(true);
    // Kept apart from the radios because a click checks a radio before modeChosen runs.
    m_lastMode = mode;
}

void ContactsPage::markClean()
{
    // The snapshot that settleChanges compares the form against with ==.
    m_clean = form();
}

bool ContactsPage::settleChanges()
{
    // Without dialogs there is no way to ask, so changes count as settled.
    if (!m_context.dialogs || form() == m_clean)
        return true;
    // Yes returns saveContact's result, which is false when the save is refused; No brings back
    // the snapshot. Any other answer keeps the form and stops the action.
    switch (m_context.dialogs->askSaveChanges()) {
    case Dialogs::Answer::Yes:
        return saveContact();
    case Dialogs::Answer::No:
        setForm(m_clean);
        return true;
    default:
        return false;
    }
}

// "登録" starts a new entry (also when it is already checked); "検索" only selects browse mode.
void ContactsPage::modeChosen(Mode chosen)
{
    const Mode before = m_lastMode;
    // Browse while already browsing does nothing; Entry always goes on, so a second click starts
    // another new entry.
    if (chosen == Mode::Browse && before == Mode::Browse)
        return;
    // The button is already checked; a save first stores in the mode the form was filled in.
    setMode(before);
    bool done = false;
    run([&] {
        if (!settleChanges())
            return;
        if (chosen == Mode::Entry)
            newEntry();
        else
            setMode(Mode::Browse);
        done = true;
    });
    // A cancelled question or failed save leaves the radios as they were.
    if (!done)
        setMode(before);
}

void ContactsPage::listRowChosen(const QModelIndex &index)
{
    // A click whose row change was cancelled lands on a row that is not current.
    if (index != m_contactListView->currentIndex())
        return;
    // The row already shown, unchanged: the current-row change loaded it.
    if (index.isValid() && mode() == Mode::Browse && form() == m_clean &&
        m_formFields->codeEdit()->text() == m_contacts->codeAt(index.row())) {
        clearSearchBox();
        return;
    }
    run([this, index] {
        if (settleChanges())
            selectFromList(index);
    });
}

bool ContactsPage::leave()
{
    if (!m_context.data || !m_context.dialogs)
        return true;
    bool settled = false; // also when saving failed
    run([&] { settled = settleChanges(); });
    return settled;
}

ContactForm ContactsPage::form() const
{
    return m_formFields->form();
}

void ContactsPage::setForm(const ContactForm &form)
{
    m_formFields->setForm(form);
    markClean();
}

void ContactsPage::showContact(const ContactRecord &contact)
{
    // Group numbers in the record get their names through groupNameOf.
    setForm(ContactForm::fromRecord(contact, [this](const QString &number) { return groupNameOf(number); }));
}

void ContactsPage::clearFormKeepingCode()
{
    // Every field empty except the code.
    ContactForm empty;
    empty.code = m_formFields->codeEdit()->text();
    setForm(empty);
}

void ContactsPage::proposeNextFreeCode()
{
    if (!m_context.data)
        return;
    // Searches for a free code starting at the spin box value. An empty result means none was
    // found, and the form is left as it is.
    const QString code = ContactNumbering::nextFreeCode(*m_context.data, m_startValueSpin->value());
    throwOnReadError();
    if (code.isEmpty())
        return;
    m_formFields->codeEdit()->setText(code);
    // Remembered so that writeContact can tell the save the code was proposed.
    m_proposedCode = code;
    m_copyPending = false;
}

ContactEditor::Result ContactsPage::writeContact()
{
    ContactForm shown = form();
    // Counts as proposed only in entry mode with the code unchanged; if the user replaced a
    // proposed code with another, this is false.
    const bool proposed = mode() == Mode::Entry && !shown.code.isEmpty() && shown.code == m_proposedCode;
    ContactEditor::Result result = ContactEditor(*m_context.data).save(shown, mode(), proposed);
    if (!result.ok())
        return result;
    if (result.savedCode != shown.code) {
        // Another PC took the proposed code meanwhile: the form shows the code the contact was saved under.
        shown.code = result.savedCode;
        m_formFields->codeEdit()->setText(shown.code);
    }
    m_proposedCode.clear();
    // Positions the cursor at the saved contact so the move buttons continue from it.
    m_cursor->locate(shown.code);
    // Read back: a new address has cleared the 不達 mark.
    const std::optional<ContactRecord> stored = addressBook().contactByCode(shown.code);
    throwOnReadError();
    if (stored) {
        // Updates the list row for the code, or adds one for a new contact.
        m_contacts->replaceOrAppend({stored->tcode, stored->com1, stored->tan1, stored->group, stored->mail,
                                     stored->optOut, stored->undeliverable});
        // Only the marks are refreshed from the stored record; the other fields keep what was
        // typed.
        m_formFields->showMarks(ContactForm::fromRecord(*stored, {}));
    }
    return result;
}

// --- actions

void ContactsPage::newEntry()
{
    if (m_copyPending) {
        // A pending copy uses the form's own clearing for copies instead of emptying everything
        // but the code.
        m_formFields->clearForCopy();
    } else {
        clearFormKeepingCode();
    }
    // Proposing a code also clears m_copyPending, so the next new entry empties the form again.
    proposeNextFreeCode();
    m_formFields->company1Edit()->setFocus(Qt::OtherFocusReason);
    setMode(Mode::Entry);
    // Taken after the code is filled in, so a fresh entry does not count as an unsaved change.
    markClean();
}

void ContactsPage::copyContact()
{
    // The flag must be set before newEntry, which reads it.
    m_copyPending = true;
    setMode(Mode::Entry);
    newEntry();
}

bool ContactsPage::saveContact()
{
    // Without a code nothing is saved, and the typed fields stay in the form.
    if (m_formFields->codeEdit()->text().isEmpty()) {
        // No code yet: the entry mode gives one; what was typed stays in the form until then.
        m_context.dialogs->notice(
            cannotSaveText + u"\n「コード」が空です。新しい連絡先は、先に「登録」を選んでコードを付けてから入力し、"
                             "「保存」を押してください（「登録」を選ぶと入力欄は空になります）。"_s);
        return false;
    }
    // A blank pasted with a value from a spreadsheet is invisible and would spoil it: it goes first.
    for (QLineEdit *edit : {m_formFields->codeEdit(), m_formFields->postalCodeEdit(), m_formFields->telEdit(),
                            m_formFields->mailEdit()}) {
        // Only changed values are written back, so an untouched field keeps its text as it was.
        if (const QString clean = ContactValues::withoutBlanks(edit->text()); clean != edit->text())
            edit->setText(clean);
    }
    // A mistyped address would be skipped silently by every send: ask before storing it.
    const QString mail = m_formFields->mailEdit()->text();
    if (!mail.isEmpty() && !isValidMailAddress(mail) &&
        !m_context.dialogs->askYesNo(u"メールアドレスが正しくありません。このまま保存しますか？"_s,
                                     Dialogs::Default::Safe)) {
        m_formFields->mailEdit()->setFocus(Qt::OtherFocusReason);
        return false;
    }
    // The save stops with focus on the consent date when parseDay gives nothing for its text.
    if (!ContactForm::parseDay(m_formFields->consentEdit()->text())) {
        m_context.dialogs->notice(
            u"同意日が日付として読めません。2026/04/01 のように年/月/日で入力するか、空にしてください。"_s);
        m_formFields->consentEdit()->setFocus(Qt::OtherFocusReason);
        return false;
    }
    const ContactEditor::Result result = writeContact();
    // Failed becomes an ActionError for the guard; Refused is only a notice and returns false, so
    // settleChanges also blocks the action.
    if (result.kind == ContactEditor::Result::Kind::Failed)
        throw ActionError(result.message);
    if (result.kind == ContactEditor::Result::Kind::Refused) {
        m_context.dialogs->notice(result.message);
        return false;
    }
    // A save always ends in browse mode with the form as the new snapshot.
    setMode(Mode::Browse);
    markClean();
    m_context.dialogs->notice(savedText);
    return true;
}

void ContactsPage::deleteContact()
{
    const QString code = m_formFields->codeEdit()->text();
    if (code.isEmpty())
        return;
    // throwOnReadError first tells a failed read from a code that is not in the book.
    if (!addressBook().contactExists(code)) {
        throwOnReadError();
        m_context.dialogs->inform(ContactEditor::codeMissingMessage(code));
        return;
    }
    if (!m_context.dialogs->askYesNo(deleteQuestion, Dialogs::Default::Safe))
        return;
    // Runs only after a Yes; the Safe default makes Enter keep the contact.
    const ContactEditor::Result result = ContactEditor(*m_context.data).remove(code);
    if (result.kind == ContactEditor::Result::Kind::Failed)
        throw ActionError(result.message);
    if (result.kind == ContactEditor::Result::Kind::Refused) {
        m_context.dialogs->inform(result.message);
        return;
    }
    // The list is rebuilt and the form emptied, but the deleted code stays in the code field.
    rebuildContactList();
    clearFormKeepingCode();
    m_context.dialogs->inform(deletedText);
}

void ContactsPage::moveTo(const QString &code)
{
    setMode(Mode::Browse);
    // The cursor move may have failed on a read, which is checked before its empty result is
    // trusted.
    throwOnReadError();
    // An empty code, which the cursor returns when it has no contact to go to, empties the code
    // field and the form.
    if (code.isEmpty()) {
        m_formFields->codeEdit()->clear();
        clearFormKeepingCode();
        return;
    }
    const std::optional<ContactRecord> contact = addressBook().contactByCode(code);
    throwOnReadError();
    // The form is emptied before showing, so a contact that is no longer there leaves only the
    // code.
    clearFormKeepingCode();
    if (contact)
        showContact(*contact);
}

void ContactsPage::selectFromList(const QModelIndex &index)
{
    clearSearchBox();
    // Picking from the list always returns to browse mode, even when the row is invalid.
    if (mode() == Mode::Entry)
        setMode(Mode::Browse);
    if (!index.isValid())
        return;
    m_formFields->codeEdit()->setText(m_contacts->codeAt(index.row()));
    reloadByCode();
}

void ContactsPage::reloadByCode()
{
    const QString code = m_formFields->codeEdit()->text();
    // locate both checks the code and moves the cursor there; an unknown code leaves the form as
    // typed.
    if (code.isEmpty() || !m_cursor->locate(code)) {
        throwOnReadError();
        return;
    }
    const std::optional<ContactRecord> contact = addressBook().contactByCode(code);
    throwOnReadError();
    if (!contact)
        return;
    clearFormKeepingCode();
    showContact(*contact);
}

void ContactsPage::rebuildContactList()
{
    m_listing->listAll();
}

// --- searches

void ContactsPage::listAll()
{
    clearSearchBox();
    rebuildContactList();
}

void ContactsPage::nameSearch(bool enterPressed)
{
    if (!m_searchBox)
        return;
    const QString text = m_searchBox->currentText();
    // An empty box starts no search.
    if (text.isEmpty())
        return;
    m_listing->searchByName(text, enterPressed);
}

void ContactsPage::groupSearch(const QString &name)
{
    // Choices made while another sub-page is current are ignored.
    if (!isActiveSubPage())
        return;
    m_searchBox->setEditText(name);
    // Uses the search box's rule, the highest number with that name; an unknown name lists
    // nothing.
    const std::optional<QString> number = ContactSearch::searchGroupNumber(groupNames(), name);
    if (!number)
        return;
    m_listing->listGroup(*number, name);
}

void ContactsPage::groupByName(const QString &name)
{
    m_formFields->groupEditor()->setEditText(name);
    // An unknown name leaves the group unit empty.
    m_formFields->setGroupUnit(ContactSearch::editorGroupNumber(groupNames(), name).value_or(QString()));
}

void ContactsPage::groupByNumber()
{
    // Only two digits are read; "16" sets the unit but shows an empty name, since groupNameOf
    // knows only 01..15.
    const std::optional<QString> number = ContactSearch::typedGroupNumber(m_formFields->groupEditor()->currentText());
    if (!number)
        return;
    m_formFields->setGroupUnit(*number);
    m_formFields->groupEditor()->setCurrentIndex(-1);
    m_formFields->groupEditor()->setEditText(groupNameOf(*number));
}

// --- postal codes

const QStringList &ContactsPage::addressChoiceZips() const
{
    return m_formFields->addressZips();
}

void ContactsPage::postalToAddress()
{
    // Looks up only in entry mode, and only when a postal code was typed.
    if (mode() != Mode::Entry || m_formFields->postalCodeEdit()->text().isEmpty())
        return;
    const PostalLookup::Candidates found = PostalLookup::byZip(*m_context.data, m_formFields->postalCodeEdit()->text());
    throwOnReadError();
    if (found.isEmpty())
        return;
    // A typed address is replaced only after a Yes, with Safe as the default.
    if (!m_formFields->addressBox()->currentText().isEmpty() &&
        !m_context.dialogs->confirm(overwriteQuestion, Dialogs::Default::Safe))
        return;
    m_formFields->setAddressChoices(found.lines, found.zips);
    m_formFields->addressBox()->setCurrentIndex(0);
    // The first candidate is shown and chosen.
    m_formFields->addressBox()->setEditText(found.lines.first());
}

void ContactsPage::addressToPostal()
{
    if (mode() != Mode::Entry)
        return;
    const QString text = m_formFields->addressBox()->currentText();
    // An empty address would offer the whole national list.
    if (trimBlanks(text).isEmpty())
        return;
    PostalLookup::Candidates found;
    {
        // The main pager, or this page without a frame, stays disabled until the block ends, also
        // when a read error throws.
        DisabledWhileAlive disabled(m_frame ? static_cast<QWidget *>(m_frame->mainPager()) : this);
        found = PostalLookup::byAddress(*m_context.data, text);
        throwOnReadError();
    }
    if (found.isEmpty()) {
        m_context.dialogs->inform(noDataText);
        return;
    }
    m_formFields->setAddressChoices(found.lines, found.zips);
    // The candidates are offered with none chosen, so the user picks one.
    m_formFields->addressBox()->setCurrentIndex(-1);
    m_formFields->addressBox()->setEditText(QString());
}

// --- page life

void ContactsPage::enter()
{
    // Entering the page attaches the frame on the first entry, refills the search drop-down and
    // reads the list again.
    attachFrame();
    m_files->refreshImportButton();
    setMode(Mode::Browse);
    clearSearchBox();
    if (m_searchBox) {
        m_searchBox->clear();
        m_searchBox->addItems(ContactSearch::pickNames(groupNames()));
        clearSearchBox();
    }
    rebuildContactList();
}

void ContactsPage::loadSettings(Settings &settings)
{
    attachFrame();
    // The start value and the print order are stored under these keys.
    m_startValueSpin->setValue(settings.readInteger(u"Spinmax"_s));
    m_files->setPrintsByCode(settings.readBoolean(u"group1"_s));
    setMode(Mode::Browse);
}

void ContactsPage::saveSettings(Settings &settings)
{
    settings.writeInteger(u"Spinmax"_s, m_startValueSpin->value());
    settings.writeBoolean(u"group1"_s, m_files->printsByCode());
}

// --- import and the address list

// --- large address book

NameSearchWorker *ContactsPage::backgroundSearch()
{
    return m_listing->backgroundSearch();
}

// --- many contacts at once

QStringList ContactsPage::selectedCodes() const
{
    QModelIndexList rows = m_contactListView->selectionModel()->selectedRows();
    // Sorted by row, so the codes come in list order; empty codes are dropped and each code is
    // kept once.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    QStringList codes;
    for (const QModelIndex &row : rows) {
        const QString code = m_contacts->codeAt(row.row());
        if (!code.isEmpty() && (codes.isEmpty() || codes.constLast() != code))
            codes << code;
    }
    codes.removeDuplicates();
    return codes;
}

void ContactsPage::selectAllContacts()
{
    // The list reads a long book page by page: all of it is read before everything is selected.
    while (m_contacts->canFetchMore())
        m_contacts->fetchMore();
    if (!m_contacts->readError().isEmpty())
        throw ActionError(m_contacts->readError());
    m_contactListView->selectAll();
    m_contactListView->setFocus(Qt::OtherFocusReason);
}

void ContactsPage::changeGroups(GroupChange::Kind kind)
{
    const QStringList codes = selectedCodes();
    // With nothing selected, the user is told so and nothing changes.
    if (codes.isEmpty()) {
        m_context.dialogs->notice(GroupChange::nothingSelectedText());
        return;
    }
    // The form may show one of them with a change not yet saved.
    if (!settleChanges())
        return;
    const QStringList teams = m_context.settings ? GroupNames::readTeams(*m_context.settings) : QStringList();
    const std::optional<QString> chosen = m_context.dialogs->chooseItem(
        GroupChange::caption(kind), GroupChange::prompt(kind, int(codes.size())),
        GroupChange::choices(kind, groupNames(), teams));
    if (!chosen)
        return;
    // A whole book of a hundred thousand takes a second or two.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const DataResult changed = GroupChange::apply(*m_context.data, kind, codes, *chosen);
    QApplication::restoreOverrideCursor();
    if (!changed.ok)
        throw ActionError(changed.message);
    // The contact in the form shows its group as stored now.
    if (const QString shown = m_formFields->codeEdit()->text(); mode() == Mode::Browse && codes.contains(shown)) {
        const std::optional<ContactRecord> stored = addressBook().contactByCode(shown);
        throwOnReadError();
        if (stored) {
            showContact(*stored);
            markClean();
        }
    }
    // The notice gets both the number selected and the number of rows changed, which may differ.
    m_context.dialogs->notice(GroupChange::resultText(kind, *chosen, int(codes.size()), changed.rows));
}
