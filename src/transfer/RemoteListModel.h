#pragma once

#include "RemoteEntry.h"

#include <QAbstractTableModel>
#include <QList>

#include <array>

class QAbstractFileIconProvider;

// The order of the remote list: directories grouped before the other entries (after them when the
// column's direction is -1), then by the column, times its direction. Column 0 compares names with
// ASCII letters folded to lower case, otherwise by character code.
int compareRemoteItems(const RemoteEntry &a, const RemoteEntry &b, int column, int direction);

// The rows of the remote list `ListView1`: name, size, modification time.
class RemoteListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit RemoteListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void setIconProvider(const QAbstractFileIconProvider *provider) { m_icons = provider; }

    // Replaces the rows ("." and ".." left out) and sorts them.
    void setEntries(const QList<RemoteEntry> &entries);
    void clear();
    const RemoteEntry &entryAt(int row) const { return m_entries.at(row); }
    const QList<RemoteEntry> &entries() const { return m_entries; }
    void renameRow(int row, const QString &name, const QByteArray &wire);
    void removeEntry(int row);
    // The first row from the top whose name begins with the text, or -1.
    int findPrefix(const QString &text) const;

    // Sort state: `SortColumn` and one `SortDirection` sign per column.
    int sortColumn() const { return m_sortColumn; }
    int sortDirection(int column) const { return m_directions.at(size_t(column)); }
    void resetSort();
    // A header click: that column, its direction reversed, rows re-sorted.
    void columnClicked(int column);
    void resort();

    // " yyyy/MM/dd hh:mm" and "###,##0 KB".
    static QString timeText(const QDateTime &time);
    static QString sizeText(qint64 bytes);

private:
    QList<RemoteEntry> m_entries;
    const QAbstractFileIconProvider *m_icons = nullptr;
    int m_sortColumn = 0;
    std::array<int, 3> m_directions{1, 1, 1};
};
