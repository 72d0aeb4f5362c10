#pragma once

#include <QStyledItemDelegate>

#include <functional>

class QAbstractItemView;

// Grids typed into row by row: Enter moves down one row in the same column (also out of an open
// editor) and from the last row to the first row of `wrapColumn`. The input method is switched on
// only in the columns where `inputMethodOn` says so.
class GridEnterDelegate : public QStyledItemDelegate
{
public:
    GridEnterDelegate(QAbstractItemView *view, int wrapColumn, std::function<bool(int column)> inputMethodOn);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void moveDown();
    void applyInputMethod(QWidget *widget, int column) const;

    QAbstractItemView *m_view;
    int m_wrapColumn;
    std::function<bool(int)> m_inputMethodOn;
};
