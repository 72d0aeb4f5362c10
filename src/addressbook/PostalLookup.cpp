/*
 * Looks up the postal table through PostalCodeStore, either by a postal code or by address text.
 * The matching rows are turned into two parallel string lists: the joined address line, and the
 * postal code of that line at the same index.
 */
#include "PostalLookup.h"

#include "ContactSearch.h"
#include "Database.h"
#include "PostalCodeStore.h"
#include "TextHelpers.h"

namespace PostalLookup {

namespace {

// Each row appends once to both lists, so lines[i] always belongs to zips[i]. No rows gives two
// empty lists.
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

QString zipKey(const QString &field)
{
    // NFKC turns full-width digits, the full-width hyphen and the ideographic space into ASCII.
    const QString folded = field.normalized(QString::NormalizationForm_KC);
    QString key;
    key.reserve(folded.size());
    for (const QChar c : folded) {
        const char16_t u = c.unicode();
        const bool hyphen = u == u'-' || (u >= 0x2010 && u <= 0x2015) || u == 0x2212 || u == 0x30FC || u == 0xFF70;
        if (hyphen || u <= 0x20 || u == u'〒')
            continue;
        key += c;
    }
    // The cut comes after filtering. For example, "〒１２３-４５６７ " folds to "〒123-4567 " and drops the
    // mark, hyphen and space to give "1234567". Longer input is truncated, not rejected.
    return key.left(7);
}

Candidates byZip(Database &data, const QString &field)
{
    return candidatesOf(PostalCodeStore(data).postalByZip(zipKey(field)));
}

Candidates byAddress(Database &data, const QString &text)
{
    return candidatesOf(PostalCodeStore(data).postalSearch(trimBlanks(text)));
}

} // namespace PostalLookup
