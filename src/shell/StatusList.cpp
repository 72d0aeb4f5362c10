/*
 * Selecting the new last row and pumping pending events three times lets the line show during long
 * work without a return to the event loop.
 */
#include "StatusList.h"

#include <QCoreApplication>
#include <QListWidget>

void addStatusLine(QListWidget *list, const QString &text)
{
    list->addItem(text);
    list->setCurrentRow(list->count() - 1);
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}
