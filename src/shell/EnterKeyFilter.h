#pragma once

#include <QObject>

// The shared Enter handler: Enter moves the focus to the next control and is not passed on.
class EnterKeyFilter : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    static void attach(QWidget *field);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
