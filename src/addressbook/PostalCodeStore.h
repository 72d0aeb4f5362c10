#pragma once

#include "Database.h"

#include <vector>

// The postal code table (ADRNO) on either engine, for the postal lookup and the postal data import.
class PostalCodeStore
{
public:
    explicit PostalCodeStore(Database &database) : database(database) {}

    QString lastError() const { return database.lastError(); }

    std::vector<PostalRecord> postalByZip(const QString &zip);
    std::vector<PostalRecord> postalSearch(const QString &text); // ADD2 ADD3 Yomi2 Yomi3 contain text
    DataResult replacePostalData(const std::vector<PostalRecord> &rows);
    int countPostal(); // -1 on failure

private:
    std::vector<PostalRecord> postal(const QString &sql, const QVariantList &values);

    Database &database;
};
