/*
 * Edits stored message contents beside a list of templates and a list of registered contents. An
 * entry has a number, a title, group and team associations, a body text and an advertising flag.
 * Picking a title, clicking a row or leaving the number field fills the form through loadByNumber
 * or templateClicked. newEntry proposes a free code, and save and remove write through
 * MessageContents and messages(), then reload the lists. A read that leaves an error in the data
 * layer makes throwIfReadFailed throw ActionError; the reading actions run inside dialogs->guard.
 * Whether the body is enabled is the page's edit flag and is saved with each entry.
 */
#include "ContentsPage.h"

#include "Database.h"
#include "Dialogs.h"
#include "EnterKeyFilter.h"
#include "GroupLists.h"
#include "MainWindow.h"
#include "MergeFieldWidget.h"
#include "MessageContents.h"
#include "MessageStore.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStringListModel>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

QComboBox *dropDown(const QString &objectName, const QString &label)
{
    auto *box = new QComboBox;
    box->setObjectName(objectName);
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setMaxVisibleItems(20);
    box->setAccessibleName(label);
    EnterKeyFilter::attach(box);
    return box;
}

// The shown text of an editable drop-down; an empty text also drops the list's selection.
void setText(QComboBox *box, const QString &text)
{
    // setEditText alone would leave the previous item current, so an empty text also drops the
    // current index.
    if (text.isEmpty())
        box->setCurrentIndex(-1);
    box->setEditText(text);
}

QListView *listBox(const QString &objectName, const QString &accessibleName, QStringListModel *model)
{
    auto *list = new QListView;
    list->setObjectName(objectName);
    list->setAccessibleName(accessibleName);
    list->setModel(model);
    list->setUniformItemSizes(true);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    return list;
}

void showFromStart(QPlainTextEdit *memo)
{
    memo->moveCursor(QTextCursor::Start);
    memo->verticalScrollBar()->setValue(0);
}

} // namespace

