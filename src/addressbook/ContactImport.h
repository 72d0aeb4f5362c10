#pragma once

#include "DataRecords.h"

#include <QString>
#include <QStringList>

#include <optional>

// One customer row to import, from the sibling product's table or from a CSV file. line is the
// CSV line the row starts on (0 for the sibling table).
struct ImportRow
{
    SiblingAddressRecord fields;
    int line = 0;
};

// Turns source rows, one at a time, into contacts: numbering ("New" takes the customer number,
// "ADD" counts up from the start value), the "Mail" filter, and the fields an import fills.
class ContactImport
{
public:
    struct Options
    {
        bool addNumbering = false; // "ADD"
        bool mailOnly = false;     // "Mail"
        int startValue = 0;        // 初期値, for "ADD"
    };

    explicit ContactImport(const Options &options) : m_options(options), m_running(options.startValue) {}

    // The contact the row becomes; nullopt when it is passed over ("Mail" without an address) or
    // cannot be numbered (then it is described in problems()).
    std::optional<ContactRecord> take(const ImportRow &row);
    const QStringList &problems() const { return m_problems; }

    // The code of a "New" row: the first six characters of the customer number; a number of digits
    // only is padded to six (spreadsheets drop leading zeros). Empty when there is no number.
    static QString codeFromNumber(const QString &number);
    // The code of the n-th "ADD" row: n with six digits; empty beyond 999999.
    static QString codeFromRunningNumber(int number);

private:
    Options m_options;
    int m_running;
    QStringList m_problems;
};
