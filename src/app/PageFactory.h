#pragma once

#include "MainWindow.h"

// Each subsystem's pages, made where every library is known and handed to the frame.
PageSet makePages(const AppContext &context);
