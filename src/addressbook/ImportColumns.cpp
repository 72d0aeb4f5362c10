/*
 * Maps the columns of an import file to address book fields and turns each row of the file into a
 * ContactRecord. fromHeadings folds each heading and looks it up in a rule table that gives a
 * field, a part and a strength. For each field it keeps only the strongest matches, and of those
 * the first column of each part. It also pairs "Phone N - Value" columns with their type or label
 * columns. index() then lists each field's columns in part order, and setField and restore change
 * the mapping and rebuild that list. apply reads one row through it, while settingKey,
 * settingValue and restore store and reload a mapping.
 */
#include "ImportColumns.h"

#include "ContactValues.h"
#include "GroupNames.h"
#include "TextHelpers.h"

#include <QCryptographicHash>
#include <QHash>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {

// Headings fold full-width forms, case and blanks: "ＦＡＸ", "fax" and "F A X" are one heading.
QString foldHeading(const QString &heading)
{
    QString folded = heading.normalized(QString::NormalizationForm_KC).toCaseFolded();
    // U+FEFF is the byte order mark, which can lead the first heading of a file saved with one;
    // without removing it, that heading would match no rule.
    folded.removeIf([](QChar c) { return c.isSpace() || c == u'\ufeff'; });
    return folded;
}

// A strength of 0 marks a fallback: fromHeadings reads such a column only when no column of the
// same field has a stronger rule.
struct Rule
{
    ImportField field;
    int part;     // order of joined columns
    int strength; // among columns of one field only the strongest are read
};

// Parts are spaced by ten so that they sort in this order. In apply, address parts below Building
// run together while Building and Building2 follow after a space. User-chosen columns get part 100
// or more in setField, which sorts them after all of these.
constexpr int Prefecture = 10, City = 20, Street = 30, Building = 40, Building2 = 50;
constexpr int FamilyName = 10, GivenName = 20;

