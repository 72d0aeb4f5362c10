#pragma once

#include "KanaCapture.h"

#include <QLineEdit>

// A line edit that reports the reading of every piece of text composed in it through the input
// method: the kana typed before conversion, as half-width katakana.
class KanaCaptureEdit : public QLineEdit
{
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;

signals:
    void readingComposed(const QString &reading);

protected:
    void inputMethodEvent(QInputMethodEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    KanaCapture m_capture;
};
