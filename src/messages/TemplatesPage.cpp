/*
 * Builds the template page and its actions. On the left is a form of kind, code, mode, category,
 * name, subject and the two bodies, with delete and save buttons. On the right is a list of stored
 * templates, shown by kind or by category. Each click action runs through
 * m_context.dialogs->guard, and a failed read inside one is raised as ActionError by
 * throwIfReadFailed. Reads and writes go through m_library, which exists only when the context has
 * a database; without one those actions return early. newEntry records the code it proposes in
 * m_proposedCode, and save compares the code field against it to mark the entry as proposed.
 */
#include "TemplatesPage.h"

#include "Database.h"
#include "Dialogs.h"
#include "EnterKeyFilter.h"
#include "MessageStore.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStringListModel>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

QRadioButton *radio(const QString &objectName, const QString &text)
{
    // The button is created without a parent; it is reparented to the page when the constructor's
    // layouts are installed on it.
    auto *button = new QRadioButton(text);
    button->setObjectName(objectName);
    return button;
}

QComboBox *dropDown(const QString &objectName, const QString &label)
{
    auto *box = new QComboBox;
    box->setObjectName(objectName);
    // Editable so a new category or name can be typed; NoInsert keeps typed text out of the item
    // list, which only refreshCategories fills.
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setAccessibleName(label);
    return box;
}

void setText(QComboBox *box, const QString &text)
{
    // An empty text also clears the selection, because setting empty edit text alone would leave
    // the current index on an item.
    if (text.isEmpty())
        box->setCurrentIndex(-1);
    box->setEditText(text);
}

} // namespace

