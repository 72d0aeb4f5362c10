#pragma once

#include <QWidget>

class Settings;

// A page or sub-page of the main window. The frame runs the common steps of a page change and
// then the new page's `enter()`; at the first showing and at close it lets each page load and
// save the settings that belong to its controls.
class Page : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;

    virtual void enter() {}
    // Asked before the frame switches away from this sub-page; false keeps it (the user cancelled).
    virtual bool leave() { return true; }
    // Asked before the window closes; false keeps it open (the user cancelled, or nothing could be saved).
    virtual bool mayClose() { return true; }
    virtual void loadSettings(Settings &) {}
    virtual void saveSettings(Settings &) {}
};
