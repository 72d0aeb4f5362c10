#pragma once

#include "DataRecords.h"

#include <QString>

#include <functional>
#include <vector>

class Database;

// A contact list read page by page along the code index: at most limit contacts after the code after
// (empty: from the first); error is set on a failed read.
using ContactPageReader = std::function<std::vector<ContactBrief>(const QString &after, int limit, QString &error)>;

// Every contact, a group's members and a team's members (1..20) of data, page by page.
ContactPageReader everyContactPages(Database &data);
ContactPageReader groupPages(Database &data, const QString &group);
ContactPageReader teamPages(Database &data, int team);

// The page after after. One contact more than a page is asked for, to tell whether another page follows
// (more), and left for that page. Never more after a failed read.
std::vector<ContactBrief> readContactPage(const ContactPageReader &reader, const QString &after, int pageSize,
                                          QString &error, bool &more);
