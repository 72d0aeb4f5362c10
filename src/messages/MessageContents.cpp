#include "MessageContents.h"

#include "GroupLists.h"

using namespace Qt::StringLiterals;

namespace MessageContents {

Refusal check(const ContentEntry &entry)
{
    const bool associated = !entry.groupItem.isEmpty() || !entry.teamItem.isEmpty();
    if (entry.title.isEmpty() || entry.code.isEmpty() || entry.text.trimmed().isEmpty() || !entry.editable ||
        !associated)
        return Refusal::Incomplete;
    if (!entry.groupItem.isEmpty() && !entry.teamItem.isEmpty())
        return Refusal::BothAssociations;
    return Refusal::None;
}

ContentRecord record(const ContentEntry &entry)
{
    return {entry.code, entry.title, entry.groupItem.left(2), entry.teamItem.left(2), entry.text, entry.advertising};
}

DataResult save(TDataModule1 &data, const ContentEntry &entry, QString *savedCode)
{
    ContentRecord row = record(entry);
    if (savedCode)
        *savedCode = entry.code;
    if (entry.proposed) {
        const DataResult inserted = data.insertNewContent(row);
        if (savedCode && inserted.ok)
            *savedCode = row.ncode;
        return inserted;
    }
    const bool exists = data.contentExists(entry.code);
    if (!data.lastError().isEmpty())
        return DataResult::failure(data.lastError());
    return exists ? data.updateContent(row) : data.insertContent(row);
}

QStringList lines(const std::vector<ContentTitle> &contents)
{
    QStringList result;
    result.reserve(qsizetype(contents.size()));
    for (const ContentTitle &content : contents)
        result << content.ncode + u' ' + content.taitol;
    return result;
}

QStringList titles(const std::vector<ContentTitle> &contents)
{
    QStringList result;
    result.reserve(qsizetype(contents.size()));
    for (const ContentTitle &content : contents)
        result << content.taitol;
    return result;
}

QStringList templateLines(const std::vector<TemplateRecord> &templates)
{
    QStringList result;
    result.reserve(qsizetype(templates.size()));
    for (const TemplateRecord &record : templates)
        result << record.code + u' ' + record.naiyo;
    return result;
}

QStringList teamItems(RegManager &settings)
{
    return GroupLists::fromSettings(settings).teamSelector;
}

int itemWithNumber(const QStringList &items, const QString &number)
{
    const QString wanted = number.left(2);
    int found = -1;
    for (int i = 0; i < items.size(); ++i) {
        if (items.at(i).left(2) == wanted)
            found = i;
    }
    return found;
}

} // namespace MessageContents