TemplatesPage::TemplatesPage(const AppContext &context, QWidget *parent) : Page(parent), m_context(context)
{
    setObjectName(u"AdvOfficePage4"_s);
    // Without a database m_library stays null, and the reading and writing actions return early.
    if (m_context.data)
        m_library = std::make_unique<TemplateLibrary>(*m_context.data);

    m_contentKind = radio(u"Radio1"_s, u"内容"_s);
    m_signatureKind = radio(u"Radio2"_s, u"署名"_s);
    // Both pairs of choices read "内容" / "署名": their names carry what they choose.
    m_contentKind->setAccessibleName(u"編集する種類: 内容"_s);
    m_signatureKind->setAccessibleName(u"編集する種類: 署名"_s);
    auto *kinds = new QButtonGroup(this);
    kinds->addButton(m_contentKind);
    kinds->addButton(m_signatureKind);

    m_code = new QLineEdit;
    m_code->setObjectName(u"Edit8"_s);
    // Read-only: the code comes only from 新規登録 or from a clicked list line, never from typing.
    m_code->setReadOnly(true);
    m_code->setAccessibleName(u"No."_s);
    m_browse = radio(u"Radio3"_s, u"検索"_s);
    m_newEntry = radio(u"Radio4"_s, u"新規登録"_s);
    auto *modes = new QButtonGroup(this);
    modes->addButton(m_browse);
    modes->addButton(m_newEntry);
    // Browse (検索) is the starting mode, and save switches back to it after a write.
    m_browse->setChecked(true);

    m_category = dropDown(u"ComboBox6"_s, u"区分"_s);
    // No caption is given here; setCheckBoxCaption gives 社内 or 社外 once the widgets are built.
    m_internal = new QCheckBox;
    m_internal->setObjectName(u"CheckBox3"_s);
    m_name = dropDown(u"ComboBox4"_s, u"名称"_s);
    EnterKeyFilter::attach(m_name);
    m_subject = new QLineEdit;
    m_subject->setObjectName(u"Edit9"_s);
    m_subject->setAccessibleName(u"件名"_s);
    m_contentText = new QPlainTextEdit;
    m_contentText->setObjectName(u"Memo4"_s);
    m_contentText->setAccessibleName(u"内容テンプレートの本文"_s);
    m_signatureText = new QPlainTextEdit;
    m_signatureText->setObjectName(u"Memo5"_s);
    m_signatureText->setAccessibleName(u"署名テンプレートの本文"_s);

    m_listContents = radio(u"RadioButton4"_s, u"内容"_s);
    m_listSignatures = radio(u"RadioButton5"_s, u"署名"_s);
    m_listContents->setAccessibleName(u"一覧に表示: 内容"_s);
    m_listSignatures->setAccessibleName(u"一覧に表示: 署名"_s);
    auto *filters = new QButtonGroup(this);
    filters->addButton(m_listContents);
    filters->addButton(m_listSignatures);
    m_categoryFilter = dropDown(u"ComboBox11"_s, u"区分で絞込み"_s);
    EnterKeyFilter::attach(m_categoryFilter);
    m_model = new QStringListModel(this);
    m_list = new QListView;
    m_list->setObjectName(u"ListBox5"_s);
    m_list->setAccessibleName(u"テンプレート一覧"_s);
    m_list->setModel(m_model);
    m_list->setUniformItemSizes(true);
    // The list is for display only; a click loads that template into the form through
    // templateClicked.
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);

    m_deleteButton = new QPushButton(u"削除"_s);
    m_deleteButton->setObjectName(u"AdvGlassButton17"_s);
    m_saveButton = new QPushButton(u"保存"_s);
    m_saveButton->setObjectName(u"AdvGlassButton18"_s);

    auto labelled = [](const QString &text, QWidget *field) {
        auto *label = new QLabel(text);
        // Links each label to its field, so the label is tied to that field for focus and
        // accessibility.
        label->setBuddy(field);
        return label;
    };
    auto *kindRow = new QHBoxLayout;
    kindRow->addWidget(m_contentKind);
    kindRow->addWidget(m_signatureKind);
    kindRow->addStretch();
    kindRow->addWidget(labelled(u"No."_s, m_code));
    kindRow->addWidget(m_code);
    kindRow->addWidget(m_browse);
    kindRow->addWidget(m_newEntry);
    auto *form = new QFormLayout;
    auto *categoryRow = new QHBoxLayout;
    categoryRow->addWidget(m_category, 1);
    categoryRow->addWidget(m_internal);
    form->addRow(labelled(u"区分"_s, m_category), categoryRow);
    form->addRow(labelled(u"名称"_s, m_name), m_name);
    form->addRow(labelled(u"件名"_s, m_subject), m_subject);
    form->addRow(labelled(u"内容"_s, m_contentText), m_contentText);
    form->addRow(labelled(u"署名"_s, m_signatureText), m_signatureText);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_deleteButton);
    buttons->addWidget(m_saveButton);
    auto *left = new QVBoxLayout;
    left->addLayout(kindRow);
    left->addLayout(form, 1);
    left->addLayout(buttons);

    auto *filterRow = new QHBoxLayout;
    filterRow->addWidget(m_listContents);
    filterRow->addWidget(m_listSignatures);
    auto *right = new QVBoxLayout;
    right->addLayout(filterRow);
    right->addWidget(labelled(u"区分で絞込み"_s, m_categoryFilter));
    right->addWidget(m_categoryFilter);
    right->addWidget(m_list, 1);

    auto *layout = new QHBoxLayout(this);
    // The form takes three parts of the width and the list panel two.
    layout->addLayout(left, 3);
    layout->addLayout(right, 2);

    // Tab order follows the layout: the kind row, the form, the buttons, then the list panel.
    setTabOrder(m_contentKind, m_signatureKind);
    setTabOrder(m_signatureKind, m_code);
    setTabOrder(m_code, m_browse);
    setTabOrder(m_browse, m_newEntry);
    setTabOrder(m_newEntry, m_category);
    setTabOrder(m_category, m_internal);
    setTabOrder(m_internal, m_name);
    setTabOrder(m_name, m_subject);
    setTabOrder(m_subject, m_contentText);
    setTabOrder(m_contentText, m_signatureText);
    setTabOrder(m_signatureText, m_deleteButton);
    setTabOrder(m_deleteButton, m_saveButton);
    setTabOrder(m_saveButton, m_listContents);
    setTabOrder(m_listContents, m_listSignatures);
    setTabOrder(m_listSignatures, m_categoryFilter);
    setTabOrder(m_categoryFilter, m_list);

    // Called once before the connection so the box shows 社外 from the start, not an empty caption.
    setCheckBoxCaption();
    connect(m_internal, &QCheckBox::toggled, this, [this] { setCheckBoxCaption(); });
    // Wraps a member action in a slot that runs it through m_context.dialogs->guard, so every
    // click action below gets the same handling.
    auto guard = [this](void (TemplatesPage::*action)()) {
        return [this, action] { m_context.dialogs->guard([&] { (this->*action)(); }); };
    };
    connect(m_newEntry, &QRadioButton::clicked, this, guard(&TemplatesPage::newEntry));
    connect(m_saveButton, &QPushButton::clicked, this, guard(&TemplatesPage::save));
    connect(m_deleteButton, &QPushButton::clicked, this, guard(&TemplatesPage::remove));
    connect(m_listContents, &QRadioButton::clicked, this, guard(&TemplatesPage::listContents));
    connect(m_listSignatures, &QRadioButton::clicked, this, guard(&TemplatesPage::listSignatures));
    // activated fires only for a user's choice, so refreshCategories refilling this box does not
    // reload the list.
    connect(m_categoryFilter, &QComboBox::activated, this,
            [this](int index) { m_context.dialogs->guard([&] { listCategory(index); }); });
    connect(m_list, &QListView::clicked, this,
            [this](const QModelIndex &index) { m_context.dialogs->guard([&] { templateClicked(index); }); });
}

