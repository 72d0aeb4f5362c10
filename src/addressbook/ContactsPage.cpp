#include "ContactsPage.h"

#include "NameSearchWorker.h"

#include "AddressListSheet.h"
#include "ContactCursor.h"
#include "ContactImport.h"
#include "ContactLineDelegate.h"
#include "ContactListModel.h"
#include "ContactNumbering.h"
#include "ContactSearch.h"
#include "CsvContactReader.h"
#include "Desktop.h"
#include "Dialogs.h"
#include "EnterKeyFilter.h"
#include "GroupNames.h"
#include "ImportColumnsDialog.h"
#include "KanaCaptureEdit.h"
#include "KanaReading.h"
#include "MailAddress.h"
#include "NameSearchWorker.h"
#include "PostalLookup.h"
#include "PrivateProfile.h"
#include "Settings.h"
#include "Database.h"
#include "TextHelpers.h"
#include "MainWindow.h"
#include "VCardReader.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStringListModel>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

const QString savedText = u"保存しました！！"_s;
const QString cannotSaveText = u"保存出来ません！！"_s;
const QString deleteQuestion = u"削除しても宜しいですか？"_s;
const QString deletedText = u"削除しました！！"_s;
const QString noDataText = u"データはありません。"_s;
const QString overwriteQuestion = u"住所が入力されています。上書きして宜しいですか？"_s;

// Fields typed in Latin letters and digits only.
void closeInputMethod(QWidget *widget)
{
    widget->setAttribute(Qt::WA_InputMethodEnabled, false);
    widget->setInputMethodHints(Qt::ImhLatinOnly | Qt::ImhNoPredictiveText);
}

bool isEnter(const QEvent *event)
{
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

bool isListKey(const QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto *key = static_cast<const QKeyEvent *>(event);
    if (key->modifiers() & Qt::AltModifier)
        return false;
    switch (key->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        return true;
    default:
        return false;
    }
}

// Qt also sends `activated` when editing ends (Enter, leaving the box) with a text equal to an
// item. Only a line chosen in the list (the open list, or the arrow keys on the box) is passed on.
class ListChoice : public QObject
{
public:
    ListChoice(QComboBox *box, std::function<void(int)> chosen)
        : QObject(box), m_box(box), m_list(box->view()->parentWidget()), m_chosen(std::move(chosen))
    {
        // The open list closes just before it reports the line chosen in it.
        m_list->installEventFilter(this);
        box->installEventFilter(this);
        connect(box, &QComboBox::activated, this, [this](int index) {
            if (!m_armed)
                return;
            m_armed = false;
            m_chosen(index);
        });
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_list && event->type() == QEvent::Hide)
            m_armed = true;
        else if (watched == m_box && isListKey(event))
            m_armed = true;
        else if (watched == m_box && (event->type() == QEvent::FocusOut || event->type() == QEvent::KeyPress))
            m_armed = false; // editing ends here: what Qt activates now was not chosen
        return false;
    }

private:
    QComboBox *m_box;
    QWidget *m_list;
    std::function<void(int)> m_chosen;
    bool m_armed = false;
};

void prepareDropDown(QComboBox *box)
{
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    // Typed text is a search or a number, never completed to a list entry.
    box->setCompleter(nullptr);
}

// The main window's pages stay disabled while an address is looked up, and come back in any case.
class DisabledWhileAlive
{
public:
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
    if (m_context.data)
        m_cursor = std::make_unique<ContactCursor>(*m_context.data);
    buildForm();
    connectControls();
}

ContactsPage::~ContactsPage() = default;

