/*
 * Turns what the contents page holds into a NAIYO row and saves it through MessageStore, with
 * check() and refusalText() deciding whether and why a save is refused. It also formats stored
 * contents and templates into list lines and finds an association item by its first two
 * characters. save() does not call check() itself, so the refusal rules hold only where check()
 * runs before it.
 */
#include "MessageContents.h"

#include "GroupLists.h"
#include "MessageStore.h"

using namespace Qt::StringLiterals;

namespace MessageContents {

namespace {

const QString editFirst = u"\n表示しているだけの本文は保存できません。「登録リスト」でメッセージをクリックするか、"
                          "「新規登録」を選んでから保存してください。"_s;

} // namespace

Refusal check(const ContentEntry &entry)
{
    // Incomplete is tested first, so an entry with a missing field and both associations is
    // refused as Incomplete.
    const bool associated = !entry.groupItem.isEmpty() || !entry.teamItem.isEmpty();
    if (entry.title.isEmpty() || entry.code.isEmpty() || entry.text.trimmed().isEmpty() || !entry.editable ||
        !associated)
        return Refusal::Incomplete;
    if (!entry.groupItem.isEmpty() && !entry.teamItem.isEmpty())
        return Refusal::BothAssociations;
    return Refusal::None;
}

QString refusalText(const ContentEntry &entry, Refusal refusal)
{
    if (refusal == Refusal::BothAssociations)
        return u"チームとグループ両方を保存する事は出来ません！！\n"
               "「▼関連付[ｸﾞﾙｰﾌﾟ]」か「▼関連付[ﾁｰﾑ]」のどちらかを空にしてから「保存」を押してください。"_s;
    // None, or any other value, gives an empty text.
    if (refusal != Refusal::Incomplete)
        return {};
    QString text = u"保存出来ません。"_s;
    // A text shown for reference (a template, a title picked from the drop-down), or no number yet:
    // the fields are not what is missing.
    if (!entry.editable)
        return text + editFirst;
    if (entry.code.isEmpty())
        return text + u"\n「新規登録」を選んで番号（No.）を付けてから入力してください。"_s;
    QStringList missing;
    if (entry.title.isEmpty())
        missing << u"「タイトル」"_s;
    if (entry.text.trimmed().isEmpty())
        missing << u"本文"_s;
    // Example: no title and a blank body add "「タイトル」と本文を入力してください。".
    if (!missing.isEmpty())
        text += u"\n%1を入力してください。"_s.arg(missing.join(u"と"_s));
    if (entry.groupItem.isEmpty() && entry.teamItem.isEmpty())
        text += u"\n「▼関連付[ｸﾞﾙｰﾌﾟ]」か「▼関連付[ﾁｰﾑ]」で、このメッセージを送る相手を選んでください。"_s;
    return text;
}

ContentRecord record(const ContentEntry &entry)
{
    // Example: the group item "03 営業部" is stored as "03"; an empty item stays empty.
    return {entry.code, entry.title, entry.groupItem.left(2), entry.teamItem.left(2), entry.text, entry.advertising};
}

DataResult save(Database &data, const ContentEntry &entry, QString *savedCode)
{
    MessageStore messages(data);
    ContentRecord row = record(entry);
    // Set before the save, so on the update path and on a failure the caller still reads the
    // entry's own number.
    if (savedCode)
        *savedCode = entry.code;
    if (entry.proposed) {
        const DataResult inserted = messages.insertNewContent(row);
        // insertNewContent may have moved row.ncode to the next free number.
        if (savedCode && inserted.ok)
            *savedCode = row.ncode;
        return inserted;
    }
    const bool exists = messages.contentExists(entry.code);
    // contentExists gives false both for no row and for a failed read; the last error tells them
    // apart, so a failed read is not taken for a new row.
    if (!messages.lastError().isEmpty())
        return DataResult::failure(messages.lastError());
    return exists ? messages.updateContent(row) : messages.insertContent(row);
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

QStringList teamItems(Settings &settings)
{
    return GroupLists::fromSettings(settings).teamSelector;
}

int itemWithNumber(const QStringList &items, const QString &number)
{
    const QString wanted = number.left(2);
    int found = -1;
    for (int i = 0; i < items.size(); ++i) {
        // No break: the last match wins. Example: items "01 A", "03 B", "03 C" with number "03x"
        // give 2.
        if (items.at(i).left(2) == wanted)
            found = i;
    }
    return found;
}

} // namespace MessageContents
