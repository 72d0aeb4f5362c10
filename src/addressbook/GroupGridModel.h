#pragma once

#include "ContactPages.h"
#include "DataRecords.h"

#include <QAbstractTableModel>

#include <functional>
#include <vector>

// The contents of the groups sub-page's grid `Grid1`: code, company and person, and a third column
// that is the group number (group mode) or a check box (team mode). Only the third column can be
// changed. The grid of old had its header as row 0; gridRowCount() counts it in that way.
class GroupGridModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum class Mode
    {
        Group,
        Team,
    };
    enum Column
    {
        CodeColumn = 0,
        CompanyColumn = 1,
        MarkColumn = 2,
    };
    struct Row
    {
        QString code;
        QString company;
        QString number;       // group mode
        bool checked = false; // team mode
        QString loadedNumber; // group mode: the number as read from the store, to tell edits apart
    };

    using QAbstractTableModel::QAbstractTableModel;

    Mode mode() const { return m_mode; }
    // Every contact in code order for group mode: code, Com1 trimmed + " " + TAN1, Group as stored.
    void showAllForGroups(const std::vector<ContactBrief> &contacts);
    // Every contact in code order for team mode, each with an unticked box.
    void showAllForTeams(const std::vector<ContactBrief> &contacts);
    // The contacts of a group selection: code, Com1 + " " + TAN1 untouched, Group; one spare row more.
    void showGroupSelection(const std::vector<ContactBrief> &contacts);

    // Rows as the grid counted them: a header row and the data rows.
    int gridRowCount() const { return static_cast<int>(m_rows.size()) + 1; }
    // Data rows for a number of contacts: 29 when fewer than 29, else one per contact (+1 after a selection).
    static int dataRowsFor(int contacts, bool selection);

    const Row &rowAt(int row) const { return m_rows.at(static_cast<size_t>(row)); }
    const std::vector<Row> &rows() const { return m_rows; }
    // A number the store now holds (the row is not changed by the user).
    void setNumber(int row, const QString &number);
    // The user changed the row's number since it was read or stored (empty and none are alike).
    bool numberEdited(int row) const;
    // The row's number was stored.
    void markNumberStored(int row);
    void setChecked(int row, bool checked);
    void uncheckAll();
    void clearAllNumbers();
    bool allNumbersEmpty() const;

    // --- large address book
    static constexpr int DefaultPageSize = 256;
    // At most limit contacts after a code (a null code: from the first) in code order.
    using PageReader = ContactPageReader;
    // showAllForGroups/showAllForTeams page by page: the first page now, the rest as the grid is scrolled
    // (fetchMore). The spare rows follow the last page. Rows not read yet are as the store holds them.
    void listAllForGroups(PageReader reader, int pageSize = DefaultPageSize);
    void listAllForTeams(PageReader reader, int pageSize = DefaultPageSize);
    // Team mode: whether a row read from now on starts ticked (null: none does).
    void setTicksOfLaterRows(std::function<bool(const QString &code)> ticked) { m_ticked = std::move(ticked); }
    bool ticksLaterRows() const { return bool(m_ticked); }
    // Pages remain to be read; the rows still to come are the store's contacts after lastReadCode().
    bool hasUnreadRows() const { return bool(m_source); }
    const QString &lastReadCode() const { return m_lastRead; }
    // The engine's text when a page could not be read (listing then stops); empty otherwise.
    QString readError() const { return m_readError; }
    bool canFetchMore(const QModelIndex &parent = {}) const override;
    void fetchMore(const QModelIndex &parent = {}) override;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    void replaceRows(Mode mode, std::vector<Row> rows);
    void markChanged(int first, int last);

    void listPages(Mode mode, PageReader reader, int pageSize);
    Row rowOf(const ContactBrief &contact) const;

    Mode m_mode = Mode::Group;
    std::vector<Row> m_rows;
    PageReader m_source; // set while pages remain to be read
    QString m_lastRead;
    QString m_readError;
    int m_pageSize = DefaultPageSize;
    bool m_inserting = false;
    std::function<bool(const QString &)> m_ticked;
};
