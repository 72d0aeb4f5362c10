/*
 * Builds the texts of the four bulk changes of group and team, and carries a change out through
 * AddressBookStore. The page asks with actionText, choices, caption and prompt, calls apply with
 * the item chosen, and passes the count apply reports to resultText. apply reads the number back
 * from the first two characters of the chosen item.
 */
#include "GroupChange.h"

#include "AddressBookStore.h"
#include "GroupNames.h"

using namespace Qt::StringLiterals;

namespace {

// Group kinds against team kinds; isAdd splits each of them into adding and removing.
bool isGroup(GroupChange::Kind kind)
{
    return kind == GroupChange::Kind::AddToGroup || kind == GroupChange::Kind::RemoveFromGroup;
}

bool isAdd(GroupChange::Kind kind)
{
    return kind == GroupChange::Kind::AddToGroup || kind == GroupChange::Kind::AddToTeam;
}

QString what(GroupChange::Kind kind)
{
    return isGroup(kind) ? u"グループ"_s : u"チーム"_s;
}

} // namespace

QString GroupChange::actionText(Kind kind)
{
    return what(kind) + (isAdd(kind) ? u"に追加…"_s : u"から外す…"_s);
}

// Gives one item per group or team number even when fewer names are given: a missing or blank name
// leaves the number alone.
QStringList GroupChange::choices(Kind kind, const QStringList &groupNames, const QStringList &teamNames)
{
    const int count = isGroup(kind) ? GroupNames::groupCount : GroupNames::teamCount;
    const QStringList &names = isGroup(kind) ? groupNames : teamNames;
    QStringList items;
    for (int n = 1; n <= count; ++n) {
        const QString name = names.value(n - 1).trimmed();
        items << (name.isEmpty() ? GroupNames::number(n) : GroupNames::number(n) + u' ' + name);
    }
    return items;
}

// The action text without its last character, the trailing ellipsis.
QString GroupChange::caption(Kind kind)
{
    return actionText(kind).chopped(1);
}

QString GroupChange::prompt(Kind kind, int count)
{
    switch (kind) {
    case Kind::AddToGroup:
        return u"選んだ %1 件の連絡先を入れるグループ（連絡先のグループは 1 つです。別のグループにいる連絡先は移ります）"_s
            .arg(count);
    case Kind::RemoveFromGroup:
        return u"選んだ %1 件の連絡先を外すグループ"_s.arg(count);
    case Kind::AddToTeam:
        return u"選んだ %1 件の連絡先を入れるチーム"_s.arg(count);
    case Kind::RemoveFromTeam:
        return u"選んだ %1 件の連絡先を外すチーム"_s.arg(count);
    }
    return {};
}

QString GroupChange::nothingSelectedText()
{
    return u"連絡先が選ばれていません。一覧で連絡先を選んで（Shift や Ctrl で複数、「全て選択」で全部）から、"
           "もう一度選んでください。"_s;
}

DataResult GroupChange::apply(Database &data, Kind kind, const QStringList &codes, const QString &chosenItem)
{
    bool ok = false;
    // Only an item that starts with a number from 1 up to the count of groups or teams gets
    // through; any other text is refused with the item quoted in the message.
    const int number = chosenItem.left(2).toInt(&ok);
    const int count = isGroup(kind) ? GroupNames::groupCount : GroupNames::teamCount;
    if (!ok || number < 1 || number > count)
        return DataResult::failure(u"%1「%2」がありません。一覧から選び直してください。"_s.arg(what(kind), chosenItem));
    AddressBookStore book(data);
    // Groups are changed by their number text; teams by their number and a flag for adding or
    // removing.
    switch (kind) {
    case Kind::AddToGroup:
        return book.addToGroup(codes, GroupNames::number(number));
    case Kind::RemoveFromGroup:
        return book.removeFromGroup(codes, GroupNames::number(number));
    case Kind::AddToTeam:
        return book.setTeamOf(codes, number, true);
    case Kind::RemoveFromTeam:
        return book.setTeamOf(codes, number, false);
    }
    return DataResult::failure(QString());
}

QString GroupChange::resultText(Kind kind, const QString &chosenItem, int selected, int changed)
{
    // Contacts selected but not changed were already in, for adds, or not in, for removals; 12
    // selected and 9 changed gives a second line about 3.
    const int unchanged = selected - changed;
    const QString target = u"%1「%2」"_s.arg(what(kind), chosenItem);
    if (isAdd(kind)) {
        QString text = u"%1 件を%2に入れました。"_s.arg(changed).arg(target);
        if (unchanged > 0)
            text += u"\n%1 件は入っていたため、そのままです。"_s.arg(unchanged);
        return text;
    }
    QString text = u"%1 件を%2から外しました。"_s.arg(changed).arg(target);
    if (unchanged > 0)
        text += u"\n%1 件は入っていなかったため、そのままです。"_s.arg(unchanged);
    return text;
}
