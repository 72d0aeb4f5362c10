// The signature part of the settings page: signature templates are picked from `ListBox6`,
// shown in `Memo6` and pasted into signature 1 or 2 through the list's right-click menu.
#include "SettingsPage.h"

#include "Database.h"
#include "Dialogs.h"
#include "MessageStore.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QStringListModel>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Hands mouse releases over the list to the page, and the menu key to the menu.
class ReleaseFilter : public QObject
{
public:
    // Both callbacks are stored and called from eventFilter; the filter is parented to the page
    // and is deleted with it.
    ReleaseFilter(QObject *parent, std::function<void(QMouseEvent *)> released, std::function<bool()> menuKey)
        : QObject(parent), m_released(std::move(released)), m_menuKey(std::move(menuKey))
    {
    }

protected:
    // A mouse release is only reported, and the event still reaches the list, so clicks keep
    // selecting items. A keyboard context-menu event is swallowed only when m_menuKey returns
    // true, meaning a menu was shown; mouse context-menu events and all other events pass on.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonRelease)
            m_released(static_cast<QMouseEvent *>(event));
        if (event->type() == QEvent::ContextMenu &&
            static_cast<QContextMenuEvent *>(event)->reason() == QContextMenuEvent::Keyboard)
            return m_menuKey();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void(QMouseEvent *)> m_released;
    std::function<bool()> m_menuKey;
};

// A non-empty lastError after a read becomes an ActionError, so a failed query is not shown as an
// empty list or sample.
void throwIfReadFailed(const Database &data)
{
    if (!data.lastError().isEmpty())
        throw ActionError(data.lastError());
}

} // namespace

// Must run after both signature editors exist, since it dereferences them. The widgets made here
// without a parent are reparented once added to the column; the model and the menu belong to the
// page.
void SettingsPage::buildSignatureTemplates(QVBoxLayout *column)
{
    // Signatures change only by pasting a signature template.
    m_signature1Edit->setReadOnly(true);
    m_signature2Edit->setReadOnly(true);

    m_signatureSample = new QPlainTextEdit;
    m_signatureSample->setObjectName(u"Memo6"_s);
    m_signatureSample->setAccessibleName(u"ｻﾝﾌﾟﾙ"_s);
    m_signatureSample->setReadOnly(true);
    auto *sampleLabel = new QLabel(u"ｻﾝﾌﾟﾙ"_s);
    sampleLabel->setBuddy(m_signatureSample);

    m_signatureTemplateModel = new QStringListModel(this);
    m_signatureTemplateList = new QListView;
    m_signatureTemplateList->setObjectName(u"ListBox6"_s);
    m_signatureTemplateList->setAccessibleName(u"署名テンプレート"_s);
    m_signatureTemplateList->setModel(m_signatureTemplateModel);
    m_signatureTemplateList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_signatureTemplateList->setSelectionMode(QAbstractItemView::SingleSelection);

    m_signatureMenu = new QMenu(this);
    m_signatureMenu->setObjectName(u"PopupMenu3"_s);
    QAction *paste1 = m_signatureMenu->addAction(u"署名１に張り付け  (&S)"_s);
    paste1->setObjectName(u"MenuItem4"_s);
    QAction *paste2 = m_signatureMenu->addAction(u"署名２に張り付け  (&C）"_s);
    paste2->setObjectName(u"MenuItem2"_s);
    // Each paste replaces the whole signature with the sample text; with no template shown the
    // sample is empty, and pasting clears the signature.
    connect(paste1, &QAction::triggered, this,
            [this] { m_signature1Edit->setPlainText(m_signatureSample->toPlainText()); });
    connect(paste2, &QAction::triggered, this,
            [this] { m_signature2Edit->setPlainText(m_signatureSample->toPlainText()); });

    connect(m_signatureTemplateList, &QListView::clicked, this,
            [this](const QModelIndex &index) { m_context.dialogs->guard([&] { showSignatureTemplate(index); }); });
    // The menu key opens the same menu, so that signatures can be pasted without a mouse.
    m_signatureTemplateList->viewport()->installEventFilter(new ReleaseFilter(
        this, [this](QMouseEvent *event) { signatureListReleased(event); },
        [this] {
            // The menu key needs both a selection and a valid current item; the menu then opens at
            // the centre of that item's row, mapped from viewport to screen coordinates.
            const QModelIndex current = m_signatureTemplateList->currentIndex();
            if (!m_signatureTemplateList->selectionModel()->hasSelection() || !current.isValid())
                return false;
            m_signatureMenu->popup(m_signatureTemplateList->viewport()->mapToGlobal(
                m_signatureTemplateList->visualRect(current).center()));
            return true;
        }));

    column->addWidget(sampleLabel);
    column->addWidget(m_signatureSample);
    column->addWidget(m_signatureTemplateList);
}

// Lists every template of kind "2" as "code text"; the sample is cleared because a refresh leaves
// no template picked. Without a database the method stops after clearing, and the list keeps the
// lines it had.
void SettingsPage::enterSignatureTemplates()
{
    m_signatureSample->clear();
    if (!m_context.data)
        return;
    const std::vector<TemplateRecord> signatures = messages().templatesOfKind(u"2"_s);
    throwIfReadFailed(*m_context.data);
    QStringList lines;
    for (const TemplateRecord &record : signatures)
        lines << record.code + u' ' + record.naiyo;
    m_signatureTemplateModel->setStringList(lines);
}

void SettingsPage::showSignatureTemplate(const QModelIndex &index)
{
    m_signatureSample->clear();
    if (!index.isValid() || !m_context.data)
        return;
    // The code is the first four characters of the clicked line, so for "0012 Office" the lookup
    // is "0012"; enterSignatureTemplates puts the code first for this. An unknown code leaves the
    // sample empty.
    const std::optional<TemplateRecord> found = messages().templateByCode(index.data().toString().left(4));
    throwIfReadFailed(*m_context.data);
    if (found)
        m_signatureSample->setPlainText(found->memo);
}

void SettingsPage::signatureListReleased(QMouseEvent *event)
{
    // Only a plain right-button release opens the menu, and only while an item is selected; it
    // opens at the cursor, not at the item.
    if (event->button() != Qt::RightButton || event->modifiers() != Qt::NoModifier)
        return;
    if (!m_signatureTemplateList->selectionModel()->hasSelection())
        return;
    m_signatureMenu->popup(event->globalPosition().toPoint());
}
