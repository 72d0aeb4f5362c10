#pragma once

class QApplication;

// Sets up Japanese texts, the font and the shared services, then runs the main window's
// life: creation, first showing, the event loop, closing.
int runEmail(QApplication &app);

// Japanese translations of Qt's own texts, a Japanese font, and "*" as the password mask.
void prepareApplication(QApplication &app);
