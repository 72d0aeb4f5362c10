/*
 * A table model for a remote folder listing, with three columns: name, size in KB, and
 * modification time. setEntries replaces the whole list, dropping "." and "..". It sorts the
 * entries with compareRemoteItems by the current column and that column's own direction. A header
 * click flips the clicked column's direction and re-sorts in place; persistent indexes are carried
 * over by matching each entry's wire bytes. Rows can be renamed or removed singly without a
 * re-sort.
 */
#include "RemoteListModel.h"

#include <QAbstractFileIconProvider>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Folds only ASCII A–Z to lower case and compares the rest as UTF-16 code units: "abc" against
// "ABD" stops at c < d and gives -1.
int compareNames(const QString &a, const QString &b)
{
    const qsizetype length = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < length; ++i) {
        char16_t x = a.at(i).unicode();
        char16_t y = b.at(i).unicode();
        if (x >= u'A' && x <= u'Z')
            x = char16_t(x + 32);
        if (y >= u'A' && y <= u'Z')
            y = char16_t(y + 32);
        if (x != y)
            return x < y ? -1 : 1;
    }
    // When one name is a prefix of the other, the shorter one comes first: "ab" sorts before
    // "abc".
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

template <typename T> int compareValues(const T &a, const T &b)
{
    return a < b ? -1 : b < a ? 1 : 0;
}

} // namespace

int compareRemoteItems(const RemoteEntry &a, const RemoteEntry &b, int column, int direction)
{
    // Folders are grouped before files whatever the column; with direction -1 this result is
    // negated too, so in a descending sort the folders come last.
    if (a.isDirectory() != b.isDirectory())
        return a.isDirectory() ? -direction : direction;
    switch (column) {
    case 0:
        return compareNames(a.name, b.name) * direction;
    case 1:
        return compareValues(a.size, b.size) * direction;
    case 2:
        return compareValues(a.modified, b.modified) * direction;
    // An unknown column makes all entries equal, so the stable sort keeps the current order.
    default:
        return 0;
    }
}

RemoteListModel::RemoteListModel(QObject *parent) : QAbstractTableModel(parent) {}

int RemoteListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

int RemoteListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 3;
}

QString RemoteListModel::timeText(const QDateTime &time)
{
    if (!time.isValid())
        return {};
    return u' ' + time.toString(u"yyyy/MM/dd HH:mm"_s);
}

QString RemoteListModel::sizeText(qint64 bytes)
{
    if (bytes < 0)
        return {};
    // Kilobytes, rounded up so that a small file never shows as 0 KB.
    const qint64 kilobytes = (bytes + 1023) / 1024;
    // For example, 1 byte gives "1 KB", 1024 bytes give "1 KB", 1025 bytes give "2 KB", and
    // 1234567 bytes give "1,206 KB" with English grouping.
    return QLocale(QLocale::English).toString(kilobytes) + u" KB"_s;
}

QVariant RemoteListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    const RemoteEntry &entry = m_entries.at(index.row());
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case 0:
            return entry.name;
        case 1:
            // A link's own size is the length of the path it holds, nothing the user can use.
            if (entry.link)
                return u"リンク"_s;
            // Folders show an empty size cell, and a negative size also gives empty text through
            // sizeText.
            return entry.isDirectory() ? QString() : sizeText(entry.size);
        case 2:
            return timeText(entry.modified);
        default:
            return {};
        }
    }
    if (role == Qt::TextAlignmentRole)
        return index.column() == 1 ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter))
                                   : QVariant(int(Qt::AlignLeft | Qt::AlignVCenter));
    if (role == Qt::DecorationRole && index.column() == 0 && m_icons) {
        if (entry.isDirectory())
            return m_icons->icon(QAbstractFileIconProvider::Folder);
        if (entry.kind == RemoteEntry::Kind::Other)
            return m_icons->icon(QAbstractFileIconProvider::File);
        // Only the name matters: the icon follows the extension.
        return m_icons->icon(QFileInfo(u"/nonexistent/"_s + entry.name));
    }
    return {};
}

