/*
 * Builds the group and team pick lists from stored names, each item being a two-digit number, a
 * space and the name, and parses that number back out of an item. Blank group names are left out
 * of every group list, while blank team names still fill the team selector.
 */
#include "GroupLists.h"

#include "GroupNames.h"

using namespace Qt::StringLiterals;

namespace {

bool isBlank(const QString &name)
{
    return name.trimmed().isEmpty();
}

} // namespace

GroupLists GroupLists::fromNames(const QStringList &groups, const QStringList &teams)
{
    GroupLists lists;
    lists.groupSelector << u"00 設定なし"_s;
    for (int n = 1; n <= GroupNames::groupCount; ++n) {
        // value() gives an empty string past the end of the list, so a missing name counts as
        // blank.
        const QString name = groups.value(n - 1);
        if (isBlank(name))
            continue;
        const QString item = GroupNames::number(n) + u' ' + name;
        lists.groupSelector << item;
        lists.groupItems << item;
        lists.groupNames << name;
    }
    lists.groupSelector << u"99 全てのデータ"_s;
    for (int n = 1; n <= GroupNames::teamCount; ++n) {
        const QString name = teams.value(n - 1);
        // The team item is built before the blank check, so the selector keeps one entry per team
        // number.
        const QString item = GroupNames::number(n) + u' ' + name;
        lists.teamSelector << item;
        if (!isBlank(name))
            lists.teamItems << item;
    }
    return lists;
}

GroupLists GroupLists::fromSettings(Settings &settings)
{
    return fromNames(GroupNames::readGroups(settings), GroupNames::readTeams(settings));
}

QString GroupLists::numberOf(const QString &item)
{
    return item.left(2);
}

std::optional<int> GroupLists::teamNumberOf(const QString &item)
{
    const auto digit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    if (item.size() < 2 || !digit(item.at(0)) || !digit(item.at(1)))
        return std::nullopt;
    // For example "07 name" gives 0*10+7 = 7, while "00" gives 0 and is refused as below the
    // range.
    const int number = (item.at(0).unicode() - u'0') * 10 + (item.at(1).unicode() - u'0');
    if (number < 1 || number > GroupNames::teamCount)
        return std::nullopt;
    return number;
}
