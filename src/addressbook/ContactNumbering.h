#pragma once

#include <QString>

class Database;

// Codes for new contacts: the lowest free six-digit code above the start value.
class ContactNumbering
{
public:
    static constexpr int highestCode = 999999;

    // Empty when every code above startValue is taken (or startValue is 999999 or more).
    static QString nextFreeCode(Database &data, int startValue);
};
