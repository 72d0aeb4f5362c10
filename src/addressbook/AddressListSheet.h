#pragma once

#include <QString>

class Database;

// The address list as a spreadsheet ("メール一覧.xlsx", sheet "メール一覧"): a heading row, then one
// row per contact with a company name, ruled and set up to print on A4 landscape. Written to a
// temporary file first, so a failed run leaves the previous list as it was.
class AddressListSheet
{
public:
    struct Result
    {
        bool ok = true;
        QString message; // Japanese, on failure
        int rows = 0;    // contact rows written
    };

    static QString fileName();        // "メール一覧.xlsx"
    static QString busyMessage(const QString &path); // the file is open in an office suite

    // Contacts in code order, or in group order (the index Group1: group, then code).
    static Result write(const QString &path, Database &data, bool groupOrder);
};
