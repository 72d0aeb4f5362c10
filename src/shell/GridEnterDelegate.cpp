/*
 * Installs itself as the view's delegate and event filter. Enter on the view, or inside an open
 * editor, moves the current cell one row down and wraps from the last row to row 0 of the wrap
 * column. The input-method setting follows the current column on the view and is applied to each
 * editor when it is created.
 */
#include "GridEnterDelegate.h"

#include <QAbstractItemView>
#include <QKeyEvent>

GridEnterDelegate::GridEnterDelegate(QAbstractItemView *view, int wrapColumn,
                                     std::function<bool(int column)> inputMethodOn)
    : QStyledItemDelegate(view), m_view(view), m_wrapColumn(wrapColumn), m_inputMethodOn(std::move(inputMethodOn))
{
    view->setItemDelegate(this);
    view->installEventFilter(this);
    applyInputMethod(view, view->currentIndex().column());
    if (view->selectionModel()) {
        connect(view->selectionModel(), &QItemSelectionModel::currentChanged, view,
                [this](const QModelIndex &current) { applyInputMethod(m_view, current.column()); });
    }
}

void GridEnterDelegate::applyInputMethod(QWidget *widget, int column) const
{
    // A column of -1, meaning no current cell, turns the input method off and prefers numbers and
    // Latin text.
    const bool on = column >= 0 && m_inputMethodOn(column);
    widget->setAttribute(Qt::WA_InputMethodEnabled, on);
    widget->setInputMethodHints(on ? Qt::ImhNone : Qt::ImhPreferNumbers | Qt::ImhPreferLatin);
}

QWidget *GridEnterDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                         const QModelIndex &index) const
{
    QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
    if (editor)
        applyInputMethod(editor, index.column());
    return editor;
}

bool GridEnterDelegate::eventFilter(QObject *watched, QEvent *event)
{
    const bool enter = event->type() == QEvent::KeyPress &&
                       (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Return ||
                        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Enter);
    // On the view itself only Enter is consumed; every other event passes on to the view.
    if (watched == m_view) {
        if (enter)
            moveDown();
        return enter;
    }
    if (enter) {
        if (auto *editor = qobject_cast<QWidget *>(watched)) {
            // The commit comes before the close so the typed value reaches the model. NoHint keeps
            // the close from moving the current cell, so moveDown alone chooses the next cell.
            emit commitData(editor);
            emit closeEditor(editor, QAbstractItemDelegate::NoHint);
            moveDown();
            return true;
        }
    }
    return QStyledItemDelegate::eventFilter(watched, event);
}

void GridEnterDelegate::moveDown()
{
    const QAbstractItemModel *model = m_view->model();
    if (!model || model->rowCount() == 0)
        return;
    const QModelIndex current = m_view->currentIndex();
    // Example: with 5 rows, current cell at row 4 column 2 and wrap column 0, row 5 is not below
    // 5, so the current cell becomes row 0 column 0. With no current cell it also goes to row 0 of
    // the wrap column.
    m_view->setCurrentIndex(current.isValid() && current.row() + 1 < model->rowCount()
                                ? model->index(current.row() + 1, current.column())
                                : model->index(0, m_wrapColumn));
}
