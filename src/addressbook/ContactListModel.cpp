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
    const int end = int(m_contacts.size());
    beginInsertRows({}, end, end);
    m_contacts.push_back(contact);
    endInsertRows();
}

int ContactListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_contacts.size());
}

QVariant ContactListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid) ||
        (role != Qt::DisplayRole && role != Qt::AccessibleTextRole))
        return {};
    return line(m_contacts[size_t(index.row())]);
}