void ContactsPage::buildForm()
{
    m_browse = new QRadioButton(u"検索"_s);
    m_browse->setObjectName(u"RButton1"_s);
    // The frame's search box and button beside the list say "検索" too.
    m_browse->setAccessibleName(u"検索（登録済みの連絡先を表示）"_s);
    m_entry = new QRadioButton(u"登録"_s);
    m_entry->setObjectName(u"RButton2"_s);
    m_browse->setChecked(true);

    m_startValue = new QSpinBox;
    m_startValue->setObjectName(u"Spin1"_s);
    m_startValue->setRange(0, ContactNumbering::highestCode);
    m_startValue->setAccessibleName(u"初期値"_s);
    auto *startLabel = new QLabel(u"初期値"_s);
    startLabel->setBuddy(m_startValue);

    auto makeCheck = [](const QString &name, const QString &text) {
        auto *box = new QCheckBox(text);
        box->setObjectName(name);
        return box;
    };
    m_byCode = makeCheck(u"CheckBox1"_s, u"ｸﾞﾙｰﾌﾟ別"_s);
    m_importAdd = makeCheck(u"CheckBox7"_s, u"New"_s);
    m_importMail = makeCheck(u"CheckBox8"_s, u"全て"_s);
    m_importButton = new QPushButton(u"読み"_s);
    m_importButton->setObjectName(u"AdvGlassButton10"_s);
    m_importButton->setToolTip(u"ザンテックⅤの顧客、または CSV ファイルを読込みます"_s);
    m_importMenu = new QMenu(m_importButton);
    QAction *fromSibling = m_importMenu->addAction(u"ザンテックⅤから"_s, this, [this] { importFromSibling(); });
    fromSibling->setObjectName(u"ImportFromSibling"_s);
    QAction *fromCsv = m_importMenu->addAction(u"CSV ファイルから…"_s, this, [this] { importFromCsv({}); });
    fromCsv->setObjectName(u"ImportFromCsv"_s);
    m_printButton = new QPushButton(u"印刷"_s);
    m_printButton->setObjectName(u"PrintListButton"_s);
    m_printButton->setToolTip(u"メール一覧を表計算ソフトで開きます"_s);
    m_openFile = [](const QString &file) { return Desktop::open(file); };

    auto makeEdit = [](const QString &name, const QString &label) {
        auto *edit = new QLineEdit;
        edit->setObjectName(name);
        edit->setAccessibleName(label);
        return edit;
    };
    m_codeEdit = makeEdit(u"SaEdit1"_s, u"コード"_s);
    m_codeEdit->setReadOnly(true);
    m_codeEdit->setMaxLength(6);
    m_codeEdit->setValidator(new QRegularExpressionValidator(QRegularExpression(u"[0-9]{0,6}"_s), m_codeEdit));
    m_codeEdit->setToolTip(u"６桁"_s);
    closeInputMethod(m_codeEdit);

    m_company1Edit = new KanaCaptureEdit;
    m_company1Edit->setObjectName(u"Edit12"_s);
    m_company1Edit->setAccessibleName(u"会社名Ⅰ"_s);
    m_company2Edit = makeEdit(u"Edit21"_s, u"会社名Ⅱ"_s);
    m_readingEdit = makeEdit(u"Edit17"_s, u"フリガナ"_s);

    m_groupEditor = new QComboBox;
    m_groupEditor->setObjectName(u"Ed22"_s);
    m_groupEditor->setAccessibleName(u"グループ"_s);
    prepareDropDown(m_groupEditor);
    closeInputMethod(m_groupEditor);
    closeInputMethod(m_groupEditor->lineEdit());
    m_groupUnitLabel = new QLabel;
    m_groupUnitLabel->setObjectName(u"Ed22Unit"_s);
    m_groupUnitLabel->setAccessibleName(u"グループ番号"_s);
    m_groupUnitLabel->setMinimumWidth(fontMetrics().horizontalAdvance(u"000"_s));

    m_postalCodeEdit = makeEdit(u"Edit16"_s, u"〒"_s);
    m_postalCodeEdit->setToolTip(u"〒〇〇〇〇〇〇〇７桁"_s);
    m_postalCodeEdit->setMaximumWidth(fontMetrics().horizontalAdvance(u"00000000"_s) * 2);
    closeInputMethod(m_postalCodeEdit);
    m_addressBox = new QComboBox;
    m_addressBox->setObjectName(u"combo5"_s);
    m_addressBox->setAccessibleName(u"住　所"_s);
    prepareDropDown(m_addressBox);
    m_addressBox->setMaxVisibleItems(20);
    m_addressBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_addressBox->setMinimumContentsLength(20);
    // A town name can give some 70,000 lines: one model reset instead of an insert per line, and
    // rows of one height so the list never measures them all.
    m_addressLines = new QStringListModel(this);
    m_addressBox->setModel(m_addressLines);
    if (auto *lines = qobject_cast<QListView *>(m_addressBox->view()))
        lines->setUniformItemSizes(true);
    m_addressSearchButton = new QToolButton;
    m_addressSearchButton->setObjectName(u"ShineSpeedButton6"_s);
    m_addressSearchButton->setText(u"〒検索"_s);
    m_addressSearchButton->setToolTip(u"住所から郵便番号を探します"_s);

    m_telEdit = makeEdit(u"SaEdit2"_s, u"電　話"_s);
    m_faxEdit = makeEdit(u"SaEdit3"_s, u"ＦＡＸ"_s);
    m_mobileEdit = makeEdit(u"SaEdit4"_s, u"携帯"_s);
    m_person1Edit = makeEdit(u"Edit18"_s, u"担当Ⅰ"_s);
    m_person2Edit = makeEdit(u"Edit19"_s, u"担当Ⅱ"_s);
    m_mailEdit = makeEdit(u"Edit22"_s, u"メール"_s);
    m_optOutBox = new QCheckBox(u"配信停止"_s);
    m_optOutBox->setObjectName(u"chkOptOut"_s);
    m_optOutBox->setToolTip(u"この連絡先にはメールを送りません。連絡先と送信履歴は残ります。"_s);
    m_optOutDateLabel = new QLabel;
    m_optOutDateLabel->setObjectName(u"lblOptOutDate"_s);
    m_consentEdit = makeEdit(u"edtConsentDate"_s, u"同意日"_s);
    m_consentEdit->setPlaceholderText(u"例 2026/04/01（任意）"_s);
    m_undeliverableLabel = new QLabel;
    m_undeliverableLabel->setObjectName(u"lblUndeliverable"_s);
    m_undeliverableLabel->setWordWrap(true);
    m_undeliverableLabel->setStyleSheet(u"color: #b00000"_s);
    m_undeliverableLabel->hide();
    for (QLineEdit *edit : {m_telEdit, m_faxEdit, m_mobileEdit, m_mailEdit, m_consentEdit})
        closeInputMethod(edit);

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

    m_model = new ContactListModel(this);
    m_list = new QListView;
    m_list->setObjectName(u"ListBox4"_s);
    m_list->setAccessibleName(u"連絡先一覧"_s);
    m_list->setModel(m_model);
    m_list->setItemDelegate(new ContactLineDelegate(m_list)); // the address and the marks in a column
    m_list->setUniformItemSizes(true);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);

    auto *grid = new QGridLayout;
    int row = 0;
    auto addRow = [&](const QString &label, QWidget *field, QLayout *extra = nullptr) {
        auto *caption = new QLabel(label);
        caption->setBuddy(field);
        grid->addWidget(caption, row, 0);
        if (extra) {
            grid->addLayout(extra, row, 1);
        } else {
            grid->addWidget(field, row, 1);
        }
        ++row;
    };
    auto *codeRow = new QHBoxLayout;
    codeRow->addWidget(m_codeEdit);
    for (QToolButton *button : {m_firstButton, m_previousButton, m_nextButton, m_lastButton})
        codeRow->addWidget(button);
    codeRow->addStretch();
    addRow(u"コード"_s, m_codeEdit, codeRow);
    addRow(u"会社名Ⅰ"_s, m_company1Edit);
    addRow(u"会社名Ⅱ"_s, m_company2Edit);
    addRow(u"フリガナ"_s, m_readingEdit);
    auto *groupRow = new QHBoxLayout;
    groupRow->addWidget(m_groupEditor, 1);
    groupRow->addWidget(m_groupUnitLabel);
    addRow(u"グループ"_s, m_groupEditor, groupRow);
    auto *addressRow = new QHBoxLayout;
    auto *postalLabel = new QLabel(u"〒"_s);
    postalLabel->setBuddy(m_postalCodeEdit);
    addressRow->addWidget(postalLabel);
    addressRow->addWidget(m_postalCodeEdit);
    addressRow->addWidget(m_addressBox, 1);
    addressRow->addWidget(m_addressSearchButton);
    addRow(u"住　所"_s, m_addressBox, addressRow);
    addRow(u"電　話"_s, m_telEdit);
    addRow(u"ＦＡＸ"_s, m_faxEdit);
    addRow(u"携帯"_s, m_mobileEdit);
    addRow(u"担当Ⅰ"_s, m_person1Edit);
    addRow(u"担当Ⅱ"_s, m_person2Edit);
    addRow(u"メール"_s, m_mailEdit);
    grid->addWidget(m_undeliverableLabel, row++, 1);
    auto *optOutRow = new QHBoxLayout;
    optOutRow->addWidget(m_optOutBox);
    optOutRow->addWidget(m_optOutDateLabel);
    optOutRow->addSpacing(12);
    auto *consentLabel = new QLabel(u"同意日"_s);
    consentLabel->setBuddy(m_consentEdit);
    optOutRow->addWidget(consentLabel);
    optOutRow->addWidget(m_consentEdit);
    optOutRow->addStretch();
    grid->addLayout(optOutRow, row++, 1);

    auto *modes = new QHBoxLayout;
    modes->addWidget(m_browse);
    modes->addWidget(m_entry);
    modes->addStretch();
    modes->addWidget(startLabel);
    modes->addWidget(m_startValue);
    auto *buttons = new QHBoxLayout;
    for (QPushButton *button : {m_copyButton, m_saveButton, m_deleteButton})
        buttons->addWidget(button);
    buttons->addStretch();
    // "印刷" above its order box, "読み" above its two choices.
    auto *checks = new QGridLayout;
    checks->addWidget(m_printButton, 0, 0);
    checks->addWidget(m_byCode, 1, 0);
    checks->addWidget(m_importButton, 0, 1, 1, 2);
    checks->addWidget(m_importAdd, 1, 1);
    checks->addWidget(m_importMail, 1, 2);
    checks->setColumnStretch(3, 1);

    auto *left = new QVBoxLayout;
    left->addLayout(modes);
    left->addLayout(grid);
    left->addLayout(buttons);
    left->addLayout(checks);
    left->addStretch();
    auto *layout = new QHBoxLayout(this);
    layout->addLayout(left, 3);
    layout->addWidget(m_list, 2);

    // Entry order: company, reading, group, address, telephones, persons, mail, then "保存".
    const QList<QWidget *> order{m_company1Edit, m_company2Edit, m_readingEdit, m_groupEditor, m_postalCodeEdit,
                                 m_addressBox,   m_telEdit,      m_faxEdit,     m_mobileEdit,  m_person1Edit,
                                 m_person2Edit,  m_mailEdit,     m_optOutBox,   m_consentEdit, m_saveButton};
    setTabOrder(m_codeEdit, order.first());
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order.at(i - 1), order.at(i));

    for (QWidget *field :
         std::initializer_list<QWidget *>{m_person2Edit, m_person1Edit, m_postalCodeEdit, m_readingEdit, m_company2Edit,
                                          m_mailEdit, m_codeEdit, m_telEdit, m_faxEdit, m_mobileEdit, m_company1Edit})
        EnterKeyFilter::attach(field);
}

