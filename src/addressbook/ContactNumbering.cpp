/*
 * Gives the store's lowest free contact code above the start value, or empty past 999999.
 */
#include "ContactNumbering.h"

#include "AddressBookStore.h"
#include "Database.h"

#include <algorithm>

QString ContactNumbering::nextFreeCode(Database &data, int startValue)
{
    const int first = std::max(startValue, 0) + 1;
    if (first > highestCode)
        return {};
    return AddressBookStore(data).nextFreeContactCode(first);
}
