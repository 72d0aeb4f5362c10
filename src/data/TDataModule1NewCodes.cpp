// New rows when two programs add at the same moment: a code another PC took meanwhile moves the new row
// to the next free code. The unique index on each code is the referee: an insert that loses the race
// fails on it and is tried again at the next free code.
#include "Database.h"

using namespace Qt::StringLiterals;

namespace {

// Enough for every other PC of an office adding at the very same moment.
constexpr int Attempts = 50;

template <typename Exists, typename Insert, typename NextFree>
DataResult insertAtFreeCode(QString &code, const QString &noneFree, Exists exists, Insert insert, NextFree nextFree)
{
    DataResult last = DataResult::failure(noneFree);
    for (int attempt = 0; attempt < Attempts && !code.isEmpty(); ++attempt) {
        if (!exists(code)) {
            last = insert(code);
            if (last.ok || exists(code) == false)
                return last; // saved, or failed for another reason than the code
        }
        code = nextFree(code);
    }
    if (code.isEmpty())
        return DataResult::failure(noneFree);
    return last;
}

} // namespace

DataResult Database::insertNewContact(ContactRecord &contact)
{
    if (contact.tcode.isEmpty())
        return DataResult::failure(u"コードのない連絡先は保存できません！"_s);
    QString code = contact.tcode;
    DataResult result = insertAtFreeCode(
        code, u"空いているコードがありません！"_s, [this](const QString &c) { return contactExists(c); },
        [&](const QString &c) {
            ContactRecord row = contact;
            row.tcode = c;
            return insertContact(row);
        },
        [this](const QString &c) { return nextFreeContactCode(c.toInt() + 1); });
    if (result.ok)
        contact.tcode = code;
    return result;
}

DataResult Database::insertNewContent(ContentRecord &content)
{
    if (content.ncode.isEmpty())
        return DataResult::failure(u"番号のない送信内容は保存できません！"_s);
    QString code = content.ncode;
    DataResult result = insertAtFreeCode(
        code, u"空いている番号がありません！"_s, [this](const QString &c) { return contentExists(c); },
        [&](const QString &c) {
            ContentRecord row = content;
            row.ncode = c;
            return insertContent(row);
        },
        [this](const QString &c) { return nextFreeContentCode(c.toInt() + 1); });
    if (result.ok)
        content.ncode = code;
    return result;
}

DataResult Database::insertNewTemplate(TemplateRecord &record)
{
    if (record.code.isEmpty())
        return DataResult::failure(u"番号のないテンプレートは保存できません！"_s);
    QString code = record.code;
    const QString prefix = code.left(1);
    DataResult result = insertAtFreeCode(
        code, u"空いている番号がありません！"_s, [this](const QString &c) { return templateByCode(c).has_value(); },
        [&](const QString &c) {
            TemplateRecord row = record;
            row.code = c;
            return insertTemplate(row);
        },
        [this, prefix](const QString &) { return nextFreeTemplateCode(prefix); });
    if (result.ok)
        record.code = code;
    return result;
}
