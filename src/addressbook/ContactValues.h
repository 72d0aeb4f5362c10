#pragma once

#include "DataRecords.h"

#include <QString>

// Values of a contact as the book keeps them: an address, a code, a postal code or a telephone number
// pasted from a spreadsheet often carries a blank at its end that no one sees on screen.
namespace ContactValues {

// The text without blanks at either end: half-width, full-width (U+3000), no-break (U+00A0), tabs,
// line breaks, zero-width spaces and byte-order marks.
QString withoutBlanks(const QString &text);
// The code, postal code, telephones and mail address of a contact without blanks around them.
void trimKeyFields(ContactRecord &contact);

} // namespace ContactValues
