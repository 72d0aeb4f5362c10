/*
 * Installs two application-wide hooks once: an accessibility factory and a key filter. The factory
 * replaces the application's accessible root with one that also lists visible popup menus as
 * children, after the top-level windows. The filter turns the Menu key or Shift+F10 into a
 * keyboard context-menu event for the focused widget. The menu list is rebuilt from QApplication
 * on every query rather than cached, so it follows menus as they open and close. The filter picks
 * the point with keyboardMenuPoint and sends the request to a scroll area's viewport, where a
 * right click would arrive.
 */
#include "KeyboardMenus.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleObject>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace {

// Scans the top-level widgets on every call, so a menu counts only while it is visible.
// childCount, child and indexOfChild all use this one order, so their indices agree at any one
// moment.
QList<QMenu *> openMenus()
{
    QList<QMenu *> menus;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *menu = qobject_cast<QMenu *>(widget); menu && menu->isVisible())
            menus.append(menu);
    }
    return menus;
}

class AccessibleApplicationWithMenus final : public QAccessibleApplication
{
public:
    // Open menus are numbered after the windows. With 2 windows and 1 open menu, childCount is 3
    // and index 2 is the menu.
    int childCount() const override { return QAccessibleApplication::childCount() + int(openMenus().size()); }

    QAccessibleInterface *child(int index) const override
    {
        const int windows = QAccessibleApplication::childCount();
        if (index < windows)
            return QAccessibleApplication::child(index);
        const QList<QMenu *> menus = openMenus();
        // An index past the open menus gives nullptr, for example when a menu closed between
        // childCount and child.
        return index - windows < menus.size() ? QAccessible::queryAccessibleInterface(menus.at(index - windows))
                                              : nullptr;
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        const int index = QAccessibleApplication::indexOfChild(child);
        // A child the base class knows, or a null child, keeps the base answer. Only otherwise are
        // the open menus searched.
        if (index >= 0 || !child)
            return index;
        const qsizetype menu = openMenus().indexOf(qobject_cast<QMenu *>(child->object()));
        // A menu at position 0 with 2 windows answers 2, which matches child(2).
        return menu < 0 ? -1 : QAccessibleApplication::childCount() + int(menu);
    }
};

QAccessibleInterface *applicationFactory(const QString &className, QObject *object)
{
    // Only the one application object gets the extended interface. Returning nullptr leaves every
    // other class to Qt's other factories and the default.
    if (className == "QApplication"_L1 && object == QCoreApplication::instance())
        return new AccessibleApplicationWithMenus;
    return nullptr;
}

class MenuKeyFilter final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The filter sees events for every object in the application, so non-key events and
        // non-widget targets pass through untouched.
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        if (!isContextMenuKey(*key))
            return false;
        QWidget *focus = QApplication::focusWidget();
        // Inside an open menu the keys keep their menu meaning.
        if (!focus || qobject_cast<QMenu *>(focus) || focus != watched)
            return false;
        // The request is handled only when the watched object is the focus widget, so a key press
        // passed on to parents raises one request, not several. Scroll areas such as item views
        // take context-menu events on their viewport, so the request goes there and its global
        // point is mapped from the viewport.
        QWidget *target = focus;
        if (auto *view = qobject_cast<QAbstractScrollArea *>(focus))
            target = view->viewport();
        const QPoint point = keyboardMenuPoint(focus);
        QContextMenuEvent request(QContextMenuEvent::Keyboard, point, target->mapToGlobal(point), key->modifiers());
        QCoreApplication::sendEvent(target, &request);
        // Returning true consumes the key press, so the focused widget never sees it as an
        // ordinary key.
        return true;
    }
};

} // namespace

bool isContextMenuKey(const QKeyEvent &event)
{
    if (event.key() == Qt::Key_Menu)
        return true;
    // Shift+F10 still matches when the keypad flag is set. Any other modifier with Shift, such as
    // Ctrl+Shift+F10, does not match.
    return event.key() == Qt::Key_F10 && (event.modifiers() & ~Qt::KeypadModifier) == Qt::ShiftModifier;
}

QPoint keyboardMenuPoint(QWidget *target)
{
    if (auto *view = qobject_cast<QAbstractItemView *>(target)) {
        const QRect row = view->visualRect(view->currentIndex());
        // The current row is used only if it is valid and at least partly inside the viewport. A
        // scrolled-away or missing current index falls back to the viewport centre.
        if (row.isValid() && view->viewport()->rect().intersects(row))
            return row.center();
        return view->viewport()->rect().center();
    }
    return target->rect().center();
}

void installKeyboardMenus()
{
    static bool installed = false;
    // The static flag makes repeated calls harmless. Without an application object nothing is
    // installed and the flag stays false, so a later call can still install.
    if (installed || !qApp)
        return;
    installed = true;
    QAccessible::installFactory(applicationFactory);
    // The filter is parented to qApp, which owns it.
    qApp->installEventFilter(new MenuKeyFilter(qApp));
}
