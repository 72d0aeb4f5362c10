#pragma once

#include "MailServerSettings.h"

class RegManager;

// The mail-server settings as they stand in the settings file now. A send reads them when it
// starts, so a corrected password works without restarting the program.
MailServerSettings readMailServerSettings(RegManager &settings);
