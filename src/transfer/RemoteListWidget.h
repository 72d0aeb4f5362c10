#pragma once

#include "RemoteEntry.h"

#include <QTreeView>

class RemoteListModel;

// The remote list of the "Up/Down" sub-page: the folder as the server last listed it, one row chosen
// at a time.
class RemoteListWidget : public QTreeView
{
    Q_OBJECT
public:
    explicit RemoteListWidget(RemoteListModel *model, QWidget *parent = nullptr);

    // The row chosen, or -1.
    int selectedRow() const;
    // Shows a new listing with no row chosen.
    void showEntries(const QList<RemoteEntry> &entries);
    void clearChoice();
    // Makes row current and scrolls it into view.
    void choose(int row);

private:
    RemoteListModel *m_model;
};
