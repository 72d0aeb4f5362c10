#pragma once

#include "ContactPages.h"
#include "DataRecords.h"

#include <QAbstractListModel>

#include <functional>
#include <vector>

class Database;

// The contact list: one line "Tcode Com1 TAN1" per contact, Com1 and TAN1 without their
// full-width blanks, with the address and the marks (配信停止, 不達, no or a bad address) in roles of
// their own that the list's delegate shows as a column. A model, so that a book of 100,000 contacts lists at once;
// listAll() reads a book of any size page by page along the code index as the view scrolls (canFetchMore/fetchMore).
class ContactListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    // What a list line shows beside the line: the address (its own column) and the marks.
    enum Role
    {
        MailRole = Qt::UserRole + 1, // the stored address, as it is
        MarksRole, // "配信停止", "不達", "アドレスなし", "アドレス不正" or "旧形式", joined by "・"
        WarnRole,  // true when the contact gets no mail from a run as it stands
    };

    static QString line(const ContactBrief &contact);
    static QString marks(const ContactBrief &contact);
    // The line as a screen reader says it: code, names, then address and marks.
    static QString spokenLine(const ContactBrief &contact);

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

    // --- large address book
    static constexpr int DefaultPageSize = 256;
    // Every contact in code order: the first page now, the rest as the view asks (fetchMore). data must
    // stay open while the model lists from it; setContacts() or another listAll() ends that.
    void listAll(Database &data, int pageSize = DefaultPageSize);
    // The same for any listing in code order: reader gives at most limit lines after a code (a null
    // code: from the first), e.g. the members of a group through Database::contactsInGroupAfter.
    using PageReader = ContactPageReader;
    void listPages(PageReader reader, int pageSize = DefaultPageSize);
    void listGroup(Database &data, const QString &group, int pageSize = DefaultPageSize);
    void listTeam(Database &data, int team, int pageSize = DefaultPageSize);
    bool canFetchMore(const QModelIndex &parent = {}) const override;
    void fetchMore(const QModelIndex &parent = {}) override;
    // Reads pages until the line of code is listed (or the book ends); its row, or -1.
    int fetchUntilCode(const QString &code);
    // The engine's text when a page could not be read (listing then stops); empty otherwise.
    QString readError() const { return m_readError; }

private:
    std::vector<ContactBrief> m_contacts;
    PageReader m_source;   // set while pages remain to be read
    QString m_lastFetched; // the last code read from m_source
    int m_pageSize = DefaultPageSize;
    QString m_readError;
    bool m_inserting = false;
};
