#pragma once

#include <QDateTime>

// The one source of "now" for history records and archive names; tests fix it.
namespace Clock {

QDateTime now();
void setFixed(const QDateTime &moment); // an invalid moment returns to the real clock

} // namespace Clock