const QHash<QString, Rule> &rules()
{
    // The table is built once, on the first call. Keys are folded the same way lookups fold a
    // heading, and a name that folds to a key already present replaces the earlier rule, since
    // QHash::insert overwrites.
    static const QHash<QString, Rule> table = [] {
        QHash<QString, Rule> result;
        const auto add = [&result](ImportField field, int part, int strength, const QStringList &names) {
            for (const QString &name : names)
                result.insert(foldHeading(name), Rule{field, part, strength});
        };
        using F = ImportField;
        // A code column wins over a running number ("No" of the address list beside "コード").
        add(F::Code, 0, 2, {u"Tcode"_s, u"コード"_s, u"顧客コード"_s, u"得意先コード"_s, u"取引先コード"_s});
        // Example: headings "No" and "コード" in one file give Code a top strength of 2, so "コード" is
        // read and "No" is left unread.
        add(F::Code, 0, 1, {u"NO"_s, u"No."_s, u"番号"_s, u"顧客番号"_s});
        add(F::Company1, 0, 1,
            {u"com"_s, u"Com1"_s, u"会社名Ⅰ"_s, u"会社"_s, u"会社名"_s, u"法人名"_s, u"社名"_s, u"企業名"_s,
             u"取引先名"_s, u"Company"_s, u"Organization"_s, u"Organization 1 - Name"_s, u"Organization Name"_s});
        add(F::Company2, 0, 1,
            {u"Com2"_s, u"会社名Ⅱ"_s, u"部署"_s, u"部署名"_s, u"Department"_s, u"Organization 1 - Department"_s,
             u"Organization Department"_s});
        add(F::Reading, 0, 1,
            {u"Furi"_s, u"Yomi"_s, u"フリガナ"_s, u"ふりがな"_s, u"よみがな"_s, u"読み"_s, u"カナ"_s,
             u"会社名フリガナ"_s, u"会社名カナ"_s, u"会社名ふりがな"_s, u"フリガナ（会社名）"_s,
             u"会社名（フリガナ）"_s, u"Organization 1 - Yomi"_s, u"Organization Yomi"_s,
             u"Phonetic Organization Name"_s, u"Company Yomi"_s});
        add(F::Postal, 0, 1,
            {u"UB"_s, u"UBI"_s, u"〒"_s, u"郵便番号"_s, u"郵便"_s, u"勤務先郵便番号"_s, u"勤務先住所 郵便番号"_s,
             u"Business Postal Code"_s, u"Work ZipCode"_s, u"Address 1 - Postal Code"_s});
        add(F::Address, Prefecture, 1,
            {u"都道府県"_s, u"勤務先住所 都道府県"_s, u"勤務先都道府県"_s, u"Business State"_s, u"Work State"_s,
             u"Address 1 - Region"_s});
        add(F::Address, City, 1,
            {u"市区町村"_s, u"勤務先住所 市区町村"_s, u"勤務先市区町村"_s, u"Business City"_s, u"Work City"_s,
             u"Address 1 - City"_s});
        add(F::Address, Street, 1,
            {u"ADDR"_s, u"ADR"_s, u"住所"_s, u"住所1"_s, u"番地"_s, u"町名番地"_s, u"町域番地"_s, u"勤務先住所 番地"_s,
             u"勤務先住所"_s, u"Business Street"_s, u"Work Address"_s, u"Address 1 - Street"_s});
        add(F::Address, Building, 1,
            {u"住所2"_s, u"建物"_s, u"建物名"_s, u"ビル名"_s, u"勤務先住所 番地 2"_s, u"勤務先住所 2"_s,
             u"Business Street 2"_s, u"Work Address 2"_s, u"Address 1 - Extended Address"_s});
        // Building2 also sorts above Building, so a third address line joins after a space.
        add(F::Address, Building2, 1, {u"住所3"_s, u"勤務先住所 番地 3"_s, u"Business Street 3"_s});
        // Google's one-piece address holds the postal code and country too: only when nothing else.
        add(F::Address, Street, 0, {u"Address 1 - Formatted"_s});
        add(F::Tel, 0, 1,
            {u"TEL"_s, u"電話"_s, u"電話番号"_s, u"代表電話"_s, u"会社電話"_s, u"勤務先電話番号"_s, u"勤務先電話"_s,
             u"Business Phone"_s, u"Work Phone"_s, u"Phone 1 - Value"_s, u"Phone"_s});
        // "Phone 2 - Value" to "Phone 5 - Value" take parts 2 to 5, so they join after "Phone 1 -
        // Value" (part 0) in number order.
        for (int n = 2; n <= 5; ++n)
            add(F::Tel, n, 1, {u"Phone %1 - Value"_s.arg(n)});
        add(F::Fax, 0, 1,
            {u"FAX"_s, u"FAX番号"_s, u"ファックス"_s, u"ファクス"_s, u"ファックス番号"_s, u"勤務先ファックス"_s,
             u"勤務先FAX"_s, u"Business Fax"_s, u"Fax Number"_s});
        add(F::Mobile, 0, 1,
            {u"KTEL"_s, u"携帯"_s, u"携帯電話"_s, u"携帯番号"_s, u"携帯電話番号"_s, u"Mobile Phone"_s,
             u"Mobile Number"_s});
        add(F::Person1, 0, 1,
            {u"TANA"_s, u"TAN1"_s, u"担当Ⅰ"_s, u"担当"_s, u"担当者"_s, u"担当者名"_s, u"担当者1"_s, u"氏名"_s,
             u"名前"_s, u"お名前"_s, u"Name"_s, u"Display Name"_s, u"表示名"_s});
        // Family and given names join when no column holds the whole name.
        add(F::Person1, FamilyName, 0, {u"姓"_s, u"Last Name"_s, u"Family Name"_s});
        // With only "姓" and "名", both strength-0 columns are read and joined with a space, as "X
        // Y". A strength-1 column such as "氏名" makes both unread.
        add(F::Person1, GivenName, 0, {u"名"_s, u"First Name"_s, u"Given Name"_s});
        add(F::Person2, 0, 1, {u"TANB"_s, u"TAN2"_s, u"担当Ⅱ"_s, u"担当者2"_s, u"担当2"_s});
        add(F::Mail, 0, 1,
            {u"MailA"_s, u"Mail"_s, u"メール"_s, u"メールアドレス"_s, u"E-mail"_s, u"Email"_s, u"Eメール"_s,
             u"電子メール"_s, u"電子メール アドレス"_s, u"E-mail Address"_s, u"Primary Email"_s,
             u"E-mail 1 - Value"_s});
        add(F::OptOut, 0, 1,
            {u"OptOut"_s, u"配信停止"_s, u"メール配信停止"_s, u"配信拒否"_s, u"配信停止日"_s, u"Unsubscribed"_s,
             u"Opt-out"_s, u"Opted Out"_s});
        add(F::Group, 0, 1,
            {u"グループ"_s, u"グループ名"_s, u"グループ番号"_s, u"分類"_s, u"Group"_s, u"Category"_s,
             u"Categories"_s});
        add(F::Teams, 0, 1, {u"チーム"_s, u"チーム名"_s, u"チーム番号"_s, u"送信チーム"_s, u"Team"_s, u"Teams"_s});
        return result;
    }();
    return table;
}