ContentsPage::ContentsPage(const AppContext &context, QWidget *parent) : Page(parent), m_context(context)
{
    setObjectName(u"AdvOfficePager12"_s);

    m_number = new QLineEdit;
    m_number->setObjectName(u"Edit13"_s);
    m_number->setReadOnly(true);
    m_number->setAccessibleName(u"No."_s);
    // The field is read-only and filled by code; losing focus reloads the entry it names.
    m_number->installEventFilter(this);
    EnterKeyFilter::attach(m_number);
    auto *numberLabel = new QLabel(u"No."_s);
    numberLabel->setBuddy(m_number);

    m_browse = new QRadioButton(u"検索"_s);
    m_browse->setObjectName(u"RButton3"_s);
    m_newEntry = new QRadioButton(u"新規登録"_s);
    m_newEntry->setObjectName(u"RButton4"_s);
    auto *modes = new QButtonGroup(this);
    modes->addButton(m_browse);
    modes->addButton(m_newEntry);
    m_browse->setChecked(true);

    m_group = dropDown(u"ComboBox8"_s, u"▼関連付[ｸﾞﾙｰﾌﾟ]"_s);
    auto *groupLabel = new QLabel(u"▼関連付[ｸﾞﾙｰﾌﾟ]"_s);
    groupLabel->setBuddy(m_group);
    m_team = dropDown(u"ComboBox9"_s, u"▼関連付[ﾁｰﾑ]"_s);
    auto *teamLabel = new QLabel(u"▼関連付[ﾁｰﾑ]"_s);
    teamLabel->setBuddy(m_team);
    m_title = dropDown(u"ComboBox3"_s, u"タイトル"_s);
    auto *titleLabel = new QLabel(u"タイトル"_s);
    titleLabel->setBuddy(m_title);
    m_clearButton = new QToolButton;
    m_clearButton->setObjectName(u"ShineSpeedButton3"_s);
    m_clearButton->setText(u"クリア"_s);

    m_text = new QPlainTextEdit;
    m_text->setObjectName(u"Memo2"_s);
    m_text->setAccessibleName(u"本文"_s);
    // contentClicked and newEntry enable the body and templateClicked disables it; editFlag
    // reports this state.
    m_text->setEnabled(false);

    // Advertising mail carries the sender notice of the settings page and a List-Unsubscribe header.
    m_advertising = new QCheckBox(u"広告・宣伝"_s);
    m_advertising->setObjectName(u"AdvertisingBox"_s);
    m_advertising->setAccessibleName(u"広告・宣伝のメール（送信者表示を付ける）"_s);
    m_advertising->setToolTip(u"チェックすると、送信するメールの署名の下に設定の「送信者表示」を付けます。"_s);

    m_deleteButton = new QPushButton(u"削除"_s);
    m_deleteButton->setObjectName(u"AdvGlassButton6"_s);
    m_saveButton = new QPushButton(u"保存"_s);
    m_saveButton->setObjectName(u"AdvGlassButton7"_s);

    m_templateModel = new QStringListModel(this);
    m_contentModel = new QStringListModel(this);
    m_templateList = listBox(u"ListBox7"_s, u"テンプレート"_s, m_templateModel);
    m_contentList = listBox(u"ListBox9"_s, u"登録リスト"_s, m_contentModel);
    m_templateCaption = new QLabel;
    m_templateCaption->setObjectName(u"TemplateCaption"_s);
    m_templateCaption->setBuddy(m_templateList);
    m_contentsCaption = new QLabel;
    m_contentsCaption->setObjectName(u"ContentsCaption"_s);
    m_contentsCaption->setBuddy(m_contentList);

    auto *form = new QGridLayout;
    form->addWidget(numberLabel, 0, 0);
    form->addWidget(m_number, 0, 1);
    form->addWidget(m_browse, 0, 2);
    form->addWidget(m_newEntry, 0, 3);
    form->addWidget(groupLabel, 1, 0);
    form->addWidget(m_group, 1, 1, 1, 3);
    form->addWidget(teamLabel, 2, 0);
    form->addWidget(m_team, 2, 1, 1, 3);
    form->addWidget(titleLabel, 3, 0);
    auto *titleRow = new QHBoxLayout;
    titleRow->addWidget(m_title, 1);
    titleRow->addWidget(m_clearButton);
    form->addLayout(titleRow, 3, 1, 1, 3);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_advertising);
    buttons->addStretch();
    buttons->addWidget(m_deleteButton);
    buttons->addWidget(m_saveButton);
    auto *left = new QVBoxLayout;
    left->addLayout(form);
    left->addWidget(m_text, 1);
    // Merge fields go into the text or the title; the note says what the runs do with the first line.
    left->addWidget(new MergeFieldWidget(m_text, m_title->lineEdit()));
    left->addLayout(buttons);

    auto *lists = new QGridLayout;
    lists->addWidget(m_templateCaption, 0, 0, Qt::AlignTop);
    lists->addWidget(m_templateList, 0, 1);
    lists->addWidget(m_contentsCaption, 1, 0, Qt::AlignTop);
    lists->addWidget(m_contentList, 1, 1);

    auto *layout = new QHBoxLayout(this);
    layout->addLayout(left, 3);
    layout->addLayout(lists, 2);

    setTabOrder(m_number, m_browse);
    setTabOrder(m_browse, m_newEntry);
    setTabOrder(m_newEntry, m_group);
    setTabOrder(m_group, m_team);
    setTabOrder(m_team, m_title);
    setTabOrder(m_title, m_clearButton);
    setTabOrder(m_clearButton, m_text);
    setTabOrder(m_text, m_advertising);
    setTabOrder(m_advertising, m_deleteButton);
    setTabOrder(m_deleteButton, m_saveButton);
    setTabOrder(m_saveButton, m_templateList);
    setTabOrder(m_templateList, m_contentList);

    // Turns a member function into a slot that forwards the signal's arguments to it inside
    // dialogs->guard.
    auto guarded = [this](auto action) {
        return [this, action](auto &&...args) { m_context.dialogs->guard([&] { (this->*action)(args...); }); };
    };
    // clicked is emitted only for user clicks, not for setChecked, so the mode resets elsewhere
    // never start a new entry.
    connect(m_newEntry, &QRadioButton::clicked, this, [this] { m_context.dialogs->guard([this] { newEntry(); }); });
    // activated fires only when the user picks an item, not when code sets the edit text.
    connect(m_title, &QComboBox::activated, this, guarded(&ContentsPage::chooseTitle));
    connect(m_contentList, &QListView::clicked, this, guarded(&ContentsPage::contentClicked));
    connect(m_templateList, &QListView::clicked, this, guarded(&ContentsPage::templateClicked));
    connect(m_clearButton, &QToolButton::clicked, this, [this] { clearText(); });
    connect(m_saveButton, &QPushButton::clicked, this, [this] { m_context.dialogs->guard([this] { save(); }); });
    connect(m_deleteButton, &QPushButton::clicked, this, [this] { m_context.dialogs->guard([this] { remove(); }); });
}

