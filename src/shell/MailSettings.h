#pragma once

#include "MailServerSettings.h"
#include "SendPace.h"

class Settings;

// The mail-server settings as they stand in the settings file now. A send reads them when it
// starts, so a corrected password works without restarting the program.
MailServerSettings readMailServerSettings(Settings &settings);

// The sending pace of the settings file (SendPace, SendPerConnection); negative values count as 0.
SendPace readSendPace(Settings &settings);
