#include "ContactListModel.h"

#include "TextHelpers.h"

QString ContactListModel::line(const ContactBrief &contact)
{
    return contact.tcode + u' ' + trimz(contact.com1) + u' ' + trimz(contact.tan1);
}

void ContactListModel::setContacts(std::vector<ContactBrief> contacts)
{
    beginResetModel();
    m_contacts = std::move(contacts);
    endResetModel();
}

QString ContactListModel::codeAt(int row) const
{
    if (row < 0 || row >= int(m_contacts.size()))
        return {};
    return line(m_contacts[size_t(row)]).left(6);
}

int ContactListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_contacts.size());
}

QVariant ContactListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid) || (role != Qt::DisplayRole && role != Qt::AccessibleTextRole))
        return {};
    return line(m_contacts[size_t(index.row())]);
}
