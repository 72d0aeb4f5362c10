#pragma once

#include "Database.h"

#include <vector>

// The sibling product's address table (ADresu), read only, through a connection of its own.
class SiblingAddressBook
{
public:
    SiblingAddressBook() = default;
    ~SiblingAddressBook();
    SiblingAddressBook(const SiblingAddressBook &) = delete;
    SiblingAddressBook &operator=(const SiblingAddressBook &) = delete;

    OpenResult openSibling(const QString &path);
    void closeSibling();
    bool isSiblingOpen() const;
    // Every row by NO; empty with lastError() set on failure.
    std::vector<SiblingAddressRecord> siblingAddresses();
    QString lastError() const { return readError; }

private:
    QString siblingConnectionName;
    QString readError;
};
