#include "StatusList.h"

#include <QCoreApplication>
#include <QListWidget>

void Status(QListWidget *list, const QString &text)
{
    list->addItem(text);
    list->setCurrentRow(list->count() - 1);
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}
