#pragma once

#include <functional>

class QApplication;
class TftpFORM;
struct AppContext;
struct PageSet;

// Builds the pages of the other subsystems for the main window.
using PageFactory = std::function<PageSet(const AppContext &)>;

// Sets up Japanese texts, the font and the shared services, then runs the main window's
// life: creation, first showing, the event loop, closing. `whenShown` runs once the window is
// on screen (the start-up benchmark uses it).
int runEmail(QApplication &app, const PageFactory &makePages,
             const std::function<void(TftpFORM &)> &whenShown = {});

// Japanese translations of Qt's own texts, a Japanese font, and "*" as the password mask.
void prepareApplication(QApplication &app);
