#pragma once

#include "DataRecords.h"

#include <QAbstractTableModel>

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

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    void replaceRows(Mode mode, std::vector<Row> rows);
    void markChanged(int first, int last);

    Mode m_mode = Mode::Group;
    std::vector<Row> m_rows;
};
