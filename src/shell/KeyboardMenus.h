#pragma once

class QAbstractItemView;
class QKeyEvent;
class QMenu;
class QPoint;
class QWidget;

// Context menus for the keyboard and for screen readers:
// - the Menu key and Shift+F10 send the focused control a context-menu request from the
//   keyboard, as a right click does for the mouse;
// - an open popup menu is listed among the application's windows on the accessibility bus (Qt
//   leaves popups out, so a reader walking the tree would never find an open menu).
void installKeyboardMenus();

// True for the keys that ask for a context menu.
bool isContextMenuKey(const QKeyEvent &event);

// Where a menu asked for from the keyboard opens: on the current row of a list, else in the middle
// of the control; in the coordinates of the list's viewport or of the control.
QPoint keyboardMenuPoint(QWidget *target);
