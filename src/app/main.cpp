#include <QApplication>

#ifdef EMAIL_HAVE_SHELL
#include "Application.h"
#endif

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
#ifdef EMAIL_HAVE_SHELL
    return runEmail(app);
#else
    return 0;
#endif
}
