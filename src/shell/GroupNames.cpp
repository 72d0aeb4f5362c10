/*
 * Reads and writes the numbered group and team name items and builds pick-list items from the
 * names.
 */
#include "GroupNames.h"

#include "Settings.h"

using namespace Qt::StringLiterals;

namespace GroupNames {

QString number(int n)
{
    // Pads to two digits: 3 gives "03" and 15 stays "15". A number with three digits is left as it
    // is.
    return QString::number(n).rightJustified(2, u'0');
}

QStringList readGroups(Settings &settings)
{
    QStringList names;
    for (int n = 1; n <= groupCount; ++n)
        names << settings.readString(u"GR"_s + number(n));
    return names;
}

QStringList readTeams(Settings &settings)
{
    QStringList names;
    for (int n = 1; n <= teamCount; ++n)
        names << settings.readString(u"Tm"_s + number(n));
    return names;
}

void writeGroups(Settings &settings, const QStringList &names)
{
    for (int n = 1; n <= groupCount; ++n)
        settings.writeString(u"GR"_s + number(n), names.value(n - 1));
}

void writeTeams(Settings &settings, const QStringList &names)
{
    for (int n = 1; n <= teamCount; ++n)
        settings.writeString(u"Tm"_s + number(n), names.value(n - 1));
}

// The numbers come from list positions, so blank names leave gaps: names "A", "" and "C" give "01
// A" and "03 C".
QStringList pickItems(const QStringList &names)
{
    QStringList items;
    for (int n = 1; n <= names.size(); ++n) {
        if (!names.at(n - 1).trimmed().isEmpty())
            items << number(n) + u' ' + names.at(n - 1);
    }
    return items;
}

} // namespace GroupNames
