#pragma once

#include <QStyledItemDelegate>

// Draws a line of a contact list (ContactListModel) in two columns: the line itself, then, from a fixed
// share of the width, the address and the marks ("配信停止", "不達", "アドレスなし", …) in a warning colour.
class ContactLineDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static constexpr double lineShare = 0.5; // the first column's share of the width

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
