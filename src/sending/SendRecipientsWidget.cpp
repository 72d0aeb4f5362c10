/*
 * Builds the recipient chooser of the send page and fills its contact list model from the
 * database. The group drop-down, the team drop-down and the all-contacts button each clear the
 * list, read the chosen listing through list() and emit listingChosen, even when nothing could be
 * listed. list() remembers the listing in m_listing so that listingName can name it. A read error
 * empties the list again and throws ActionError, which the guard wrapper around each handler
 * passes to the context's dialogs. chooseLinked and linkedName match a stored content's link to a
 * group by its first two characters, or to a team by its name.
 */
#include "SendRecipientsWidget.h"

#include "ActionError.h"
#include "ContactLineDelegate.h"
#include "ContactListModel.h"
#include "Dialogs.h"
#include "GroupLists.h"

#include <QComboBox>
#include <QFormLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QPushButton>

using namespace Qt::StringLiterals;

SendRecipientsWidget::SendRecipientsWidget(const AppContext &context, QWidget *parent)
    : QWidget(parent), m_context(context)
{
    m_groupBox = new QComboBox;
    m_groupBox->setObjectName(u"ComboBox2"_s);
    m_teamBox = new QComboBox;
    m_teamBox->setObjectName(u"ComboBox10"_s);
    m_allButton = new QPushButton(u"全ての連絡先"_s);
    m_allButton->setObjectName(u"AllContactsButton"_s);
    m_allButton->setAccessibleName(u"全ての連絡先に送る"_s);
    m_allButton->setToolTip(u"グループやチームでなく、全ての連絡先を宛先にします"_s);
    m_view = new QListView;
    m_view->setObjectName(u"ListBox3"_s);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setUniformItemSizes(true);
    m_recipients = new ContactListModel(this);
    m_view->setModel(m_recipients);
    m_view->setItemDelegate(new ContactLineDelegate(m_view)); // the address and the marks in a column

    // Each field gets a buddy label and the same text as its accessible name, so keyboard and
    // screen-reader users reach it by its caption.
    auto labelled = [](QWidget *field, const QString &text) {
        auto *label = new QLabel(text);
        label->setBuddy(field);
        field->setAccessibleName(text);
        return label;
    };
    auto *form = new QFormLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
    form->addRow(labelled(m_groupBox, u"グループ"_s), m_groupBox);
    form->addRow(labelled(m_teamBox, u"送信チーム"_s), m_teamBox);
    form->addRow(QString(), m_allButton);
    m_view->setAccessibleName(u"宛先"_s);
    form->addRow(m_view);

    // A handler runs only through the context's dialogs guard. With no dialogs set, a choice does
    // nothing at all.
    auto guard = [this](const std::function<void()> &action) {
        if (m_context.dialogs)
            m_context.dialogs->guard(action);
    };
    // QComboBox emits activated only for a user's pick. The setCurrentIndex calls in
    // refreshGroupLists, clearChoice and chooseLinked therefore never trigger a listing by
    // themselves.
    connect(m_groupBox, &QComboBox::activated, this,
            [this, guard](int index) { guard([&] { chooseGroup(m_groupBox->itemText(index)); }); });
    connect(m_teamBox, &QComboBox::activated, this,
            [this, guard](int index) { guard([&] { chooseTeam(m_teamBox->itemText(index)); }); });
    connect(m_allButton, &QPushButton::clicked, this, [this, guard] { guard([this] { chooseAll(); }); });
}

std::optional<int> SendRecipientsWidget::selectedRow() const
{
    // The view allows a single selection, so at most one index comes back and the first one is its
    // row.
    const QModelIndexList rows = m_view->selectionModel()->selectedIndexes();
    if (rows.isEmpty())
        return std::nullopt;
    return rows.first().row();
}

QString SendRecipientsWidget::listingName() const
{
    using Kind = ContactListing::Kind;
    // With no listing the name falls through to "全ての連絡先の".
    switch (m_listing ? m_listing->kind : Kind::All) {
    case Kind::Group:
        // Takes the drop-down's current text. A user's pick leaves it current, and chooseLinked
        // sets it before listing.
        return u"グループ「%1」の"_s.arg(m_groupBox->currentText());
    case Kind::Team:
        return u"チーム「%1」の"_s.arg(m_teamBox->currentText());
    case Kind::NoGroup:
        return u"グループのない連絡先の"_s;
    case Kind::All:
        break;
    }
    return u"全ての連絡先の"_s;
}

