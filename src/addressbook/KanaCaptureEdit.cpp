#include "KanaCaptureEdit.h"

#include <QFocusEvent>
#include <QInputMethodEvent>

void KanaCaptureEdit::inputMethodEvent(QInputMethodEvent *event)
{
    const QString reading = m_capture.inputMethod(event->preeditString(), event->commitString());
    QLineEdit::inputMethodEvent(event);
    if (!reading.isEmpty())
        emit readingComposed(reading);
}

void KanaCaptureEdit::focusOutEvent(QFocusEvent *event)
{
    // A composition left behind is committed or dropped by the input method; its reading is not ours.
    if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason)
        m_capture.reset();
    QLineEdit::focusOutEvent(event);
}
