/*
 * Implements merge-field lookup and replacement over one static table that pairs each field with a
 * reader of a ContactRecord. Token scanning finds braced names with one regular expression and
 * keeps only those find() knows, so hasTokens, usedFields and merged all see the same tokens.
 * value() reads a field for one contact, with 敬称 worked out from TAN1 and the NoPerson choice;
 * merged and mergedLines build on it for sending, and firstLineNote and emptyValueNotes build the
 * texts shown before a send.
 */
#include "MergeFields.h"

#include "Settings.h"

#include <QRegularExpression>

#include <functional>

using namespace Qt::StringLiterals;

namespace MergeFields {

namespace {

// One row of the table: the field as offered, and how to read its value; an empty read marks the
// field value() works out itself.
struct FieldValue
{
    Field field;
    std::function<QString(const ContactRecord &)> read;
};

// A postal code of seven digits reads as "123-4567"; anything else as stored.
QString postalCode(const QString &ubi)
{
    const QString digits = ubi.trimmed();
    static const QRegularExpression seven(u"^\\d{7}$"_s);
    // Example: " 1234567 " gives "123-4567"; "123-4567" or six digits come back trimmed but
    // otherwise unchanged.
    return seven.match(digits).hasMatch() ? digits.left(3) + u'-' + digits.mid(3) : digits;
}

const QList<FieldValue> &table()
{
    // 敬称 is read apart: it depends on the person and on the user's choice.
    static const QList<FieldValue> fields = {
        {{u"会社名"_s, u"会社名（会社名Ⅰ）"_s}, [](const ContactRecord &c) { return c.com1; }},
        {{u"部署"_s, u"部署（会社名Ⅱの欄）"_s}, [](const ContactRecord &c) { return c.com2; }},
        {{u"担当者"_s, u"担当者（担当Ⅰ）"_s}, [](const ContactRecord &c) { return c.tan1; }},
        {{u"敬称"_s, u"敬称（様、担当者が空なら御中など）"_s}, {}},
        {{u"担当者2"_s, u"担当者2（担当Ⅱ）"_s}, [](const ContactRecord &c) { return c.tan2; }},
        {{u"フリガナ"_s, u"フリガナ"_s}, [](const ContactRecord &c) { return c.yomi; }},
        {{u"郵便番号"_s, u"郵便番号"_s}, [](const ContactRecord &c) { return postalCode(c.ubi); }},
        {{u"住所"_s, u"住所"_s}, [](const ContactRecord &c) { return c.adr; }},
        {{u"電話"_s, u"電話"_s}, [](const ContactRecord &c) { return c.tel; }},
        {{u"FAX"_s, u"FAX"_s}, [](const ContactRecord &c) { return c.fax; }},
        {{u"携帯"_s, u"携帯"_s}, [](const ContactRecord &c) { return c.ktel; }},
        {{u"メール"_s, u"メール"_s}, [](const ContactRecord &c) { return c.mail; }},
        {{u"コード"_s, u"コード"_s}, [](const ContactRecord &c) { return c.tcode; }},
    };
    return fields;
}

const FieldValue *find(const QString &name)
{
    for (const FieldValue &entry : table()) {
        // Case-insensitive, so {fax} finds the FAX field.
        if (entry.field.name.compare(name, Qt::CaseInsensitive) == 0)
            return &entry;
    }
    return nullptr;
}

// A name in half-width or full-width braces; whether it is a field is decided by find().
const QRegularExpression &tokenPattern()
{
    // Opening and closing braces may differ in width ({会社名｝ matches); the name is 1 to 16
    // characters with no brace or line break, so braces on different lines never form a token.
    static const QRegularExpression pattern(u"[{｛]([^{}｛｝\\r\\n]{1,16})[}｝]"_s);
    return pattern;
}

template <typename Visit> void forEachToken(const QString &text, Visit visit)
{
    QRegularExpressionMatchIterator it = tokenPattern().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        // Unknown names are skipped, which leaves them in the text as written.
        if (const FieldValue *entry = find(match.captured(1)))
            visit(match, *entry);
    }
}

QString shortened(const QString &line)
{
    constexpr int most = 24;
    const QString text = line.trimmed();
    // Example: a 30-character line becomes its first 24 characters followed by "…".
    return text.size() > most ? text.left(most) + u"…"_s : text;
}

} // namespace

const QList<Field> &fields()
{
    // Built once from the table on the first call.
    static const QList<Field> list = [] {
        QList<Field> result;
        for (const FieldValue &entry : table())
            result << entry.field;
        return result;
    }();
    return list;
}

QString token(const QString &name)
{
    return u'{' + name + u'}';
}

QString value(const QString &name, const ContactRecord &contact, NoPerson noPerson)
{
    const FieldValue *entry = find(name);
    if (!entry)
        return {};
    if (!entry->read) {
        // A person in TAN1 (after trimming) gives 様 whatever the choice.
        if (!contact.tan1.trimmed().isEmpty())
            return u"様"_s;
        switch (noPerson) {
        case NoPerson::Onchu:
            return u"御中"_s;
        case NoPerson::Sama:
            return u"様"_s;
        case NoPerson::Empty:
            return {};
        }
        // Reached only for a value outside the three enumerators.
        return {};
    }
    return entry->read(contact).trimmed();
}

bool hasTokens(const QString &text)
{
    bool found = false;
    forEachToken(text, [&](const QRegularExpressionMatch &, const FieldValue &) { found = true; });
    return found;
}

