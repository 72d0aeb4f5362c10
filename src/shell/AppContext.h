#pragma once

#include "Paths.h"

class Dialogs;
class JobRunner;
class MailTransport;
class RegManager;
class TDataModule1;

// The shared services every page is built with; they live for the whole run.
struct AppContext
{
    Paths paths;
    RegManager *settings = nullptr;
    Dialogs *dialogs = nullptr;
    TDataModule1 *data = nullptr;
    MailTransport *mail = nullptr; // the one mail object of the run
    JobRunner *runner = nullptr;   // the one runner of long actions
};
