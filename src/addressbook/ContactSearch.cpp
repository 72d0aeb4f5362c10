/*
 * Helpers behind the contact search box and the group editor. Name searches go to AddressBookStore
 * after trimBlanks has trimmed the text. Group names or typed digits become two-digit group
 * numbers through GroupNames::number, where index n-1 of the name list holds group n.
 */
#include "ContactSearch.h"

#include "AddressBookStore.h"
#include "Database.h"
#include "GroupNames.h"
#include "TextHelpers.h"

namespace ContactSearch {

std::vector<ContactBrief> byName(Database &data, const QString &text)
{
    return AddressBookStore(data).searchContacts(trimBlanks(text));
}

std::vector<ContactBrief> byName(Database &data, const QString &text, const std::atomic<bool> &stop)
{
    return AddressBookStore(data).searchContacts(trimBlanks(text), stop);
}

bool scansBook(const QString &text)
{
    // Counts code points rather than UTF-16 units, so a character outside the BMP counts once;
    // "ab" gives 2 < 3, so that piece scans the book.
    return trimBlanks(text).toUcs4().size() < 3;
}

std::optional<QString> searchGroupNumber(const QStringList &groupNames, const QString &name)
{
    const QString wanted = name.trimmed();
    // Walks from the last name down, so a name shared by several groups gives the highest number:
    // names {"A","B","A"} and "A" give number(3).
    for (int n = int(groupNames.size()); n >= 1; --n) {
        if (groupNames.at(n - 1) == wanted)
            return GroupNames::number(n);
    }
    return std::nullopt;
}

std::optional<QString> editorGroupNumber(const QStringList &groupNames, const QString &text)
{
    // Walks upward and compares the text untrimmed, so the same list {"A","B","A"} gives number(1)
    // here, unlike the search box.
    for (int n = 1; n <= groupNames.size(); ++n) {
        if (groupNames.at(n - 1) == text)
            return GroupNames::number(n);
    }
    return std::nullopt;
}

std::optional<QString> typedGroupNumber(const QString &text)
{
    const auto digit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    // Only exactly two ASCII digits pass, with no range check: "16" and "00" come back as typed,
    // while "3" or " 03" give nothing.
    if (text.size() != 2 || !digit(text.at(0)) || !digit(text.at(1)))
        return std::nullopt;
    return text;
}

QString groupName(const QStringList &groupNames, const QString &number)
{
    bool ok = false;
    const int n = number.toInt(&ok);
    // The size check turns away texts such as "001" that toInt would still read as 1; numbers past
    // the list's length give an empty name.
    if (!ok || number.size() != 2 || n < 1 || n > groupNames.size())
        return {};
    return groupNames.at(n - 1);
}

QStringList pickNames(const QStringList &groupNames)
{
    QStringList names;
    for (const QString &name : groupNames) {
        // Blankness is judged on the trimmed name, but the name goes into the list as stored.
        if (!name.trimmed().isEmpty())
            names << name;
    }
    return names;
}

} // namespace ContactSearch
