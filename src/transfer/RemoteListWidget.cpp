/*
 * Shows the remote listing in a flat, single-selection, read-only tree view over a RemoteListModel
 * it does not own. New listings go through showEntries, which refills the model and then drops the
 * chosen row, so selectedRow gives -1 until the user picks again.
 */
#include "RemoteListWidget.h"

#include "RemoteListModel.h"

#include <QHeaderView>

using namespace Qt::StringLiterals;

RemoteListWidget::RemoteListWidget(RemoteListModel *model, QWidget *parent) : QTreeView(parent), m_model(model)
{
    setObjectName(u"ListView1"_s);
    setAccessibleName(u"クラウドのファイル"_s);
    setModel(model);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setIconSize(QSize(16, 16));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Header clicks stay live for re-sorting, but the model keeps the sort state itself, so the
    // view shows no indicator.
    header()->setSectionsClickable(true);
    header()->setSortIndicatorShown(false);
    header()->setStretchLastSection(false);
    setColumnWidth(0, 190);
    setColumnWidth(1, 100);
    setColumnWidth(2, 120);
}

int RemoteListWidget::selectedRow() const
{
    // With SelectRows and SingleSelection at most one full row is selected, so the first is the
    // only one.
    const QModelIndexList rows = selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void RemoteListWidget::showEntries(const QList<RemoteEntry> &entries)
{
    // Updates pause while the model is refilled, so the view repaints once with the whole new
    // listing.
    setUpdatesEnabled(false);
    m_model->setEntries(entries);
    setUpdatesEnabled(true);
    clearChoice();
}

void RemoteListWidget::clearChoice()
{
    clearSelection();
    setCurrentIndex(QModelIndex());
}

void RemoteListWidget::choose(int row)
{
    // An out-of-range row gives an invalid index, which scrolls nowhere and clears the current
    // index.
    const QModelIndex index = m_model->index(row, 0);
    scrollTo(index);
    setCurrentIndex(index);
}