bool ContentsPage::editFlag() const
{
    return m_text->isEnabled();
}

void ContentsPage::loadSettings(Settings &)
{
    // By the first showing the frame has adopted the page, so it can be found from here.
    if (!m_frame) {
        if (auto *frame = qobject_cast<MainWindow *>(window()))
            attachTo(*frame);
    }
}

void ContentsPage::attachTo(MainWindow &frame)
{
    // Repeated calls with the same frame return early, so the refresh signal is connected only
    // once.
    if (m_frame == &frame)
        return;
    m_frame = &frame;
    connect(&frame, &MainWindow::groupListsRefreshRequested, this, &ContentsPage::refreshGroupList);
}

void ContentsPage::refreshGroupList()
{
    const GroupLists lists = GroupLists::fromSettings(*m_context.settings);
    const QString shown = m_group->currentText();
    // clear() also empties the edit text, so the shown group and team are saved first and put back
    // after the items are refilled.
    m_group->clear();
    m_group->addItems(lists.groupItems);
    setText(m_group, shown);
    const QString team = m_team->currentText();
    m_team->clear();
    m_team->addItems(lists.teamItems);
    setText(m_team, team);
}

bool ContentsPage::eventFilter(QObject *watched, QEvent *event)
{
    // The event is passed on, not consumed.
    if (watched == m_number && event->type() == QEvent::FocusOut)
        m_context.dialogs->guard([this] { loadByNumber(); });
    return Page::eventFilter(watched, event);
}

// Called right after each read: a non-empty lastError becomes an ActionError, so the action stops
// before widgets are filled from that read.
void ContentsPage::throwIfReadFailed() const
{
    if (m_context.data && !m_context.data->lastError().isEmpty())
        throw ActionError(m_context.data->lastError());
}

void ContentsPage::clearEntry()
{
    setText(m_title, QString());
    setText(m_group, QString());
    setText(m_team, QString());
    m_text->clear();
    m_number->clear();
    m_advertising->setChecked(false);
}

void ContentsPage::reloadContents()
{
    // Both lists are emptied before the data check, so without data they stay empty.
    m_title->clear();
    m_contentModel->setStringList({});
    if (!m_context.data)
        return;
    const std::vector<ContentTitle> contents = messages().contentTitles();
    throwIfReadFailed();
    m_title->addItems(MessageContents::titles(contents));
    // Adding items to an empty combo box makes the first one current; -1 keeps any title from
    // showing as chosen.
    m_title->setCurrentIndex(-1);
    m_contentModel->setStringList(MessageContents::lines(contents));
}

void ContentsPage::enter()
{
    m_templateCaption->setText(u"テンプ\n\rレート"_s);
    m_contentsCaption->setText(u"登  録\n\rリスト"_s);
    m_templateModel->setStringList({});
    clearEntry();
    m_browse->setChecked(true);
    reloadContents();
    // Team items are rebuilt from the settings here, while the group items are refilled only by
    // refreshGroupList.
    m_team->clear();
    m_team->addItems(MessageContents::teamItems(*m_context.settings));
    setText(m_team, QString());
    if (!m_context.data)
        return;
    const std::vector<TemplateRecord> templates = messages().contentTemplates();
    throwIfReadFailed();
    m_templateModel->setStringList(MessageContents::templateLines(templates));
}

void ContentsPage::loadByNumber()
{
    if (!m_context.data)
        return;
    // The code comes from the read-only number field; nothing changes when no content has that
    // code.
    const std::optional<ContentRecord> content = messages().contentByCode(m_number->text());
    throwIfReadFailed();
    if (!content)
        return;
    m_title->setEditText(content->taitol);
    QStringList groups;
    for (int i = 0; i < m_group->count(); ++i)
        groups << m_group->itemText(i);
    // No matching group leaves the association as it was.
    if (const int match = MessageContents::itemWithNumber(groups, content->kanren1);
        match >= 0 && !content->kanren1.isEmpty())
        m_group->setCurrentIndex(match);
    // Unlike the group, the team is set as free text, and an empty value clears its selection.
    setText(m_team, content->kanren2.trimmed());
    m_text->setPlainText(content->memo1);
    m_advertising->setChecked(content->advertising);
}