void ContactsPage::connectControls()
{
    connect(m_byCode, &QCheckBox::toggled, this, [this] { setGroupOrderCaption(); });
    // Ticking 配信停止 sets its day to today; taking it off forgets the day.
    connect(m_optOutBox, &QCheckBox::toggled, this, [this](bool on) {
        m_optOutDate = on ? (m_optOutDate.isValid() ? m_optOutDate : QDate::currentDate()) : QDate();
        showOptOutDate();
    });
    connect(m_printButton, &QPushButton::clicked, this, [this] { printAddressList(); });
    // Without the sibling product the button reads a CSV file at once; with it, a menu offers both.
    connect(m_importButton, &QPushButton::clicked, this, [this] {
        if (!m_importButton->menu())
            importFromCsv({});
    });
    connect(m_importAdd, &QCheckBox::toggled, this,
            [this](bool on) { m_importAdd->setText(on ? u"ADD"_s : u"New"_s); });
    connect(m_importMail, &QCheckBox::toggled, this,
            [this](bool on) { m_importMail->setText(on ? u"Mail"_s : u"全て"_s); });

    connect(m_entry, &QRadioButton::clicked, this, [this] { modeChosen(Mode::Entry); });
    connect(m_browse, &QRadioButton::clicked, this, [this] { modeChosen(Mode::Browse); });
    connect(m_copyButton, &QPushButton::clicked, this, [this] {
        run([this] {
            if (settleChanges())
                copyContact();
        });
    });
    connect(m_saveButton, &QPushButton::clicked, this, [this] { run([this] { saveContact(); }); });
    connect(m_deleteButton, &QPushButton::clicked, this, [this] { run([this] { deleteContact(); }); });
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
    connect(m_list->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current, const QModelIndex &previous) {
                if (m_restoringList || !current.isValid())
                    return;
                bool done = false;
                run([&] {
                    if (settleChanges()) {
                        selectFromList(current);
                        done = true;
                    }
                });
                if (!done) {
                    m_restoringList = true;
                    m_list->selectionModel()->setCurrentIndex(previous, QItemSelectionModel::ClearAndSelect);
                    m_restoringList = false;
                }
            });
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex &index) { listRowChosen(index); });
    connect(m_list, &QListView::activated, this, [this](const QModelIndex &index) { listRowChosen(index); });

    connect(m_readingEdit, &QLineEdit::textEdited, this, [this](const QString &text) {
        const QString converted = KanaReading::toHalfWidthKatakana(text);
        if (converted == text)
            return;
        const int cursor = int(KanaReading::toHalfWidthKatakana(text.left(m_readingEdit->cursorPosition())).size());
        m_readingEdit->setText(converted);
        m_readingEdit->setCursorPosition(cursor);
    });
    connect(m_company1Edit, &KanaCaptureEdit::readingComposed, this,
            [this](const QString &reading) { m_readingEdit->setText(m_readingEdit->text() + reading); });

    new ListChoice(m_groupEditor,
                   [this](int index) { run([this, index] { groupByName(m_groupEditor->itemText(index)); }); });
    new ListChoice(m_addressBox, [this](int index) { addressPicked(index); });
    connect(m_addressSearchButton, &QToolButton::clicked, this, [this] { run([this] { addressToPostal(); }); });

    for (QObject *watched : std::initializer_list<QObject *>{m_codeEdit, m_postalCodeEdit, m_addressBox, m_groupEditor,
                                                             m_groupEditor->lineEdit()})
        watched->installEventFilter(this);
}

