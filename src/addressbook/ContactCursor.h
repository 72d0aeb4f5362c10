#pragma once

#include "AddressBookStore.h"

#include <QString>

class Database;

// The contact the page stands on, moved in code order. Codes are read afresh on every move, so
// contacts added or deleted meanwhile are taken into account.
class ContactCursor
{
public:
    explicit ContactCursor(Database &data) : m_book(data) {}

    // Each returns the code now current; empty only when the address book is empty.
    QString first();
    QString last();
    QString next();     // stays on the last contact at the end
    QString previous(); // stays on the first contact at the start

    // Stands on code when a contact has it; false (cursor unchanged) otherwise.
    bool locate(const QString &code);
    const QString &current() const { return m_code; }

private:
    QString stayOrEnd(const QString &moved, bool towardsEnd);

    AddressBookStore m_book;
    QString m_code;
};