void ContentsPage::chooseTitle(int index)
{
    // Choosing a title always returns to browse mode, even when the lookup finds nothing.
    m_browse->setChecked(true);
    if (!m_context.data || index < 0)
        return;
    const std::optional<ContentRecord> content = messages().contentByTitle(m_title->itemText(index).trimmed());
    throwIfReadFailed();
    if (!content)
        return;
    m_number->setText(content->ncode);
    loadByNumber();
    m_text->setFocus();
    showFromStart(m_text);
}

void ContentsPage::contentClicked(const QModelIndex &index)
{
    // The body is enabled before any check, so it becomes editable even when there is no data.
    m_text->setEnabled(true);
    if (!index.isValid() || !m_context.data)
        return;
    // The code is the row's first three characters: a row beginning "012" looks up content 012.
    const QString code = index.data().toString().left(3);
    const std::optional<ContentRecord> content = messages().contentByCode(code);
    throwIfReadFailed();
    if (!content)
        return;
    m_number->setText(content->ncode);
    loadByNumber();
    showFromStart(m_text);
}

void ContentsPage::templateClicked(const QModelIndex &index)
{
    // Templates load only in browse mode and leave the body disabled, so saving one records the
    // entry with the edit flag off. The number field takes the four-character template code.
    m_text->setEnabled(false);
    if (!m_browse->isChecked() || !index.isValid() || !m_context.data)
        return;
    const QString code = index.data().toString().left(4);
    const std::optional<TemplateRecord> found = messages().templateByCode(code);
    throwIfReadFailed();
    if (!found)
        return;
    m_number->setText(code);
    m_title->setEditText(found->submemo);
    m_text->setPlainText(found->memo);
}

void ContentsPage::newEntry()
{
    clearEntry();
    m_text->setEnabled(true);
    if (!m_context.data)
        return;
    // The code is remembered so save can tell a new entry from an edit.
    const QString code = messages().nextFreeContentCode(1);
    throwIfReadFailed();
    m_number->setText(code);
    m_proposedCode = code;
}

void ContentsPage::clearText()
{
    m_text->clear();
    setText(m_title, QString());
}

void ContentsPage::save()
{
    // The new-entry flag holds only while the number still equals the code newEntry proposed;
    // loading another number makes the save an edit.
    const ContentEntry entry{m_number->text(),
                             m_title->currentText(),
                             m_group->currentText(),
                             m_team->currentText(),
                             m_text->toPlainText(),
                             m_text->isEnabled(),
                             !m_proposedCode.isEmpty() && m_number->text() == m_proposedCode,
                             m_advertising->isChecked()};
    // An incomplete entry gets an information box and one with both associations gets a notice; in
    // either case nothing is saved.
    switch (const MessageContents::Refusal refusal = MessageContents::check(entry)) {
    case MessageContents::Refusal::Incomplete:
        m_context.dialogs->inform(MessageContents::refusalText(entry, refusal));
        return;
    case MessageContents::Refusal::BothAssociations:
        m_context.dialogs->notice(MessageContents::refusalText(entry, refusal));
        return;
    case MessageContents::Refusal::None:
        break;
    }
    if (!m_context.data)
        return;
    QString savedCode;
    const DataResult saved = MessageContents::save(*m_context.data, entry, &savedCode);
    if (!saved) {
        m_context.dialogs->errorBox(saved.message);
        return;
    }
    // Another PC may have taken the proposed number meanwhile: show the one saved.
    m_number->setText(savedCode);
    m_proposedCode.clear();
    // reloadContents clears the title box, so the saved title is put back afterwards.
    reloadContents();
    m_title->setEditText(entry.title.trimmed());
    m_browse->setChecked(true);
    m_context.dialogs->inform(u"保存しました！！"_s);
}

void ContentsPage::remove()
{
    // Nothing happens, and no message is shown, when the title, the number or the trimmed body is
    // empty.
    if (m_title->currentText().isEmpty() || m_number->text().isEmpty() || m_text->toPlainText().trimmed().isEmpty())
        return;
    if (!m_context.dialogs->askYesNo(u"削除しても宜しいですか？"_s, Dialogs::Default::Safe))
        return;
    if (!m_context.data)
        return;
    const DataResult deleted = messages().deleteContent(m_number->text());
    if (!deleted) {
        m_context.dialogs->errorBox(deleted.message);
        return;
    }
    reloadContents();
    clearEntry();
    m_browse->setChecked(true);
    m_context.dialogs->inform(u"削除しました！！"_s);
}