void ContactsPage::attachSearchControls(QComboBox *searchBox, QAbstractButton *listAllButton)
{
    if (searchBox && searchBox != m_searchBox) {
        m_searchBox = searchBox;
        prepareDropDown(m_searchBox);
        m_searchBox->installEventFilter(this);
        m_searchBox->lineEdit()->installEventFilter(this);
        new ListChoice(m_searchBox,
                       [this](int index) { run([this, index] { groupSearch(m_searchBox->itemText(index)); }); });
    }
    if (listAllButton && listAllButton != m_listAllButton) {
        m_listAllButton = listAllButton;
        connect(m_listAllButton, &QAbstractButton::clicked, this, [this] { run([this] { listAll(); }); });
    }
}

// The frame is the window the page sits in; it is known once the page has been placed in it.
void ContactsPage::attachFrame()
{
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
    if (m_context.data && m_context.dialogs)
        m_context.dialogs->guard(action);
}

void ContactsPage::throwOnReadError()
{
    if (m_context.data && !m_context.data->lastError().isEmpty())
        throw ActionError(m_context.data->lastError());
}

bool ContactsPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_codeEdit && isLeaving(event)) {
        run([this] { reloadByCode(); });
    } else if (watched == m_postalCodeEdit && isLeaving(event)) {
        run([this] { postalToAddress(); });
    } else if (watched == m_addressBox && isEnter(event)) {
        m_telEdit->setFocus(Qt::TabFocusReason);
        return true;
    } else if (watched == m_groupEditor) {
        if (isEnter(event)) {
            run([this] { groupByNumber(); });
            return true;
        }
        if (isLeaving(event))
            run([this] { groupByNumber(); });
    } else if (watched == m_groupEditor->lineEdit() && event->type() == QEvent::MouseButtonPress) {
        m_groupEditor->setEditText(QString());
        setGroupUnit(QString());
    } else if (m_searchBox && watched == m_searchBox) {
        if (isEnter(event)) {
            run([this] { nameSearch(true); });
            return true;
        }
        if (isLeaving(event))
            run([this] { nameSearch(false); });
    } else if (m_searchBox && watched == m_searchBox->lineEdit() && event->type() == QEvent::MouseButtonPress) {
        clearSearchBox();
    }
    return Page::eventFilter(watched, event);
}

void ContactsPage::setGroupOrderCaption()
{
    m_byCode->setText(m_byCode->isChecked() ? u"コード別"_s : u"ｸﾞﾙｰﾌﾟ別"_s);
}

QStringList ContactsPage::groupNames() const
{
    return m_context.settings ? GroupNames::readGroups(*m_context.settings) : QStringList();
}

QString ContactsPage::groupNameOf(const QString &number) const
{
    // Only GR01..GR15 exist; another number has no name.
    bool ok = false;
    const int n = number.toInt(&ok);
    if (!m_context.settings || !ok || number.size() != 2 || n < 1 || n > GroupNames::groupCount)
        return {};
    return m_context.settings->readString(u"GR"_s + number);
}

void ContactsPage::refreshGroupLists()
{
    const QStringList names = ContactSearch::pickNames(groupNames());
    const QString editorText = m_groupEditor->currentText();
    m_groupEditor->clear();
    m_groupEditor->addItems(names);
    m_groupEditor->setCurrentIndex(-1);
    m_groupEditor->setEditText(editorText);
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
    return !m_frame || m_frame->subPager()->currentWidget() == this;
}

void ContactsPage::clearSearchBox()
{
    if (m_searchBox) {
        m_searchBox->setCurrentIndex(-1);
        m_searchBox->setEditText(QString());
    }
}

// --- modes and the form

ContactsPage::Mode ContactsPage::mode() const
{
    return m_entry->isChecked() ? Mode::Entry : Mode::Browse;
}

void ContactsPage::setMode(Mode mode)
{
    (mode == Mode::Entry ? m_entry : m_browse)->setChecked(true);
    m_lastMode = mode;
}

void ContactsPage::markClean()
{
    m_clean = form();
}

bool ContactsPage::settleChanges()
{
    if (!m_context.dialogs || form() == m_clean)
        return true;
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
    if (!done)
        setMode(before);
}