QVariant RemoteListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole) {
        switch (section) {
        case 0:
            return u"ファイル名"_s;
        case 1:
            return u"サイズ　"_s;
        case 2:
            return u"　更新日時"_s;
        default:
            return {};
        }
    }
    if (role == Qt::TextAlignmentRole)
        return section == 1 ? int(Qt::AlignRight | Qt::AlignVCenter) : int(Qt::AlignLeft | Qt::AlignVCenter);
    return {};
}

void RemoteListModel::setEntries(const QList<RemoteEntry> &entries)
{
    beginResetModel();
    m_entries.clear();
    for (const RemoteEntry &entry : entries) {
        // Only the exact names "." and ".." are dropped; every other entry is kept, including
        // hidden ones.
        if (entry.name != u"."_s && entry.name != u".."_s)
            m_entries.append(entry);
    }
    // The new rows are sorted with the current column and direction before endResetModel, so views
    // see them already in order.
    std::stable_sort(m_entries.begin(), m_entries.end(), [this](const RemoteEntry &a, const RemoteEntry &b) {
        return compareRemoteItems(a, b, m_sortColumn, m_directions.at(size_t(m_sortColumn))) < 0;
    });
    endResetModel();
}

void RemoteListModel::clear()
{
    beginResetModel();
    m_entries.clear();
    endResetModel();
}

void RemoteListModel::renameRow(int row, const QString &name, const QByteArray &wire)
{
    if (row < 0 || row >= m_entries.size())
        return;
    m_entries[row].name = name;
    m_entries[row].wire = wire;
    // The row keeps its place after a rename; the list is re-sorted only by a later resort or
    // setEntries.
    emit dataChanged(index(row, 0), index(row, 2));
}

void RemoteListModel::removeEntry(int row)
{
    if (row < 0 || row >= m_entries.size())
        return;
    beginRemoveRows({}, row, row);
    m_entries.removeAt(row);
    endRemoveRows();
}

int RemoteListModel::findPrefix(const QString &text) const
{
    for (int row = 0; row < m_entries.size(); ++row) {
        // The match is case-sensitive and follows the current sort order; an empty text matches
        // row 0 whenever any row exists.
        if (m_entries.at(row).name.startsWith(text))
            return row;
    }
    return -1;
}

void RemoteListModel::resetSort()
{
    // Only the sort state is reset, and the rows already shown stay as they are until the next
    // setEntries or resort.
    m_sortColumn = 0;
    m_directions = {1, 1, 1};
}

void RemoteListModel::columnClicked(int column)
{
    // A click on an empty list changes neither the column nor the direction.
    if (column < 0 || column > 2 || m_entries.isEmpty())
        return;
    m_sortColumn = column;
    // Each click flips the clicked column's direction, even the first one: after resetSort, one
    // click on size sorts it descending.
    m_directions[size_t(column)] = -m_directions.at(size_t(column));
    resort();
}

void RemoteListModel::resort()
{
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    // The wire bytes of each persistent index's row are recorded before sorting, so those indexes
    // can find their entries afterwards.
    QList<QByteArray> keys;
    for (const QModelIndex &index : before)
        keys.append(m_entries.at(index.row()).wire);
    std::stable_sort(m_entries.begin(), m_entries.end(), [this](const RemoteEntry &a, const RemoteEntry &b) {
        return compareRemoteItems(a, b, m_sortColumn, m_directions.at(size_t(m_sortColumn))) < 0;
    });
    QModelIndexList after;
    for (qsizetype i = 0; i < before.size(); ++i) {
        // A linear search finds the entry's new row, so selections and the current item follow
        // their entries rather than their old row numbers.
        int row = 0;
        while (row < m_entries.size() && m_entries.at(row).wire != keys.at(i))
            ++row;
        after.append(index(row, before.at(i).column()));
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}