TemplatesPage::~TemplatesPage() = default;

TemplateKind TemplatesPage::kind() const
{
    // With neither kind checked (the start state) the result is None: save then reports
    // Incomplete, and newEntry proposes a code with the "1" prefix.
    if (m_contentKind->isChecked())
        return TemplateKind::Content;
    if (m_signatureKind->isChecked())
        return TemplateKind::Signature;
    return TemplateKind::None;
}

QStringList TemplatesPage::lines() const
{
    return m_model->stringList();
}

void TemplatesPage::throwIfReadFailed() const
{
    // Reads report failure only through lastError, so each read is followed by this check; a
    // non-empty error ends the action by throwing, and without a database nothing is thrown.
    if (m_context.data && !m_context.data->lastError().isEmpty())
        throw ActionError(m_context.data->lastError());
}

void TemplatesPage::setCheckBoxCaption()
{
    m_internal->setText(m_internal->isChecked() ? u"社内"_s : u"社外"_s);
}

void TemplatesPage::enter()
{
    refreshCategories();
    // An empty list beside stored templates looks like lost data: the list opens on the content
    // templates, and later entries keep the user's choice and show the list afresh.
    if (!m_listContents->isChecked() && !m_listSignatures->isChecked())
        m_listContents->setChecked(true);
    if (m_listContents->isChecked())
        listContents();
    else
        listSignatures();
}

void TemplatesPage::refreshCategories()
{
    if (!m_library)
        return;
    const QStringList categories = m_library->categories();
    throwIfReadFailed();
    for (QComboBox *box : {m_category, m_categoryFilter}) {
        // The shown text is kept across the refill: clear() empties it, and setText puts it back
        // even when it is not among the new items, such as a category typed but not yet saved.
        const QString shown = box->currentText();
        box->clear();
        box->addItems(categories);
        setText(box, shown);
    }
}

void TemplatesPage::newEntry()
{
    // Subject and the 社内 box keep what they held; only name, category, both bodies and the code
    // are emptied.
    setText(m_name, QString());
    setText(m_category, QString());
    m_contentText->clear();
    m_signatureText->clear();
    m_code->clear();
    if (!m_library)
        return;
    // The prefix depends on the kind chosen at the moment of the click; an empty result means all
    // 999 codes are taken.
    const QString code = m_library->nextFreeCode(kind());
    throwIfReadFailed();
    m_code->setText(code);
    m_proposedCode = code;
}

