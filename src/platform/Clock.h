#pragma once

#include <QDateTime>
#include <QList>

#include <functional>

// The one source of "now" for history records and archive names, and of the waits that pace a
// send run; tests fix the moment and record the waits instead of sleeping.
namespace Clock {

QDateTime now();
void setFixed(const QDateTime &moment); // an invalid moment returns to the real clock

// Milliseconds on a steady clock (never set back); for measuring gaps between actions.
qint64 steadyMs();
// Waits ms milliseconds, in short steps so that stop() is asked now and then; false when
// stop() ended the wait early. A wait of 0 or less returns at once.
bool wait(qint64 ms, const std::function<bool()> &stop = {});

// Tests: waits are recorded, not slept, and the steady clock advances by each recorded wait.
void setFakeWaits(bool fake);
QList<qint64> waitsRequested();

} // namespace Clock
