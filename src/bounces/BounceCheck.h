#pragma once

#include "BounceMatcher.h"
#include "MailboxReader.h"

#include <QAbstractTableModel>
#include <QDate>
#include <QHash>
#include <QString>

#include <vector>

class Settings;
class Database;

// The mailbox settings as they stand in the settings file and the secret store now.
struct MailboxSettingsRead
{
    MailboxSettings settings;
    QString problem; // Japanese: why the check cannot start (what to fill in, and where); empty when it can
};

MailboxSettingsRead readMailboxSettings(Settings &settings);

// One row of what the check found: a failed recipient, with its contact when the address book has one.
struct BounceRow
{
    BounceMatch match;
    bool matched = false;  // belongs to a contact
    bool markable = false; // a permanent failure of a contact, marked 不達 on the user's confirmation
    bool recorded = false; // its notices were recorded by an earlier check: listed only
};

// What the returned-mail check found and what it marks: the notices matched to the address book, and on
// the user's confirmation the contacts with a permanent failure marked 不達. Temporary ones are only listed.
class BounceCheck
{
public:
    struct MarkResult
    {
        int marked = 0;
        int changed = 0; // contacts whose address was changed since the check: not marked
        QString error;   // Japanese; set when the marks could not be written (then none is)
    };

    // Matches the failed recipients of the notices to the contacts (by address, else by the Message-ID
    // the run gave the copy while the contact keeps the address it went to), and finds the notices an
    // earlier check recorded. False when the address book could not be read (error()).
    bool match(const std::vector<FoundNotice> &notices, Database &data,
               const QHash<QString, QString> &contactByMessageId = {});

    const BounceMatches &matches() const { return m_matches; }
    const QString &error() const { return m_matches.error; }
    // The ones to mark first, then the temporary ones, then the recipients no contact has, then the ones
    // recorded before.
    std::vector<BounceRow> rows() const;
    // Contacts with a permanent failure not recorded before, each once.
    QStringList contactsToMark() const;
    // A failure the check may mark: given up for good with a class-5 status. A notice that gave up on a
    // 4.x.x status (a time-out, a full queue) says nothing against the mailbox, so it is only listed.
    static bool markable(const BounceMatch &match);
    // One line for the user: how many of each kind.
    QString summary() const;

    // Marks each contact of a permanent failure 不達 with the server's reply and the date, and remembers
    // their notices, in one transaction; the rows are recorded from then on.
    MarkResult markPermanent(Database &data, const QDate &date);

    // What is kept as the reply of a mark: the status and the server's own words.
    static QString replyText(const BounceMatch &match);

private:
    BounceMatches m_matches;
    QHash<QString, QString> m_originalByNotice; // notice id → Message-ID of the copy it returned
};

// The list of the dialog: contact, address, status, its Japanese meaning, permanent or temporary, reply.
class BounceListModel final : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column
    {
        ContactColumn,
        AddressColumn,
        StatusColumn,
        MeaningColumn,
        KindColumn,
        ReplyColumn,
        ColumnCount
    };

    using QAbstractTableModel::QAbstractTableModel;

    void setRows(std::vector<BounceRow> rows);
    const BounceRow &rowAt(int row) const { return m_rows.at(size_t(row)); }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    static QString kindText(const BounceRow &row);

private:
    std::vector<BounceRow> m_rows;
};