// Codes kept in the settings file: the address book's field names.
const QStringList &settingCodes()
{
    // The list is indexed by the ImportField value, so its order must follow the enum.
    // settingValue writes these codes and restore looks them up by position, so reordering them
    // would misread remembered mappings.
    static const QStringList codes{u"Tcode"_s, u"Com1"_s, u"Com2"_s, u"Yomi"_s, u"UBI"_s,  u"ADR"_s,   u"TEL"_s,
                                   u"FAX"_s,   u"KTEL"_s, u"TAN1"_s, u"TAN2"_s, u"Mail"_s, u"OptOut"_s,
                                   u"Group"_s, u"Teams"_s};
    return codes;
}

// apply handles OptOut, Group and Teams before it calls this, and never passes Unread, so the
// pointer it gets here is never null.
QString *slotOf(ContactRecord &c, ImportField field)
{
    switch (field) {
    case ImportField::Code:
        return &c.tcode;
    case ImportField::Company1:
        return &c.com1;
    case ImportField::Company2:
        return &c.com2;
    case ImportField::Reading:
        return &c.yomi;
    case ImportField::Postal:
        return &c.ubi;
    case ImportField::Address:
        return &c.adr;
    case ImportField::Tel:
        return &c.tel;
    case ImportField::Fax:
        return &c.fax;
    case ImportField::Mobile:
        return &c.ktel;
    case ImportField::Person1:
        return &c.tan1;
    case ImportField::Person2:
        return &c.tan2;
    case ImportField::Mail:
        return &c.mail;
    case ImportField::OptOut: // a flag, not text
    case ImportField::Group:  // numbers looked up from names
    case ImportField::Teams:
    case ImportField::Unread:
        break;
    }
    return nullptr;
}

} // namespace

QString ImportColumns::fieldName(ImportField field)
{
    // The entries follow the enum order. Unread (-1), and any value outside the list, gets "読まない".
    static const QStringList names{u"コード"_s, u"会社名Ⅰ"_s, u"会社名Ⅱ"_s, u"フリガナ"_s, u"〒"_s,
                                   u"住所"_s,   u"TEL"_s,     u"FAX"_s,     u"携帯"_s,     u"担当Ⅰ"_s,
                                   u"担当Ⅱ"_s,  u"メール"_s,  u"配信停止"_s,  u"グループ"_s, u"チーム"_s};
    const int index = int(field);
    return index >= 0 && index < names.size() ? names.at(index) : u"読まない"_s;
}

QList<ImportField> ImportColumns::choices()
{
    QList<ImportField> result;
    // The order is the enum order with Unread last, which is the order the dialog's drop-downs
    // list.
    for (int i = 0; i < FieldCount; ++i)
        result << ImportField(i);
    result << ImportField::Unread;
    return result;
}

ImportField ImportColumns::fieldOfHeading(const QString &heading)
{
    // Strength is ignored here: "姓" alone gives Person1 even though fromHeadings would read it
    // only as a fallback.
    const auto found = rules().constFind(foldHeading(heading));
    return found == rules().cend() ? ImportField::Unread : found->field;
}

