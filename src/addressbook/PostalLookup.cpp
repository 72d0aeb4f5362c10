#include "PostalLookup.h"

#include "ContactSearch.h"
#include "TDataModule1.h"
#include "TextHelpers.h"

namespace PostalLookup {

namespace {

Candidates candidatesOf(const std::vector<PostalRecord> &rows)
{
    Candidates candidates;
    candidates.lines.reserve(qsizetype(rows.size()));
    candidates.zips.reserve(qsizetype(rows.size()));
    for (const PostalRecord &row : rows) {
        candidates.lines << addressLine(row);
        candidates.zips << row.zip;
    }
    return candidates;
}

} // namespace

QString addressLine(const PostalRecord &row)
{
    return trimBlanks(row.add1) + trimBlanks(row.add2) + trimBlanks(row.add3);
}

Candidates byZip(TDataModule1 &data, const QString &field)
{
    return candidatesOf(data.postalByZip(field.left(7)));
}

Candidates byAddress(TDataModule1 &data, const QString &text)
{
    return candidatesOf(data.postalSearch(trimBlanks(text)));
}

} // namespace PostalLookup
