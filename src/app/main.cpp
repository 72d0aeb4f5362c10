/*
 * Starts the Qt application and hands it, with the page factory, to runEmail.
 */
#include "Application.h"
#include "PageFactory.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    return runEmail(app, makePages);
}
