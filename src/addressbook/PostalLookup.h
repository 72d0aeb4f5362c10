#pragma once

#include "DataRecords.h"

#include <QStringList>

class Database;

// Postal codes to addresses and back, from the postal table.
namespace PostalLookup {

// Address lines with the postal code of each line, in postal-code order.
struct Candidates
{
    QStringList lines;
    QStringList zips;

    bool isEmpty() const { return lines.isEmpty(); }
};

// The three parts of the address, each without blanks at its ends, joined with nothing between.
QString addressLine(const PostalRecord &row);

// The postal code as the table holds it, from a code as people write it: full-width digits and
// signs made ASCII, hyphens, blanks and a leading 〒 dropped; the first seven characters of that.
QString zipKey(const QString &field);

// Every row of the postal code made of the first seven characters of field.
Candidates byZip(Database &data, const QString &field);
// Every row whose city, area and their readings contain the trimmed text.
Candidates byAddress(Database &data, const QString &text);

} // namespace PostalLookup
