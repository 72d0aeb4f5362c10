#pragma once

#include <QString>

// Tells one running program from another when both share a send journal: the same user on the
// same host name can run the program twice (two sessions, a copied profile, a cloned PC).
namespace ProcessClaim {

// This program's token, the same for the whole life of the process: the boot of the computer, the
// process id and a random part, so no other process, here or elsewhere, has it.
QString token();
// A fresh token of its own (a test's stand-in for another program in the same process).
QString newToken();
// True only when the token surely names a program that has ended: one of this boot of this
// computer whose process is gone. A token from elsewhere is never known to be gone.
bool holderGone(const QString &token);

} // namespace ProcessClaim
