// Cold start to the main window: the program's own start-up, ending as soon as the window is
// shown. Run under /usr/bin/time -v by bench/startup/run.sh.
#include "Application.h"
#include "MainWindow.h"
#include "PageFactory.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QElapsedTimer clock;
    clock.start();
    QApplication app(argc, argv);
    return runEmail(app, makePages, [&clock](MainWindow &form) {
        QTextStream(stdout) << "main window shown after " << clock.elapsed() << " ms\n";
        form.close();
    });
}