bool hasTokens(const QStringList &lines)
{
    for (const QString &line : lines) {
        if (hasTokens(line))
            return true;
    }
    return false;
}

QStringList usedFields(const QString &text)
{
    QStringList used;
    forEachToken(text, [&](const QRegularExpressionMatch &, const FieldValue &entry) {
        // Collects names in order of appearance without duplicates; the loop below then puts them
        // in table order.
        if (!used.contains(entry.field.name))
            used << entry.field.name;
    });
    QStringList ordered;
    for (const Field &field : fields()) {
        if (used.contains(field.name))
            ordered << field.name;
    }
    return ordered;
}

QString merged(const QString &text, const ContactRecord &contact, NoPerson noPerson)
{
    QString result;
    qsizetype from = 0;
    forEachToken(text, [&](const QRegularExpressionMatch &match, const FieldValue &entry) {
        // Copies the text from the previous token's end to this token's start, then the value in
        // place of the token; unknown tokens are never visited, so they stay inside these copied
        // stretches.
        result += QStringView(text).mid(from, match.capturedStart() - from);
        result += value(entry.field.name, contact, noPerson);
        from = match.capturedEnd();
    });
    // No known token: the text is returned as it came. Example: "{会社名} 様" with com1 "A社" gives "A社
    // 様".
    if (from == 0)
        return text;
    result += QStringView(text).mid(from);
    return result;
}

QStringList mergedLines(const QStringList &lines, const ContactRecord &contact, NoPerson noPerson)
{
    QStringList result;
    result.reserve(lines.size());
    for (const QString &line : lines) {
        const QString out = merged(line, contact, noPerson);
        // Only a line that merging changed and that came out blank is dropped; an empty line the
        // user wrote stays.
        if (out != line && out.trimmed().isEmpty())
            continue; // tokens (and blanks) only, and none had a value
        result << out;
    }
    return result;
}

NoPerson readNoPerson(Settings &settings)
{
    const int stored = settings.readInteger(settingsKey);
    // Any stored value other than 1 or 2 reads as Onchu.
    return stored == int(NoPerson::Sama) || stored == int(NoPerson::Empty) ? NoPerson(stored) : NoPerson::Onchu;
}

void writeNoPerson(Settings &settings, NoPerson choice)
{
    settings.writeInteger(settingsKey, int(choice));
}

QStringList noPersonItems()
{
    return {u"御中"_s, u"様"_s, u"付けない（空欄）"_s};
}

bool replacesFirstLine(const QString &body)
{
    return !hasTokens(body);
}

bool looksLikeSalutation(const QString &line)
{
    const QString text = line.trimmed();
    for (const QString &end : {u"様"_s, u"御中"_s, u"各位"_s, u"殿"_s}) {
        if (text.endsWith(end))
            return true;
    }
    return false;
}

QString firstLineNote(const QString &body)
{
    if (hasTokens(body))
        return u"差込項目（{会社名} など）は宛先ごとの値に置き換えて送ります。本文の1行目も書いたとおりに送ります。"_s;
    // Only up to the first newline; removing \r covers text with CRLF line ends.
    const QString first = body.section(u'\n', 0, 0).remove(u'\r');
    QString note = u"連続・選択の送信では、本文の1行目が宛先ごとに「会社名 担当者様」（担当者が空なら「会社名様」）"
                   "に置き換わります。"_s;
    // A blank first line or one already ending in a salutation loses nothing, so only other lines
    // get the warning, quoted shortened.
    if (!first.trimmed().isEmpty() && !looksLikeSalutation(first))
        note += u"今の1行目「%1」は送られません。残すには「宛名行を追加」を押してください。"_s.arg(shortened(first));
    return note;
}

QString emptyValueNotes(const QString &subject, const QString &body, const std::vector<ContactRecord> &recipients,
                        NoPerson noPerson)
{
    QStringList used = usedFields(subject + u'\n' + body);
    // usedFields gives each name once, so removeAll returns 0 or 1. Example: {会社名} and {敬称} give
    // used = [会社名] with honorific true, and the next step makes it [担当者, 会社名].
    const bool honorific = used.removeAll(u"敬称"_s) > 0;
    // {敬称} is empty or 御中 for the same contacts as {担当者}: counted under 担当者.
    if (honorific && !used.contains(u"担当者"_s))
        used.insert(0, u"担当者"_s);
    QString notes;
    for (const QString &name : std::as_const(used)) {
        int empty = 0;
        for (const ContactRecord &contact : recipients) {
            // A value that is empty after trimming counts; for 担当者 these are exactly the contacts
            // whose {敬称} falls back to the NoPerson choice.
            if (value(name, contact, noPerson).isEmpty())
                ++empty;
        }
        if (empty == 0)
            continue;
        notes += u"%1が空の宛先 %2 件"_s.arg(name).arg(empty);
        if (name == u"担当者"_s && honorific) {
            // A blank ContactRecord has no person, so this reads what the NoPerson choice gives:
            // 御中, 様 or nothing.
            const QString reads = value(u"敬称"_s, ContactRecord{}, noPerson);
            notes += reads.isEmpty() ? u"（敬称は付けません）"_s : u"（敬称は「%1」）"_s.arg(reads);
        }
        notes += u"。"_s;
    }
    return notes;
}

} // namespace MergeFields