void TemplatesPage::save()
{
    if (!m_library)
        return;
    TemplateEntry entry;
    entry.kind = kind();
    // The field is read-only, so this is either the code 新規登録 proposed or the code of a template
    // loaded from the list.
    entry.code = m_code->text();
    entry.category = m_category->currentText();
    entry.name = m_name->currentText();
    entry.subject = m_subject->text();
    entry.contentText = m_contentText->toPlainText();
    entry.signatureText = m_signatureText->toPlainText();
    entry.internal = m_internal->isChecked();
    // A code counts as proposed only while the field still shows what 新規登録 put there. Clicking a
    // list line replaces it, so the save then updates that row instead. An empty m_proposedCode,
    // either with no proposal yet or when none was free, never counts.
    entry.proposed = !m_proposedCode.isEmpty() && entry.code == m_proposedCode;
    const TemplateLibrary::SaveResult result = m_library->save(entry);
    switch (result.outcome) {
    case TemplateLibrary::SaveResult::Outcome::Incomplete:
        // A missing required entry is passed over silently: no message and no change to the form.
        return;
    case TemplateLibrary::SaveResult::Outcome::Failed:
        m_context.dialogs->errorBox(result.message);
        return;
    case TemplateLibrary::SaveResult::Outcome::Saved:
        break;
    }
    // Another PC may have taken the proposed code meanwhile: show the one saved.
    m_code->setText(result.savedCode);
    // Clearing it makes a second 保存 of the same form update the row just written instead of
    // inserting another.
    m_proposedCode.clear();
    // Said only once the row is written.
    m_context.dialogs->notice(u"保存しました！！"_s);
    m_browse->setChecked(true);
    // Refreshed so a category typed for this template appears in both drop-downs.
    refreshCategories();
}

void TemplatesPage::remove()
{
    // The question is asked before the database check, so it appears even when nothing can be
    // deleted.
    if (!m_context.dialogs->askYesNo(u"削除しても宜しいですか？"_s, Dialogs::Default::Safe))
        return;
    if (!m_library)
        return;
    // The first four characters are taken as the code, which is also how list lines are matched
    // below.
    const QString code = m_code->text().left(4);
    const DataResult deleted = m_library->remove(code);
    if (!deleted) {
        m_context.dialogs->errorBox(deleted.message);
        return;
    }
    m_code->clear();
    setText(m_category, QString());
    setText(m_name, QString());
    m_contentText->clear();
    m_subject->clear();
    m_signatureText->clear();
    // Only the first line whose first four characters equal the code is removed, in the model
    // itself, instead of reading the list again.
    QStringList shown = m_model->stringList();
    for (qsizetype i = 0; i < shown.size(); ++i) {
        if (shown.at(i).left(4) == code) {
            m_model->removeRows(int(i), 1);
            break;
        }
    }
    m_context.dialogs->notice(u"削除しました！！"_s);
    refreshCategories();
}

void TemplatesPage::listContents()
{
    if (!m_library)
        return;
    const QStringList found = m_library->contentLines();
    throwIfReadFailed();
    m_model->setStringList(found);
}

void TemplatesPage::listSignatures()
{
    if (!m_library)
        return;
    const QStringList found = m_library->signatureLines();
    throwIfReadFailed();
    m_model->setStringList(found);
}

void TemplatesPage::listCategory(int index)
{
    // A negative index means no item was chosen, and the list is left as it is.
    if (!m_library || index < 0)
        return;
    // The item's own text is used, not the edit text, which may hold something typed;
    // categoryLines cuts it to the two characters stored as KU.
    const QStringList found = m_library->categoryLines(m_categoryFilter->itemText(index));
    throwIfReadFailed();
    m_model->setStringList(found);
}

void TemplatesPage::templateClicked(const QModelIndex &index)
{
    if (!index.isValid() || !m_context.data)
        return;
    const std::optional<TemplateRecord> found =
        MessageStore(*m_context.data).templateByCode(index.data().toString().left(4));
    throwIfReadFailed();
    if (!found)
        return;
    m_code->setText(found->code);
    // Key "0" checks 社内, and any other Key, signatures' "2" included, unchecks it; the toggled
    // signal then updates the caption.
    m_internal->setChecked(found->key == u"0"_s);
    // The name is set as edit text and does not select a drop-down item.
    m_name->setEditText(found->naiyo);
    // Every item is compared, so the last one whose first two characters equal KU is selected.
    // When none matches, as for a signature's empty KU, the box keeps its earlier selection.
    for (int i = 0; i < m_category->count(); ++i) {
        if (m_category->itemText(i).left(2) == found->ku)
            m_category->setCurrentIndex(i);
    }
    m_subject->setText(found->submemo);
    (m_listContents->isChecked() ? m_contentText : m_signatureText)->setPlainText(found->memo);
}
