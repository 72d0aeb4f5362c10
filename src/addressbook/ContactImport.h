#pragma once

#include "DataRecords.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

// One customer row to import, from the sibling product's table or from a file. fields.tcode holds
// the customer number as written; line is the file line the row starts on (0 for the sibling table).
struct ImportRow
{
    ContactRecord fields;
    int line = 0;
};

// Turns source rows, one at a time, into contacts as the book keeps them: numbering ("New" takes the
// customer number, "ADD" counts up from the start value), the "Mail" filter, codes of six digits,
// postal codes of seven, readings in half-width katakana.
class ContactImport
{
public:
    struct Options
    {
        bool addNumbering = false; // "ADD"
        bool mailOnly = false;     // "Mail"
        int startValue = 0;        // 初期値, for "ADD"
        bool fileHasCodes = true;  // without a code column "New" numbers the rows from 000001
        QStringList groupNames{};  // GR01..GR15, for group columns that give names
        QStringList teamNames{};   // Tm01..Tm20
    };

    explicit ContactImport(const Options &options)
        : m_options(options), m_running(options.addNumbering || options.fileHasCodes ? options.startValue : 1)
    {
    }

    // The contact the row becomes; nullopt when it is passed over ("Mail" without an address) or
    // cannot be taken (then it is described in problems() with its line and reason). Blanks around
    // the code, postal code, telephones and address go. notes: what reading the row's group and team
    // columns found amiss; they join warnings() with the row's line.
    std::optional<ContactRecord> take(const ImportRow &row, const QStringList &notes = {});
    const QStringList &problems() const { return m_problems; }
    // Rows read that still need a look: an address that is not one, an address of an earlier row,
    // a group or team that is not there ("N行目：…").
    const QStringList &warnings() const { return m_warnings; }
    // Rows passed over by "Mail" for want of an address.
    int withoutMail() const { return m_withoutMail; }

    // The code of a "New" row: full-width digits made ASCII, blanks trimmed, the first six characters,
    // padded to six digits (spreadsheets drop leading zeros). Empty when there is no number;
    // nullopt when it is not a number.
    static std::optional<QString> codeFromNumber(const QString &number);
    // The code of the n-th "ADD" row: n with six digits; empty beyond 999999.
    static QString codeFromRunningNumber(int number);
    // A postal code as the book keeps it: seven digits without hyphen, when it is one; else the
    // text with full-width forms made ASCII.
    static QString postalCode(const QString &text);

    // What the result box says after a run.
    struct Summary
    {
        int read = 0;         // contacts written
        QStringList problems; // rows not read, "N行目：reason"
        QStringList warnings; // read, with something to say (a row to look at, a card cut short): "N行目：…"
        int keptMemberships = -1; // contacts whose groups and teams were carried over; -1: none were kept
        int blankRows = 0;    // empty rows passed over
        int withoutMail = 0;  // rows passed over by "Mail"
        QStringList unreadColumns;
        QString unreadLabel = QStringLiteral("読まなかった列"); // a vCard has items, not columns
        bool numberedFromOne = false;                           // "New" on a file without codes
    };
    struct Result
    {
        QString text;
        bool warning = false; // nothing was read
    };
    static Result resultOf(const Summary &summary);

private:
    Options m_options;
    int m_running;
    QStringList m_problems;
    QStringList m_warnings;
    QHash<QString, int> m_mailLines; // address (folded) -> the first line it was read on
    int m_withoutMail = 0;
};
