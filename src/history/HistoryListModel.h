#pragma once

#include "DataRecords.h"

#include <QAbstractTableModel>

#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

class Database;

// The history list: one row per record in the order of the ids it is given. Only the ids are held
// for the whole list; the fields of the rows in view are read in blocks, so that a history of
// 100,000 records opens at once and memory stays flat.
class HistoryListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column
    {
        MarkerColumn,  // the grid's narrow row indicator
        TimeColumn,    // "時間": SOday
        AddressColumn, // "送信先": SOCom
        ContentColumn, // "送信内容": SONAI
        PersonColumn,  // "担当": SOTAN
        ColumnCount
    };

    explicit HistoryListModel(Database *data, QObject *parent = nullptr);

    void setIds(std::vector<qint64> ids);
    // Reads at most limit rows of a list after the row at after (from the top without one).
    using Pager = std::function<std::vector<HistoryPosition>(const std::optional<HistoryPosition> &after, int limit)>;
    // A list read a page at a time as the view scrolls down (fetchMore). A failed read leaves the list as
    // it was (the database's lastError() says why).
    void showPages(Pager pager);
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;
    const std::vector<qint64> &ids() const { return m_ids; }
    qint64 idAt(int row) const;
    // The list fields of a row (no body); an empty record for a row that is gone.
    HistoryRecord recordAt(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

signals:
    // A page read while scrolling failed (reason in Japanese first); the list ends where it is.
    void pageReadFailed(const QString &reason);

private:
    static constexpr int BlockSize = 128;
    static constexpr int PageSize = 8 * BlockSize; // whole blocks: a page never ends inside a cached block
    static constexpr size_t MaxCachedBlocks = 64;

    const HistoryRecord *loaded(int row) const;

    Database *m_data = nullptr;
    std::vector<qint64> m_ids;
    // While a list is read in pages: where the next page starts, until the last page was read.
    Pager m_pager;
    std::optional<HistoryPosition> m_nextPageAfter;
    bool m_morePages = false;
    // Block number -> the rows of that block, in list order; a row that is gone has id 0.
    mutable std::unordered_map<int, std::vector<HistoryRecord>> m_blocks;
};
