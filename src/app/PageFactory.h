#pragma once

#include "TftpFORM.h"

// Each subsystem's pages, made where every library is known and handed to the frame.
PageSet makePages(const AppContext &context);
