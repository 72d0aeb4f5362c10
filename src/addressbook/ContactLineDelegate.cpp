/*
 * Paints one contact line in two columns. The style first draws the item with its text cleared.
 * The line text then goes, elided at the right, into the left share of the text area. The address
 * and the bracketed marks go, elided in the middle, into the rest. They are dark red when the
 * model flags a warning and the line is not selected.
 */
#include "ContactLineDelegate.h"

#include "ContactListModel.h"

#include <QApplication>
#include <QPainter>

using namespace Qt::StringLiterals;

void ContactLineDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    const QString line = item.text;
    // Cleared so that the style paints only the background, selection and focus, leaving the text
    // area free for the two columns drawn below.
    item.text.clear();
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget); // background, selection, focus

    const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &item, widget);
    // Example: a text area from x 10 and 400 wide splits at 10 + 200 = 210, and the first column
    // stops 6 pixels short of that as a gap.
    const int split = text.left() + int(text.width() * lineShare);
    const QRect first(text.left(), text.top(), split - text.left() - 6, text.height());
    const QRect second(split, text.top(), text.right() - split, text.height());
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette::ColorRole role = selected ? QPalette::HighlightedText : QPalette::Text;

    painter->save();
    painter->setFont(item.font);
    painter->setPen(option.palette.color(QPalette::Active, role));
    const QFontMetrics metrics(item.font);
    painter->drawText(first, Qt::AlignLeft | Qt::AlignVCenter, metrics.elidedText(line, Qt::ElideRight, first.width()));
    const QString mail = index.data(ContactListModel::MailRole).toString();
    const QString marks = index.data(ContactListModel::MarksRole).toString();
    QString rest = mail;
    if (!marks.isEmpty())
        rest += (rest.isEmpty() ? u""_s : u"  "_s) + u"［"_s + marks + u"］"_s;
    // A selected line keeps the highlighted-text pen chosen above.
    if (index.data(ContactListModel::WarnRole).toBool() && !selected)
        painter->setPen(QColor(0xb0, 0x00, 0x00));
    painter->drawText(second, Qt::AlignLeft | Qt::AlignVCenter,
                      metrics.elidedText(rest, Qt::ElideMiddle, second.width()));
    painter->restore();
}
