/*
 * Implements the table's heading helpers, including turning the heading row back into data.
 */
#include "ImportTable.h"

#include "ImportColumns.h"

using namespace Qt::StringLiterals;

bool ImportTable::hasKnownHeading() const
{
    return std::any_of(headings.cbegin(), headings.cend(), [](const QString &heading) {
        return ImportColumns::fieldOfHeading(heading) != ImportField::Unread;
    });
}

QString ImportTable::columnName(int column)
{
    return u"列%1"_s.arg(column + 1);
}

void ImportTable::useFirstRowAsData()
{
    if (firstRowIsData)
        return;
    firstRowIsData = true;
    // A heading line of 0 means no heading row, so nothing is prepended; columnCount runs after
    // headings are cleared, so it counts the rows alone.
    if (headingLine > 0)
        rows.prepend(Row{headings, headingLine});
    headingLine = 0;
    headings.clear();
    const int count = columnCount();
    for (int column = 0; column < count; ++column)
        headings << columnName(column);
}
