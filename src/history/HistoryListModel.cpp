/*
 * Shows a history list as one table row per record id, in the order the ids are given, and loads
 * each row's display fields only when a view asks for them. The loading happens in fixed blocks of
 * ids through HistoryStore::historyListRows, and the blocks are kept in a bounded cache. The id
 * list is filled in one of two ways. setIds takes a whole list at once. showPages takes a Pager
 * that reads PageSize positions at a time, and fetchMore then appends the page after
 * m_nextPageAfter whenever the view asks. Each read is checked through the database's lastError().
 */
#include "HistoryListModel.h"

#include "Database.h"
#include "HistoryStore.h"

#include <algorithm>

using namespace Qt::StringLiterals;

HistoryListModel::HistoryListModel(Database *data, QObject *parent) : QAbstractTableModel(parent), m_data(data) {}

// Every list change comes through here, and the cache is dropped because its block numbers index
// the old ids. Paging stops too, since a list given whole has no further pages.
void HistoryListModel::setIds(std::vector<qint64> ids)
{
    beginResetModel();
    m_ids = std::move(ids);
    m_blocks.clear();
    m_morePages = false;
    m_nextPageAfter.reset();
    endResetModel();
}

void HistoryListModel::showPages(Pager pager)
{
    const std::vector<HistoryPosition> first = pager(std::nullopt, PageSize);
    // On a failed read the model returns before setIds, so the current rows and the current pager
    // both stay.
    if (!m_data->lastError().isEmpty())
        return;
    std::vector<qint64> ids;
    ids.reserve(first.size());
    for (const HistoryPosition &row : first)
        ids.push_back(row.id);
    setIds(std::move(ids));
    // These three lines must come after setIds, because setIds clears the paging state. A full
    // first page of 1024 rows turns paging on; a page of 300 rows is the last one.
    m_pager = std::move(pager);
    m_morePages = int(first.size()) == PageSize;
    if (!first.empty())
        m_nextPageAfter = first.back();
}

bool HistoryListModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && m_morePages;
}

void HistoryListModel::fetchMore(const QModelIndex &parent)
{
    if (!canFetchMore(parent))
        return;
    // Each page continues after the last position of the page before it.
    const std::vector<HistoryPosition> page = m_pager(m_nextPageAfter, PageSize);
    // A view may ask for more while the rows go in: nothing more until they are in. A failed read ends
    // the list where it is and says so; the next "フイルター解除" tries again.
    m_morePages = false;
    if (const QString reason = m_data->lastError(); !reason.isEmpty()) {
        emit pageReadFailed(reason);
        return;
    }
    if (page.empty())
        return;
    // For example, with 1024 rows already shown and a 1024-row page read, the new rows are 1024 to
    // 2047.
    beginInsertRows({}, int(m_ids.size()), int(m_ids.size() + page.size()) - 1);
    for (const HistoryPosition &row : page)
        m_ids.push_back(row.id);
    endInsertRows();
    m_nextPageAfter = page.back();
    m_morePages = int(page.size()) == PageSize;
}

qint64 HistoryListModel::idAt(int row) const
{
    // An out-of-range row gives 0, the same id a gone row carries in the cache.
    if (row < 0 || row >= int(m_ids.size()))
        return 0;
    return m_ids[size_t(row)];
}

HistoryRecord HistoryListModel::recordAt(int row) const
{
    const HistoryRecord *record = loaded(row);
    return record ? *record : HistoryRecord();
}

const HistoryRecord *HistoryListModel::loaded(int row) const
{
    if (row < 0 || row >= int(m_ids.size()) || !m_data)
        return nullptr;
    // For example, row 300 falls in block 2 (rows 256 to 383) at slot 300 % 128 = 44.
    const int block = row / BlockSize;
    auto it = m_blocks.find(block);
    if (it == m_blocks.end()) {
        // A view asks for the rows on screen; a bounded cache keeps a long scroll from holding them all.
        if (m_blocks.size() >= MaxCachedBlocks)
            m_blocks.clear();
        const size_t first = size_t(block) * BlockSize;
        // The last block can be short: with 1000 ids, block 7 holds rows 896 to 999, which is 104
        // rows.
        const size_t last = std::min(m_ids.size(), first + BlockSize);
        const std::vector<qint64> wanted(m_ids.begin() + qsizetype(first), m_ids.begin() + qsizetype(last));
        std::vector<HistoryRecord> found = HistoryStore(*m_data).historyListRows(wanted);
        std::vector<HistoryRecord> rows(wanted.size());
        size_t next = 0;
        // The found records come back in the order of wanted, without the gone rows, so one
        // forward walk matches them. For example, wanted [5,7,9] and found [5,9] give [5, empty,
        // 9].
        for (size_t i = 0; i < wanted.size() && next < found.size(); ++i) {
            if (found[next].id == wanted[i])
                rows[i] = std::move(found[next++]);
        }
        it = m_blocks.emplace(block, std::move(rows)).first;
    }
    const HistoryRecord &record = it->second[size_t(row % BlockSize)];
    // A slot with id 0 yields no record, so that cell shows nothing.
    return record.id ? &record : nullptr;
}

int HistoryListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_ids.size());
}

int HistoryListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant HistoryListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    if (role == Qt::TextAlignmentRole && index.column() == TimeColumn)
        return QVariant::fromValue(Qt::AlignCenter);
    // The tooltip returns the same text as the cell, so a clipped value can still be read in full.
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    const HistoryRecord *record = loaded(index.row());
    if (!record)
        return {};
    switch (index.column()) {
    case TimeColumn:
        // The day and the time of the send ("yyyy/mm/dd hh:nn").
        return record->sotime.isEmpty() ? record->soday : record->soday + u' ' + record->sotime;
    case AddressColumn:
        return record->socom;
    case ContentColumn:
        return record->sonai;
    case PersonColumn:
        return record->sotan;
    default:
        return {};
    }
}

QVariant HistoryListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Vertical headers and other roles get the base class's default.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case TimeColumn:
        return u"時間"_s;
    case AddressColumn:
        return u"送信先"_s;
    case ContentColumn:
        return u"送信内容"_s;
    case PersonColumn:
        return u"担当"_s;
    default:
        return QString();
    }
}