void SendRecipientsWidget::refreshGroupLists()
{
    const GroupLists lists = GroupLists::fromSettings(*m_context.settings);
    for (auto [box, items] : {std::pair{m_groupBox, lists.groupItems}, std::pair{m_teamBox, lists.teamItems}}) {
        box->clear();
        box->addItems(items);
        // Index -1 shows no item as chosen after the refill, although the list itself is left as
        // it was.
        box->setCurrentIndex(-1);
    }
}

void SendRecipientsWidget::clear()
{
    m_listing.reset();
    m_recipients->setContacts({});
}

void SendRecipientsWidget::clearChoice()
{
    m_groupBox->setCurrentIndex(-1);
    m_teamBox->setCurrentIndex(-1);
}

void SendRecipientsWidget::list(const ContactListing &listing)
{
    using Kind = ContactListing::Kind;
    Database &data = *m_context.data;
    // Any other kind, NoGroup included, lists every contact here.
    if (listing.kind == Kind::Group)
        m_recipients->listGroup(data, listing.group);
    else if (listing.kind == Kind::Team)
        m_recipients->listTeam(data, listing.team);
    else
        m_recipients->listAll(data);
    // The listing is stored before the error check, and clear() resets it on failure, so a failed
    // read leaves no listing behind.
    m_listing = listing;
    if (!m_recipients->readError().isEmpty()) {
        // The message is copied before clear() empties the model, so the thrown text does not
        // depend on the model after clearing.
        const QString error = m_recipients->readError();
        clear();
        throw ActionError(error);
    }
}

void SendRecipientsWidget::chooseGroup(const QString &item)
{
    clear();
    if (m_context.data)
        list({ContactListing::Kind::Group, GroupLists::numberOf(item), 0});
    emit listingChosen();
}

void SendRecipientsWidget::chooseTeam(const QString &item)
{
    clear();
    // An item that yields no team number leaves the list empty.
    if (const std::optional<int> team = GroupLists::teamNumberOf(item); team && m_context.data)
        list({ContactListing::Kind::Team, QString(), *team});
    emit listingChosen();
}

void SendRecipientsWidget::chooseAll()
{
    clear();
    // Unlike a group or team pick, choosing all contacts also blanks both drop-downs, so neither
    // of them shows as chosen.
    clearChoice();
    if (m_context.data)
        list({ContactListing::Kind::All, QString(), 0});
    emit listingChosen();
}

void SendRecipientsWidget::chooseLinked(const ContentRecord &content)
{
    clear();
    // A group link wins over a team link. Only the first two characters of kanren1 are compared,
    // so "01" matches the item "01 得意先".
    if (!content.kanren1.trimmed().isEmpty()) {
        const QString number = content.kanren1.left(2);
        // When no item matches, the list stays empty and nothing is listed.
        for (int i = 0; i < m_groupBox->count(); ++i) {
            if (m_groupBox->itemText(i).left(2) == number) {
                m_groupBox->setCurrentIndex(i);
                chooseGroup(m_groupBox->itemText(i));
                break;
            }
        }
    } else if (!content.kanren2.trimmed().isEmpty()) {
        // findText gives -1 for a team that is not in the drop-down, which shows no choice, but
        // chooseTeam is still tried with the text.
        m_teamBox->setCurrentIndex(m_teamBox->findText(content.kanren2));
        chooseTeam(content.kanren2);
    }
}

QString SendRecipientsWidget::linkedName(const ContentRecord &content) const
{
    // Uses the same two-character matching as chooseLinked, so the label names the group that a
    // link would list. When no item matches, it falls back to the bare two characters.
    if (const QString group = content.kanren1.trimmed(); !group.isEmpty()) {
        for (int i = 0; i < m_groupBox->count(); ++i) {
            if (m_groupBox->itemText(i).left(2) == group.left(2))
                return u"グループ「%1」"_s.arg(m_groupBox->itemText(i));
        }
        return u"グループ「%1」"_s.arg(group.left(2));
    }
    if (const QString team = content.kanren2.trimmed(); !team.isEmpty())
        return u"チーム「%1」"_s.arg(team);
    return {};
}
