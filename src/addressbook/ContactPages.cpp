/*
 * Builds page readers over every contact, a group's members or a team's members. Each reads at
 * most limit lines after a code and reports the database's last error. readContactPage asks for
 * one line beyond the page to learn whether more remain.
 */
#include "ContactPages.h"

#include "AddressBookStore.h"
#include "Database.h"

ContactPageReader everyContactPages(Database &data)
{
    // The lambda keeps a reference to data, so the database must outlive the reader.
    return [&data](const QString &after, int limit, QString &error) {
        std::vector<ContactBrief> lines = AddressBookStore(data).contactLinesAfter(after, limit);
        error = data.lastError();
        return lines;
    };
}

ContactPageReader groupPages(Database &data, const QString &group)
{
    return [&data, group](const QString &after, int limit, QString &error) {
        std::vector<ContactBrief> lines = AddressBookStore(data).contactsInGroupAfter(group, after, limit);
        error = data.lastError();
        return lines;
    };
}

ContactPageReader teamPages(Database &data, int team)
{
    return [&data, team](const QString &after, int limit, QString &error) {
        std::vector<ContactBrief> lines = AddressBookStore(data).contactsInTeamAfter(team, after, limit);
        error = data.lastError();
        return lines;
    };
}

std::vector<ContactBrief> readContactPage(const ContactPageReader &reader, const QString &after, int pageSize,
                                          QString &error, bool &more)
{
    error.clear();
    std::vector<ContactBrief> page = reader(after, pageSize + 1, error);
    // Example: a page size of 256 asks for 257 lines. If 257 come back, more is set and the extra
    // line is cut; 256 or fewer mean the end. An error always ends the listing.
    more = error.isEmpty() && int(page.size()) > pageSize;
    if (int(page.size()) > pageSize)
        page.resize(size_t(pageSize));
    return page;
}