bool ImportColumns::optOutValue(const QString &value, QDate *day)
{
    // NFKC first turns full-width digits and letters into ASCII, so "ＮＯ" and "１" are handled like
    // "no" and "1".
    const QString folded = value.normalized(QString::NormalizationForm_KC).trimmed().toCaseFolded();
    static const QStringList none{u""_s,  u"0"_s,      u"false"_s, u"no"_s, u"n"_s,      u"off"_s, u"-"_s,
                                  u"×"_s, u"いいえ"_s, u"なし"_s,  u"無"_s, u"配信中"_s, u"可"_s};
    // Only these values, the empty one included, count as not opted out. Any other text, such as
    // "1", "○" or a date, returns true.
    if (none.contains(folded))
        return false;
    // The pattern is four digits, a separator, one or two digits, another separator, then one or
    // two digits. It is not anchored at the end, so a time after the date is allowed. An
    // impossible month or day leaves *day as it was, and the result is still true.
    static const QRegularExpression date(u"^(\\d{4})[/\\-.年](\\d{1,2})[/\\-.月](\\d{1,2})日?"_s);
    if (const QRegularExpressionMatch match = date.match(folded); match.hasMatch() && day) {
        const QDate found(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
        if (found.isValid())
            *day = found;
    }
    return true;
}

ImportColumns ImportColumns::fromHeadings(const QStringList &headings)
{
    ImportColumns result;
    result.m_headings = headings;
    QList<Rule> matched;
    // Starting at -1 lets even a strength-0 rule set the maximum when it is the only match for its
    // field.
    int strongest[FieldCount];
    std::fill(std::begin(strongest), std::end(strongest), -1);
    for (const QString &heading : headings) {
        const auto found = rules().constFind(foldHeading(heading));
        const Rule rule = found == rules().cend() ? Rule{ImportField::Unread, 0, 0} : *found;
        matched << rule;
        if (rule.field != ImportField::Unread)
            strongest[int(rule.field)] = std::max(strongest[int(rule.field)], rule.strength);
    }
    // Only the strongest columns of a field are read, and of those the first of each part.
    QList<std::pair<ImportField, int>> taken;
    // Duplicate headings such as two "TEL" columns share a field and part, so only the first is
    // read and the second stays unread.
    for (const Rule &rule : matched) {
        Column column;
        if (rule.field != ImportField::Unread && rule.strength == strongest[int(rule.field)] &&
            !taken.contains(std::pair{rule.field, rule.part})) {
            column = Column{rule.field, rule.part};
            taken << std::pair{rule.field, rule.part};
        }
        result.m_columns << column;
    }
    for (int column = 0; column < headings.size(); ++column) {
        const QString folded = foldHeading(headings.at(column));
        if (!folded.startsWith(u"phone"_s) || !folded.endsWith(u"-value"_s))
            continue;
        // The fold removes blanks, so "Phone 2 - Value" becomes "phone2-value". Dropping the five
        // characters of "phone" and the six of "-value" leaves "2", and the loop then searches for
        // "phone2-type" and "phone2-label".
        const QString number = folded.mid(5, folded.size() - 11);
        for (const QString &kind : {u"-type"_s, u"-label"_s}) {
            const qsizetype typeColumn = [&] {
                for (qsizetype other = 0; other < headings.size(); ++other) {
                    if (foldHeading(headings.at(other)) == u"phone"_s + number + kind)
                        return other;
                }
                return qsizetype(-1);
            }();
            // When both a type and a label column exist, the label is inserted second and replaces
            // the type.
            if (typeColumn >= 0)
                result.m_phoneTypeColumn.insert(column, int(typeColumn));
        }
    }
    result.index();
    return result;
}

void ImportColumns::index()
{
    // Every change to m_columns must be followed by this call, because apply reads only m_byField.
    // The stable sort keeps file order among columns that have equal parts.
    for (int field = 0; field < FieldCount; ++field) {
        QList<int> &columns = m_byField[field];
        columns.clear();
        for (int column = 0; column < m_columns.size(); ++column) {
            if (int(m_columns.at(column).field) == field)
                columns << column;
        }
        std::stable_sort(columns.begin(), columns.end(),
                         [this](int a, int b) { return m_columns.at(a).part < m_columns.at(b).part; });
    }
}

ImportField ImportColumns::field(int column) const
{
    return column >= 0 && column < m_columns.size() ? m_columns.at(column).field : ImportField::Unread;
}

void ImportColumns::setField(int column, ImportField field)
{
    // Choosing the field a column already has keeps its part, so a column the headings placed
    // keeps its place.
    if (column < 0 || column >= m_columns.size() || m_columns.at(column).field == field)
        return;
    // A column the user adds to a field joins after the ones the headings placed, in file order.
    const int part = 100 + column;
    // Example: column 3 gets part 103. That sorts after every heading part and after user-chosen
    // columns to its left. As an address part it is at or above Building, so it joins after a
    // space.
    m_columns[column] = Column{field, part};
    index();
}

bool ImportColumns::readsAnything() const
{
    return std::any_of(m_columns.cbegin(), m_columns.cend(),
                       [](const Column &c) { return c.field != ImportField::Unread; });
}

bool ImportColumns::reads(ImportField field) const
{
    return std::any_of(m_columns.cbegin(), m_columns.cend(), [field](const Column &c) { return c.field == field; });
}

QStringList ImportColumns::unreadHeadings() const
{
    QStringList result;
    for (int column = 0; column < m_columns.size(); ++column) {
        if (m_columns.at(column).field != ImportField::Unread)
            continue;
        const QString heading = trimBlanks(m_headings.value(column));
        // A blank third heading, for instance, is listed as "3列目".
        result << (heading.isEmpty() ? u"%1列目"_s.arg(column + 1) : heading);
    }
    return result;
}

void ImportColumns::setGroupNames(const QStringList &groups, const QStringList &teams)
{
    m_groupNames = groups;
    m_teamNames = teams;
}

QStringList ImportColumns::splitGroups(const QString &cell)
{
    static const QRegularExpression separators(u"[;；、,，]|:::"_s);
    QStringList values;
    for (const QString &piece : cell.split(separators)) {
        const QString value = ContactValues::withoutBlanks(piece);
        // Pieces that come out empty are dropped, so doubled or trailing separators add nothing.
        if (!value.isEmpty())
            values << value;
    }
    return values;
}

QString ImportColumns::groupNumber(const QString &value, const QStringList &names)
{
    const QString folded = ContactValues::withoutBlanks(value.normalized(QString::NormalizationForm_KC));
    const auto numberOf = [&names](const QString &digits) -> QString {
        bool ok = false;
        const int n = digits.toInt(&ok);
        // A number must lie between 1 and the number of names, and is padded to two digits. "3"
        // gives "03"; "0", "00" and "16" with 15 names give empty.
        return ok && n >= 1 && n <= names.size() ? QString::number(n).rightJustified(2, u'0') : QString();
    };
    static const QRegularExpression number(u"^\\d{1,2}$"_s);
    // One or two digits are always taken as a number and never tried as a name.
    if (number.match(folded).hasMatch())
        return numberOf(folded);
    const auto sameName = [](const QString &a, const QString &b) {
        // Names are compared after folding, so the width, case and blanks of a name in the file do
        // not matter. An empty name never matches.
        return !a.isEmpty() && foldHeading(a) == foldHeading(b);
    };
    for (int n = 1; n <= names.size(); ++n) {
        if (sameName(names.at(n - 1), folded))
            return QString::number(n).rightJustified(2, u'0');
    }
    // A pick-list item as the program shows it: "01 得意先".
    static const QRegularExpression item(u"^(\\d{2})\\s*(.+)$"_s);
    if (const QRegularExpressionMatch match = item.match(folded); match.hasMatch()) {
        const QString n = numberOf(match.captured(1));
        // The number must be in range, and the name at that position must match the text after it.
        // A number naming a different group gives empty.
        if (!n.isEmpty() && sameName(names.at(n.toInt() - 1), match.captured(2)))
            return n;
    }
    return {};
}

ContactRecord ImportColumns::apply(const QStringList &values) const
{
    ContactRecord contact;
    // Notes are cleared on each call, so lastNotes() describes only the latest row. The member is
    // mutable because apply is const.
    m_lastNotes.clear();
    QList<int> typedPhones;
    for (int field = 0; field < FieldCount; ++field) {
        QList<int> columns = m_byField[field];
        if (field == int(ImportField::Tel) && !m_phoneTypeColumn.isEmpty()) {
            typedPhones = columns;
            // Tel columns paired with a type column are kept apart and handled at the end. This
            // way the untyped TEL columns fill tel first, and each typed column only fills a slot
            // that is still empty.
            columns.removeIf([this](int column) { return m_phoneTypeColumn.contains(column); });
            typedPhones.removeIf([this](int column) { return !m_phoneTypeColumn.contains(column); });
        }
        if (columns.isEmpty())
            continue;
        if (ImportField(field) == ImportField::Group || ImportField(field) == ImportField::Teams) {
            const bool isGroup = ImportField(field) == ImportField::Group;
            const QStringList &names = isGroup ? m_groupNames : m_teamNames;
            const int count = isGroup ? GroupNames::groupCount : GroupNames::teamCount;
            QStringList known = names;
            // Resizing pads with empty names or cuts the list to the count, so numbers up to the
            // count are valid even when fewer names are set.
            known.resize(count);
            for (const int column : columns) {
                for (const QString &value : splitGroups(values.value(column))) {
                    // These values mean "no group", so they are skipped without a note. For teams
                    // they reach groupNumber and give a note.
                    if (isGroup && (value == u"00"_s || value == u"0"_s || value == u"なし"_s))
                        continue;
                    const QString number = groupNumber(value, known);
                    if (number.isEmpty()) {
                        m_lastNotes << (isGroup ? u"グループ「%1」はありません"_s : u"チーム「%1」はありません"_s).arg(value);
                    } else if (!isGroup) {
                        // Example: a team cell "01、03" sets teams[0] and teams[2].
                        contact.teams[number.toInt() - 1] = true;
                    } else if (contact.group.isEmpty()) {
                        contact.group = number;
                    } else if (contact.group != number) {
                        m_lastNotes << u"グループは 1 つだけです：「%1」は入れませんでした"_s.arg(value);
                    }
                }
            }
            continue;
        }
        if (ImportField(field) == ImportField::OptOut) {
            for (const int column : columns)
                contact.optOut = contact.optOut || optOutValue(values.value(column), &contact.optOutDate);
            if (!contact.optOut)
                contact.optOutDate = QDate();
            continue;
        }
        QString *slot = slotOf(contact, ImportField(field));
        if (columns.size() == 1) {
            *slot = values.value(columns.first());
            continue;
        }
        QString joined;
        for (const int column : columns) {
            const QString value = trimBlanks(values.value(column));
            if (value.isEmpty())
                continue;
            // An address runs on from prefecture to street; a building and names stand apart.
            const bool runsOn = ImportField(field) == ImportField::Address && m_columns.at(column).part < Building;
            // Example: prefecture "A", city "B", street "C" and building "D" give "ABC D".
            if (!joined.isEmpty() && !runsOn)
                joined += u' ';
            joined += value;
        }
        *slot = joined;
    }
    for (const int column : typedPhones) {
        const QString value = trimBlanks(values.value(column));
        const QString type = values.value(m_phoneTypeColumn.value(column)).toCaseFolded();
        // The type is matched case-folded by substring, so "Work Fax" goes to fax and "Mobile" or
        // "Cell" to ktel; any other type goes to tel.
        QString *slot = type.contains(u"mobile"_s) || type.contains(u"cell"_s) ? &contact.ktel
                        : type.contains(u"fax"_s)                              ? &contact.fax
                                                                               : &contact.tel;
        if (slot->isEmpty())
            *slot = value;
    }
    return contact;
}

QString ImportColumns::settingKey() const
{
    QStringList folded;
    for (const QString &heading : m_headings)
        folded << foldHeading(heading);
    // Folding makes headings that differ only in width, case or blanks share a key. The U+001F
    // separator keeps ["ab","c"] and ["a","bc"] apart. The key is "C" followed by the first 16 hex
    // digits of the SHA-1.
    const QByteArray hash = QCryptographicHash::hash(folded.join(u'\x1f').toUtf8(), QCryptographicHash::Sha1);
    return u"C"_s + QString::fromLatin1(hash.toHex().left(16));
}

QString ImportColumns::settingValue() const
{
    QStringList values;
    // Each column is written as "code:part", with "-" for Unread. An example is
    // "Tcode:0,-:0,Com1:0".
    for (const Column &c : m_columns)
        values << (c.field == ImportField::Unread ? u"-"_s : settingCodes().at(int(c.field))) + u':' +
                      QString::number(c.part);
    return values.join(u',');
}

bool ImportColumns::restore(const QString &value)
{
    const QStringList items = value.split(u',');
    // A value saved for a file with a different number of columns is refused.
    if (items.size() != m_columns.size())
        return false;
    QList<Column> columns;
    for (const QString &item : items) {
        const QString code = item.section(u':', 0, 0);
        bool partOk = false;
        const int part = item.section(u':', 1, 1).toInt(&partOk);
        const qsizetype field = settingCodes().indexOf(code);
        if (!partOk || (field < 0 && code != u"-"_s))
            return false;
        columns << Column{field < 0 ? ImportField::Unread : ImportField(field), part};
    }
    // The new columns are built on the side and assigned only after every item parses, so a bad
    // item leaves the mapping unchanged.
    m_columns = columns;
    index();
    return true;
}