void ContactsPage::listRowChosen(const QModelIndex &index)
{
    // A click whose row change was cancelled lands on a row that is not current.
    if (index != m_list->currentIndex())
        return;
    // The row already shown, unchanged: the current-row change loaded it.
    if (index.isValid() && mode() == Mode::Browse && form() == m_clean &&
        m_codeEdit->text() == m_model->codeAt(index.row())) {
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
    ContactForm form;
    form.code = m_codeEdit->text();
    form.com1 = m_company1Edit->text();
    form.com2 = m_company2Edit->text();
    form.yomi = m_readingEdit->text();
    form.groupName = m_groupEditor->currentText();
    form.groupUnit = m_groupUnit;
    form.ubi = m_postalCodeEdit->text();
    form.adr = m_addressBox->currentText();
    form.tel = m_telEdit->text();
    form.fax = m_faxEdit->text();
    form.ktel = m_mobileEdit->text();
    form.tan1 = m_person1Edit->text();
    form.tan2 = m_person2Edit->text();
    form.mail = m_mailEdit->text();
    form.optOut = m_optOutBox->isChecked();
    form.optOutDate = form.optOut ? m_optOutDate : QDate();
    form.consentDate = m_consentEdit->text();
    form.undeliverable = m_marks.undeliverable;
    form.undeliverableReply = m_marks.undeliverableReply;
    form.undeliverableDate = m_marks.undeliverableDate;
    return form;
}

void ContactsPage::showOptOutDate()
{
    ContactForm shown;
    shown.optOut = m_optOutBox->isChecked();
    shown.optOutDate = m_optOutDate;
    m_optOutDateLabel->setText(
        shown.optOut && m_optOutDate.isValid() ? u"（%1 から）"_s.arg(ContactForm::dayText(m_optOutDate)) : QString());
    m_optOutBox->setAccessibleDescription(shown.optOutText());
}

void ContactsPage::setForm(const ContactForm &form)
{
    m_codeEdit->setText(form.code);
    m_company1Edit->setText(form.com1);
    m_company2Edit->setText(form.com2);
    m_readingEdit->setText(form.yomi);
    m_groupEditor->setCurrentIndex(-1);
    m_groupEditor->setEditText(form.groupName);
    setGroupUnit(form.groupUnit);
    m_postalCodeEdit->setText(form.ubi);
    m_addressBox->setCurrentIndex(-1);
    m_addressBox->setEditText(form.adr);
    m_telEdit->setText(form.tel);
    m_faxEdit->setText(form.fax);
    m_mobileEdit->setText(form.ktel);
    m_person1Edit->setText(form.tan1);
    m_person2Edit->setText(form.tan2);
    m_mailEdit->setText(form.mail);
    {
        const QSignalBlocker quiet(m_optOutBox);
        m_optOutBox->setChecked(form.optOut);
    }
    m_optOutDate = form.optOut ? form.optOutDate : QDate();
    showOptOutDate();
    m_consentEdit->setText(form.consentDate);
    m_marks.undeliverable = form.undeliverable;
    m_marks.undeliverableReply = form.undeliverableReply;
    m_marks.undeliverableDate = form.undeliverableDate;
    m_undeliverableLabel->setText(m_marks.undeliverableText());
    m_undeliverableLabel->setVisible(m_marks.undeliverable);
    markClean();
}

void ContactsPage::setGroupUnit(const QString &unit)
{
    m_groupUnit = unit;
    m_groupUnitLabel->setText(unit);
}

void ContactsPage::ShowContact(const ContactRecord &contact)
{
    setForm(ContactForm::fromRecord(contact, [this](const QString &number) { return groupNameOf(number); }));
}

void ContactsPage::ClearContact()
{
    ContactForm empty;
    empty.code = m_codeEdit->text();
    setForm(empty);
}

void ContactsPage::NextFreeCode()
{
    if (!m_context.data)
        return;
    const QString code = ContactNumbering::nextFreeCode(*m_context.data, m_startValue->value());
    throwOnReadError();
    if (code.isEmpty())
        return;
    m_codeEdit->setText(code);
    m_proposedCode = code;
    m_copyPending = false;
}

ContactEditor::Result ContactsPage::Kaki()
{
    ContactForm shown = form();
    const bool proposed = mode() == Mode::Entry && !shown.code.isEmpty() && shown.code == m_proposedCode;
    ContactEditor::Result result = ContactEditor(*m_context.data).save(shown, mode(), proposed);
    if (!result.ok())
        return result;
    if (result.savedCode != shown.code) {
        // Another PC took the proposed code meanwhile: the form shows the code the contact was saved under.
        shown.code = result.savedCode;
        m_codeEdit->setText(shown.code);
    }
    m_proposedCode.clear();
    m_cursor->locate(shown.code);
    // Read back: a new address has cleared the 不達 mark.
    const std::optional<ContactRecord> stored = m_context.data->contactByCode(shown.code);
    throwOnReadError();
    if (stored) {
        m_model->replaceOrAppend({stored->tcode, stored->com1, stored->tan1, stored->group, stored->mail,
                                  stored->optOut, stored->undeliverable});
        const ContactForm marks = ContactForm::fromRecord(*stored, {});
        m_marks.undeliverable = marks.undeliverable;
        m_marks.undeliverableReply = marks.undeliverableReply;
        m_marks.undeliverableDate = marks.undeliverableDate;
        m_undeliverableLabel->setText(m_marks.undeliverableText());
        m_undeliverableLabel->setVisible(m_marks.undeliverable);
    }
    return result;
}

// --- actions

void ContactsPage::newEntry()
{
    if (m_copyPending) {
        m_mailEdit->clear();
        m_person1Edit->clear();
        m_person2Edit->clear();
        // The marks are the person's, not the company's.
        m_optOutBox->setChecked(false);
        m_consentEdit->clear();
        m_marks = ContactForm();
        m_undeliverableLabel->clear();
        m_undeliverableLabel->hide();
    } else {
        ClearContact();
    }
    NextFreeCode();
    m_company1Edit->setFocus(Qt::OtherFocusReason);
    setMode(Mode::Entry);
    markClean();
}

void ContactsPage::copyContact()
{
    m_copyPending = true;
    setMode(Mode::Entry);
    newEntry();
}

bool ContactsPage::saveContact()
{
    if (m_codeEdit->text().isEmpty()) {
        // No code yet: the entry mode gives one; what was typed stays in the form until then.
        m_context.dialogs->notice(
            cannotSaveText + u"\n「コード」が空です。新しい連絡先は、先に「登録」を選んでコードを付けてから入力し、"
                             "「保存」を押してください（「登録」を選ぶと入力欄は空になります）。"_s);
        return false;
    }
    // A mistyped address would be skipped silently by every send: ask before storing it.
    const QString mail = m_mailEdit->text();
    if (!mail.isEmpty() && !IsValidMailAddress(mail) &&
        !m_context.dialogs->askYesNo(u"メールアドレスが正しくありません。このまま保存しますか？"_s,
                                     Dialogs::Default::Safe)) {
        m_mailEdit->setFocus(Qt::OtherFocusReason);
        return false;
    }
    if (!ContactForm::parseDay(m_consentEdit->text())) {
        m_context.dialogs->notice(
            u"同意日が日付として読めません。2026/04/01 のように年/月/日で入力するか、空にしてください。"_s);
        m_consentEdit->setFocus(Qt::OtherFocusReason);
        return false;
    }
    const ContactEditor::Result result = Kaki();
    if (result.kind == ContactEditor::Result::Kind::Failed)
        throw ActionError(result.message);
    if (result.kind == ContactEditor::Result::Kind::Refused) {
        m_context.dialogs->notice(result.message);
        return false;
    }
    setMode(Mode::Browse);
    markClean();
    m_context.dialogs->notice(savedText);
    return true;
}

void ContactsPage::deleteContact()
{
    const QString code = m_codeEdit->text();
    if (code.isEmpty())
        return;
    if (!m_context.data->contactExists(code)) {
        throwOnReadError();
        m_context.dialogs->inform(ContactEditor::codeMissingMessage(code));
        return;
    }
    if (!m_context.dialogs->askYesNo(deleteQuestion, Dialogs::Default::Safe))
        return;
    const ContactEditor::Result result = ContactEditor(*m_context.data).remove(code);
    if (result.kind == ContactEditor::Result::Kind::Failed)
        throw ActionError(result.message);
    if (result.kind == ContactEditor::Result::Kind::Refused) {
        m_context.dialogs->inform(result.message);
        return;
    }
    rebuildContactList();
    ClearContact();
    m_context.dialogs->inform(deletedText);
}

void ContactsPage::moveTo(const QString &code)
{
    setMode(Mode::Browse);
    throwOnReadError();
    if (code.isEmpty()) {
        m_codeEdit->clear();
        ClearContact();
        return;
    }
    const std::optional<ContactRecord> contact = m_context.data->contactByCode(code);
    throwOnReadError();
    ClearContact();
    if (contact)
        ShowContact(*contact);
}

void ContactsPage::selectFromList(const QModelIndex &index)
{
    clearSearchBox();
    if (mode() == Mode::Entry)
        setMode(Mode::Browse);
    if (!index.isValid())
        return;
    m_codeEdit->setText(m_model->codeAt(index.row()));
    reloadByCode();
}

void ContactsPage::reloadByCode()
{
    const QString code = m_codeEdit->text();
    if (code.isEmpty() || !m_cursor->locate(code)) {
        throwOnReadError();
        return;
    }
    const std::optional<ContactRecord> contact = m_context.data->contactByCode(code);
    throwOnReadError();
    if (!contact)
        return;
    ClearContact();
    ShowContact(*contact);
}

void ContactsPage::rebuildContactList()
{
    stopBackgroundSearch();
    m_listShowsSearch = false;
    if (!m_context.data || !m_context.data->isOpen()) {
        m_model->setContacts({});
        return;
    }
    // Page by page along the code index: the first screen shows at once on a book of any size.
    m_model->listAll(*m_context.data);
    if (!m_model->readError().isEmpty())
        throw ActionError(m_model->readError());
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
    if (text.isEmpty())
        return;
    // Leaving the box for a line of the list it filled must not refill the list under the click.
    if (!enterPressed && m_listShowsSearch && text == m_listedSearch)
        return;
    if (!enterPressed && !m_pendingSearch.isNull() && text == m_pendingSearch)
        return;
    stopBackgroundSearch();
    // A short piece scans the whole book: off this thread, so that the window never waits for it.
    if (ContactSearch::scansBook(text)) {
        if (NameSearchWorker *worker = backgroundSearch()) {
            m_pendingSearch = text;
            worker->start(text);
            return;
        }
    }
    std::vector<ContactBrief> found = ContactSearch::byName(*m_context.data, text);
    throwOnReadError();
    if (found.empty())
        return;
    m_model->setContacts(std::move(found));
    m_listedSearch = text;
    m_listShowsSearch = true;
}

void ContactsPage::groupSearch(const QString &name)
{
    if (!isActiveSubPage())
        return;
    m_searchBox->setEditText(name);
    const std::optional<QString> number = ContactSearch::searchGroupNumber(groupNames(), name);
    if (!number)
        return;
    stopBackgroundSearch();
    std::vector<ContactBrief> members = m_context.data->contactsInGroup(*number);
    throwOnReadError();
    m_model->setContacts(std::move(members));
    m_listedSearch = name;
    m_listShowsSearch = true;
}

void ContactsPage::groupByName(const QString &name)
{
    m_groupEditor->setEditText(name);
    setGroupUnit(ContactSearch::editorGroupNumber(groupNames(), name).value_or(QString()));
}

void ContactsPage::groupByNumber()
{
    const std::optional<QString> number = ContactSearch::typedGroupNumber(m_groupEditor->currentText());
    if (!number)
        return;
    setGroupUnit(*number);
    m_groupEditor->setCurrentIndex(-1);
    m_groupEditor->setEditText(groupNameOf(*number));
}

// --- postal codes

void ContactsPage::fillAddressChoices(const QStringList &lines, const QStringList &zips)
{
    m_addressLines->setStringList(lines);
    m_slx = zips;
}

void ContactsPage::postalToAddress()
{
    if (mode() != Mode::Entry || m_postalCodeEdit->text().isEmpty())
        return;
    const PostalLookup::Candidates found = PostalLookup::byZip(*m_context.data, m_postalCodeEdit->text());
    throwOnReadError();
    if (found.isEmpty())
        return;
    if (!m_addressBox->currentText().isEmpty() &&
        !m_context.dialogs->confirm(overwriteQuestion, Dialogs::Default::Safe))
        return;
    fillAddressChoices(found.lines, found.zips);
    m_addressBox->setCurrentIndex(0);
    m_addressBox->setEditText(found.lines.first());
}

void ContactsPage::addressToPostal()
{
    if (mode() != Mode::Entry)
        return;
    const QString text = m_addressBox->currentText();
    // An empty address would offer the whole national list.
    if (trimBlanks(text).isEmpty())
        return;
    PostalLookup::Candidates found;
    {
        DisabledWhileAlive disabled(m_frame ? static_cast<QWidget *>(m_frame->mainPager()) : this);
        found = PostalLookup::byAddress(*m_context.data, text);
        throwOnReadError();
    }
    if (found.isEmpty()) {
        m_context.dialogs->inform(noDataText);
        return;
    }
    fillAddressChoices(found.lines, found.zips);
    m_addressBox->setCurrentIndex(-1);
    m_addressBox->setEditText(QString());
}

void ContactsPage::addressPicked(int index)
{
    // A code typed as "452-0001" stays as typed when the line has that code.
    if (index >= 0 && index < m_slx.size() && PostalLookup::zipKey(m_postalCodeEdit->text()) != m_slx.at(index))
        m_postalCodeEdit->setText(m_slx.at(index));
}

// --- page life

void ContactsPage::enter()
{
    attachFrame();
    refreshImportButton();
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
    m_startValue->setValue(settings.readInteger(u"Spinmax"_s));
    m_byCode->setChecked(settings.readBoolean(u"group1"_s));
    setGroupOrderCaption();
    setMode(Mode::Browse);
}

void ContactsPage::saveSettings(Settings &settings)
{
    settings.writeInteger(u"Spinmax"_s, m_startValue->value());
    settings.writeBoolean(u"group1"_s, m_byCode->isChecked());
}

// --- import and the address list

struct ContactsPage::ImportSource
{
    bool sibling = false; // else a file: CSV or vCard
    QString file;
};

void ContactsPage::refreshImportButton()
{
    m_importButton->setMenu(QFileInfo::exists(m_context.paths.siblingDatabase()) ? m_importMenu : nullptr);
}

void ContactsPage::importFromSibling()
{
    runImport({true, m_context.paths.siblingDatabase()});
}

void ContactsPage::importFromCsv(const QString &fileName)
{
    QString file = fileName;
    if (file.isEmpty() && m_context.dialogs)
        file = m_context.dialogs->chooseOpenFile(
            u"読込む CSV・vCard ファイル"_s, m_context.paths.documents,
            u"CSV・vCard ファイル (*.csv *.CSV *.txt *.vcf *.VCF);;すべてのファイル (*)"_s);
    if (file.isEmpty())
        return;
    runImport({false, file});
}

bool ContactsPage::chooseColumns(const QString &fileName, ImportColumns &columns, const QList<QStringList> &firstRows)
{
    if (m_chooseColumns)
        return m_chooseColumns(fileName, columns, firstRows);
    ImportColumnsDialog dialog(fileName, columns, firstRows, window());
    if (dialog.exec() != QDialog::Accepted)
        return false;
    columns = dialog.columns();
    return true;
}

namespace {

// The line a problem names ("12行目：…"), for putting the reader's and the numbering's in file order.
int lineOfProblem(const QString &problem)
{
    qsizetype digits = 0;
    while (digits < problem.size() && problem.at(digits).isDigit())
        ++digits;
    return problem.left(digits).toInt();
}

} // namespace

void ContactsPage::runImport(const ImportSource &source)
{
    run([&] {
        Dialogs &dialogs = *m_context.dialogs;
        Database &data = *m_context.data;
        ContactImport::Options options{m_importAdd->isChecked(), m_importMail->isChecked(), m_startValue->value()};
        if (options.addNumbering && options.startValue == 0) {
            dialogs.inform(u"インポート出来ません！！\n「ADD」は初期値の次から番号を付けます。初期値を 1 以上にしてから読み直してください。"_s);
            return;
        }

        // The columns are settled before anything is asked or written.
        std::vector<SiblingAddressRecord> siblingRows;
        VCardReader::Result vcard;
        bool isVCard = false;
        auto csv = std::make_unique<CsvContactReader>();
        ImportColumns columns;
        int sourceRows = 0;
        const QString fileName = QFileInfo(source.file).fileName();
        if (source.sibling) {
            const OpenResult opened = data.openSibling(source.file);
            if (!opened.ok)
                throw ActionError(opened.message);
            siblingRows = data.siblingAddresses();
            const QString readError = data.lastError();
            data.closeSibling();
            if (!readError.isEmpty())
                throw ActionError(readError);
            sourceRows = int(siblingRows.size());
        } else if (QFile file(source.file); file.open(QIODevice::ReadOnly) && VCardReader::looksLikeVCard(file.peek(64))) {
            // A vCard names its items: no column step.
            isVCard = true;
            vcard = VCardReader::parse(file.readAll());
            sourceRows = int(vcard.cards.size());
            options.fileHasCodes = false;
        } else {
            if (!csv->open(source.file))
                throw ActionError(csv->message());
            columns = csv->columns();
            PrivateProfile settingsFile(m_context.paths.settingsFile());
            const QString remembered = settingsFile.readValue(u"Import"_s, columns.settingKey());
            if (!remembered.isEmpty())
                columns.restore(remembered);
            QList<QStringList> firstRows;
            while (firstRows.size() < 5) {
                const std::optional<CsvParser::Record> record = csv->nextRecord();
                if (!record)
                    break;
                firstRows << record->fields;
            }
            if (!chooseColumns(fileName, columns, firstRows))
                return;
            settingsFile.writeValue(u"Import"_s, columns.settingKey(), columns.settingValue());
            if (!columns.readsAnything()) {
                dialogs.MessageDlg(u"読込む列がないため、何も読込みませんでした。"
                                   "列の読込み先を選んでから読み直してください。\n読まなかった列："_s +
                                       columns.unreadHeadings().join(u"、"_s),
                                   Dialogs::Type::Warning);
                return;
            }
            csv = std::make_unique<CsvContactReader>();
            if (!csv->open(source.file))
                throw ActionError(csv->message());
            csv->setColumns(columns);
            options.fileHasCodes = columns.reads(ImportField::Code);
        }

        const int count = data.countContacts();
        throwOnReadError();
        // The old contacts go in the same transaction as the new ones arrive: declining the
        // question, or a failure on the way, keeps them.
        const bool deleteFirst = count != 0 && !options.addNumbering;
        if (deleteFirst) {
            if (!source.sibling && !isVCard) {
                // A pass of its own counts the rows for the question; the next one reads them.
                CsvContactReader counter;
                if (!counter.open(source.file))
                    throw ActionError(counter.message());
                sourceRows = counter.countRows();
            }
            const QString question =
                u"今の %1 件を削除して、%2の %3 件を読み込みます。宜しいですか？\n"
                "読み込む前に「ﾌｧｲﾙ」の「ﾊﾞｯｸｱｯﾌﾟ」でバックアップを取っておくと、元に戻せます。"_s.arg(count)
                    .arg(source.sibling ? u"ザンテックⅤ"_s : u"ファイル"_s)
                    .arg(sourceRows);
            if (!dialogs.confirm(question, Dialogs::Default::Safe))
                return;
        } else if (source.sibling && !dialogs.confirm(u"ザンテックⅤから読込ます。宜しいですか？"_s, Dialogs::Default::Safe)) {
            return;
        }

        // Rows come one at a time: a long file is never held whole.
        size_t siblingIndex = 0;
        size_t cardIndex = 0;
        std::function<std::optional<ImportRow>()> nextRow;
        if (isVCard) {
            nextRow = [&]() -> std::optional<ImportRow> {
                if (cardIndex == vcard.cards.size())
                    return std::nullopt;
                const VCardReader::Card &card = vcard.cards[cardIndex++];
                ImportRow row;
                row.line = card.line;
                row.fields.com1 = card.company;
                row.fields.com2 = card.unit;
                row.fields.yomi = card.reading;
                row.fields.ubi = card.postalCode;
                row.fields.adr = card.address;
                row.fields.tel = card.tel;
                row.fields.fax = card.fax;
                row.fields.ktel = card.mobile;
                row.fields.tan1 = card.person;
                row.fields.mail = card.mail;
                return row;
            };
        } else if (source.sibling) {
            nextRow = [&]() -> std::optional<ImportRow> {
                if (siblingIndex == siblingRows.size())
                    return std::nullopt;
                const SiblingAddressRecord &r = siblingRows[siblingIndex++];
                ImportRow row;
                row.fields.tcode = r.no;
                row.fields.com1 = r.com;
                row.fields.ubi = r.ub;
                row.fields.adr = r.addr;
                row.fields.tel = r.tel;
                row.fields.fax = r.fax;
                row.fields.yomi = r.furi;
                row.fields.tan1 = r.tana;
                row.fields.tan2 = r.tanb;
                row.fields.ktel = r.ktel;
                row.fields.mail = r.maila;
                return row;
            };
        } else {
            nextRow = [&] { return csv->next(); };
        }

        ContactImport numbering(options);
        auto nextContact = [&]() -> std::optional<ContactRecord> {
            while (std::optional<ImportRow> row = nextRow()) {
                if (std::optional<ContactRecord> contact = numbering.take(*row))
                    return contact;
            }
            return std::nullopt;
        };
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // Nothing to import changes nothing, not even the deletion agreed to above.
        std::optional<ContactRecord> first = nextContact();
        DataResult written = DataResult::success();
        if (first) {
            written = data.importContacts(
                [&](ContactRecord &out) {
                    std::optional<ContactRecord> contact = first ? std::exchange(first, std::nullopt) : nextContact();
                    if (contact)
                        out = std::move(*contact);
                    return contact.has_value();
                },
                deleteFirst,
                isVCard ? std::any_of(vcard.cards.cbegin(), vcard.cards.cend(),
                                      [](const VCardReader::Card &card) { return !card.unit.isEmpty(); })
                        : columns.reads(ImportField::Company2),
                !isVCard && columns.reads(ImportField::OptOut));
        }
        QApplication::restoreOverrideCursor();
        if (!written.ok)
            throw ActionError(written.message + u"\n連絡先は読込む前のままです。"_s);
        if (written.rows > 0)
            rebuildContactList();

        ContactImport::Summary summary;
        summary.read = written.rows;
        summary.problems = csv->problems() + numbering.problems();
        std::stable_sort(summary.problems.begin(), summary.problems.end(),
                         [](const QString &a, const QString &b) { return lineOfProblem(a) < lineOfProblem(b); });
        summary.blankRows = csv->blankRows();
        summary.withoutMail = numbering.withoutMail();
        summary.unreadColumns = isVCard ? vcard.unreadProperties : columns.unreadHeadings();
        if (isVCard)
            summary.unreadLabel = u"読まなかった項目"_s;
        summary.numberedFromOne = !options.addNumbering && !options.fileHasCodes;
        const ContactImport::Result result = ContactImport::resultOf(summary);
        if (result.warning)
            dialogs.MessageDlg(result.text, Dialogs::Type::Warning);
        else
            dialogs.notice(result.text);
    });
}

void ContactsPage::printAddressList()
{
    run([&] {
        const QString path = m_context.paths.userFolder() + u'/' + AddressListSheet::fileName();
        if (Desktop::isOpenInOfficeSuite(path)) {
            m_context.dialogs->inform(AddressListSheet::busyMessage(path));
            return;
        }
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const AddressListSheet::Result result = AddressListSheet::write(path, *m_context.data, !m_byCode->isChecked());
        QApplication::restoreOverrideCursor();
        if (!result.ok)
            throw ActionError(result.message);
        if (result.rows == 0)
            m_context.dialogs->notice(u"会社名のある連絡先がありません。見出しだけの一覧を開きます。"_s);
        if (!m_openFile(path))
            throw ActionError(u"メール一覧「%1」を開くアプリケーションを起動できません！\n"
                              "一覧はこのファイルに保存されています。表計算ソフト（LibreOffice Calc など）を入れてから"
                              "もう一度「印刷」を押すか、ファイルマネージャーからこのファイルを開いてください。"_s.arg(
                                  QDir::toNativeSeparators(path)));
    });
}

// --- large address book

NameSearchWorker *ContactsPage::backgroundSearch()
{
    if (!m_context.data || !m_context.data->isOpen())
        return nullptr;
    // Other data opened since: a new thread with a module on that.
    const QString place = m_context.data->placeName();
    if (!m_backgroundSearch || place != m_backgroundPlace) {
        m_backgroundSearch = std::make_unique<NameSearchWorker>(
            *m_context.data, [this](const QString &text, std::vector<ContactBrief> found, const QString &error) {
                backgroundSearchDone(text, std::move(found), error);
            });
        m_backgroundPlace = place;
    }
    return m_backgroundSearch.get();
}

void ContactsPage::stopBackgroundSearch()
{
    if (m_backgroundSearch)
        m_backgroundSearch->stop();
    m_pendingSearch = QString();
}

void ContactsPage::backgroundSearchDone(const QString &text, std::vector<ContactBrief> found, const QString &error)
{
    m_pendingSearch = QString();
    if (!error.isEmpty()) {
        m_context.dialogs->errorBox(error);
        return;
    }
    if (found.empty())
        return;
    m_model->setContacts(std::move(found));
    m_listedSearch = text;
    m_listShowsSearch = true;
}
