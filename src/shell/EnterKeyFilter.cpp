/*
 * Turns Enter and Return in each attached widget into a move to the next focusable control. One
 * filter object serves every attached widget.
 */
#include "EnterKeyFilter.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

void EnterKeyFilter::attach(QWidget *field)
{
    // Created on first use and parented to the application, so it lives as long as the
    // application.
    static EnterKeyFilter *shared = new EnterKeyFilter(qApp);
    field->installEventFilter(shared);
}

bool EnterKeyFilter::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (auto *widget = qobject_cast<QWidget *>(watched)) {
                // focusNextChild is protected; the window moves focus along the tab chain for us.
                QWidget *next = widget->nextInFocusChain();
                // Skips controls that take no tab focus or are disabled or hidden, and stops if
                // the walk comes back to the widget itself.
                while (next && next != widget && !(next->focusPolicy() & Qt::TabFocus && next->isEnabled() && next->isVisible()))
                    next = next->nextInFocusChain();
                if (next)
                    next->setFocus(Qt::TabFocusReason);
            }
            // The key is swallowed even when no next control is found.
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
