#pragma once

#include "Paths.h"

class Dialogs;
class JobRunner;
class MailTransport;
class Settings;
class Database;

// The shared services every page is built with; they live for the whole run.
struct AppContext
{
    Paths paths;
    Settings *settings = nullptr;
    Dialogs *dialogs = nullptr;
    Database *data = nullptr;
    MailTransport *mail = nullptr; // the one mail object of the run
    JobRunner *runner = nullptr;   // the one runner of long actions
};
