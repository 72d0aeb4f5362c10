#pragma once

#include "DataRecords.h"

#include <QAbstractListModel>

#include <vector>

// The contact list: one line "Tcode Com1 TAN1" per contact, Com1 and TAN1 without their
// full-width blanks. A model, so that a book of 100,000 contacts lists at once.
class ContactListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    static QString line(const ContactBrief &contact);

    void setContacts(std::vector<ContactBrief> contacts);
    const std::vector<ContactBrief> &contacts() const { return m_contacts; }
    // The code of a line: its first six characters.
    QString codeAt(int row) const;
    // The first row whose code is code, or -1.
    int rowOfCode(const QString &code) const;
    // After a save: the first line of the contact's code is replaced, or the line is added at the end.
    void replaceOrAppend(const ContactBrief &contact);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    std::vector<ContactBrief> m_contacts;
};
