/*
 * Holds the lines the list shows, set as a whole vector or read lazily in code order from a
 * PageReader. listPages() resets the model to the first page and keeps the reader only while more
 * remains. The view's canFetchMore and fetchMore then append one page at a time after
 * m_lastFetched. replaceOrAppend() updates a saved contact in place, or leaves a not yet listed
 * one to the pages. m_inserting turns away a fetch that would nest inside an insert.
 */
#include "ContactListModel.h"

#include "Database.h"
#include "MailAddress.h"
#include "TextHelpers.h"

using namespace Qt::StringLiterals;

QString ContactListModel::line(const ContactBrief &contact)
{
    return contact.tcode + u' ' + trimFullWidthBlanks(contact.com1) + u' ' + trimFullWidthBlanks(contact.tan1);
}

QString ContactListModel::marks(const ContactBrief &contact)
{
    QStringList found;
    if (contact.optOut)
        found << u"配信停止"_s;
    if (contact.undeliverable)
        found << u"不達"_s;
    // The address form is checked only for a non-blank address; a blank one gets just its own
    // mark.
    if (contact.mail.trimmed().isEmpty())
        found << u"アドレスなし"_s;
    else if (const AddressForm form = addressForm(contact.mail); form == AddressForm::Invalid)
        found << u"アドレス不正"_s;
    else if (form == AddressForm::Legacy)
        found << u"旧形式"_s; // sent, in its quoted form
    // Example: an opted-out contact with no address gives 配信停止・アドレスなし; a contact with no mark
    // gives an empty string.
    return found.join(u"・"_s);
}

QString ContactListModel::spokenLine(const ContactBrief &contact)
{
    QString spoken = line(contact).trimmed();
    if (!contact.mail.trimmed().isEmpty())
        spoken += u"、"_s + contact.mail;
    if (const QString found = marks(contact); !found.isEmpty())
        spoken += u"、"_s + found;
    return spoken;
}

void ContactListModel::setContacts(std::vector<ContactBrief> contacts)
{
    // The reader is dropped before the reset, so canFetchMore turns false and no page is read into
    // the list that replaces it.
    m_source = nullptr;
    beginResetModel();
    m_contacts = std::move(contacts);
    m_lastFetched.clear();
    m_readError.clear();
    endResetModel();
}

QString ContactListModel::codeAt(int row) const
{
    if (row < 0 || row >= int(m_contacts.size()))
        return {};
    // Taken from the line rather than tcode, so a short code runs into the names: tcode 12 with
    // com1 ABC gives "12 ABC".
    return line(m_contacts[size_t(row)]).left(6);
}

int ContactListModel::rowOfCode(const QString &code) const
{
    for (size_t row = 0; row < m_contacts.size(); ++row) {
        const QString &tcode = m_contacts[row].tcode;
        // A full code is the line's first six characters; a shorter one only through the whole line.
        if (tcode.size() >= 6 ? QStringView(tcode).left(6) == code : codeAt(int(row)) == code)
            return int(row);
    }
    return -1;
}

void ContactListModel::replaceOrAppend(const ContactBrief &contact)
{
    const int row = rowOfCode(contact.tcode.left(6));
    if (row >= 0) {
        m_contacts[size_t(row)] = contact;
        const QModelIndex changed = index(row);
        emit dataChanged(changed, changed);
        return;
    }
    // Still to be read in code order: the next pages bring the line with what was saved.
    if (m_source && contact.tcode > m_lastFetched)
        return;
    const int end = int(m_contacts.size());
    // While set, fetchMore returns at once, so a view reacting to the new row cannot start a page
    // insert inside this one.
    m_inserting = true;
    beginInsertRows({}, end, end);
    m_contacts.push_back(contact);
    endInsertRows();
    m_inserting = false;
}

int ContactListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_contacts.size());
}

QVariant ContactListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    const ContactBrief &contact = m_contacts[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return line(contact);
    case Qt::AccessibleTextRole:
    case Qt::ToolTipRole:
        return spokenLine(contact);
    case MailRole:
        return contact.mail;
    case MarksRole:
        return marks(contact);
    case WarnRole:
        return contact.optOut || contact.undeliverable || contact.mail.trimmed().isEmpty() ||
               !isValidMailAddress(contact.mail);
    default:
        return {};
    }
}

void ContactListModel::listAll(Database &data, int pageSize)
{
    listPages(everyContactPages(data), pageSize);
}

void ContactListModel::listGroup(Database &data, const QString &group, int pageSize)
{
    listPages(groupPages(data, group), pageSize);
}

void ContactListModel::listTeam(Database &data, int team, int pageSize)
{
    listPages(teamPages(data, team), pageSize);
}

void ContactListModel::listPages(PageReader reader, int pageSize)
{
    // A page size of zero or less becomes 1, so every read still asks the reader for at least two
    // lines.
    m_pageSize = std::max(1, pageSize);
    QString error;
    bool more = false;
    // Read before the reset, so the old lines stay listed until the new ones are in hand; any
    // error is kept for readError() alongside what was read.
    std::vector<ContactBrief> first = readContactPage(reader, QString(), m_pageSize, error, more);
    m_source = nullptr;
    beginResetModel();
    m_readError = error;
    // An empty first page leaves a null code, which readers take as from the first contact.
    m_lastFetched = first.empty() ? QString() : first.back().tcode;
    m_contacts = std::move(first);
    endResetModel();
    // Only now: whoever reacts to the reset may fetch at once, and that must not nest in the reset.
    if (more)
        m_source = std::move(reader);
}

bool ContactListModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && bool(m_source);
}

void ContactListModel::fetchMore(const QModelIndex &parent)
{
    // Whoever reacts to the rows added may ask again at once; that must not nest in this insert.
    if (parent.isValid() || !m_source || m_inserting)
        return;
    bool more = false;
    // An error is written straight into m_readError and makes more false, so the reader is dropped
    // and listing stops here.
    std::vector<ContactBrief> page = readContactPage(m_source, m_lastFetched, m_pageSize, m_readError, more);
    if (!more)
        m_source = nullptr;
    // Lines added at the end meanwhile have codes up to m_lastFetched (replaceOrAppend), so no page repeats them.
    if (page.empty())
        return;
    // The next page is read after the last code now listed.
    m_lastFetched = page.back().tcode;
    const int first = int(m_contacts.size());
    m_inserting = true;
    beginInsertRows({}, first, first + int(page.size()) - 1);
    m_contacts.insert(m_contacts.end(), std::make_move_iterator(page.begin()), std::make_move_iterator(page.end()));
    endInsertRows();
    m_inserting = false;
}

int ContactListModel::fetchUntilCode(const QString &code)
{
    int row = rowOfCode(code);
    // Ends once the code sorts at or before the last one fetched, as it would already be listed.
    // Each pass either adds a non-empty page, which moves m_lastFetched on, or drops the reader.
    while (row < 0 && m_source && code > m_lastFetched) {
        fetchMore();
        row = rowOfCode(code);
    }
    return row;
}
