#pragma once

#include "DataRecords.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>

// The address book field a column of an import file goes to.
enum class ImportField : int
{
    Unread = -1, // 読まない
    Code,
    Company1,
    Company2,
    Reading,
    Postal,
    Address,
    Tel,
    Fax,
    Mobile,
    Person1,
    Person2,
    Mail,
    OptOut, // 配信停止: a mark ("1", "○", "配信停止", …) or the day it was set; empty, "0", "いいえ" … for none
    Group,  // a group by its number ("01") or name ("得意先"); one per contact
    Teams,  // teams by number or name, several separated by ";" or "、"
};

// Which column of an import file fills which field. The first guess comes from the headings: the
// program's own names, everyday Japanese headings, Outlook (Japanese and English), Google Contacts
// and Thunderbird exports. Several columns of one field are joined in their part order (family name
// before given name, prefecture before city before street); a column no rule knows is 読まない and
// is listed, never dropped unsaid.
class ImportColumns
{
public:
    static constexpr int FieldCount = 15;

    ImportColumns() = default;
    static ImportColumns fromHeadings(const QStringList &headings);

    // The drop-down texts: the fields in form order, then "読まない".
    static QString fieldName(ImportField field);
    static QList<ImportField> choices();
    // The field a single heading names by itself, Unread when no rule knows it.
    static ImportField fieldOfHeading(const QString &heading);
    // A value of a 配信停止 column: whether it says the contact is opted out, and the day when it gives one.
    static bool optOutValue(const QString &value, QDate *day = nullptr);

    int columnCount() const { return int(m_columns.size()); }
    const QStringList &headings() const { return m_headings; }
    ImportField field(int column) const;
    // The user's choice for one column.
    void setField(int column, ImportField field);

    bool readsAnything() const;
    bool reads(ImportField field) const;
    // Headings of the columns left as 読まない, in file order (blank headings as "N列目").
    QStringList unreadHeadings() const;

    // The names GR01..GR15 and Tm01..Tm20 that group and team values may give instead of numbers.
    void setGroupNames(const QStringList &groups, const QStringList &teams);
    // The number "01".."15" (or "01".."20" for a team) a value names: a number, a name or "01 name";
    // empty when it names none.
    static QString groupNumber(const QString &value, const QStringList &names);
    // A cell of several groups or teams, split at ";", "；", "、", "," and ":::".
    static QStringList splitGroups(const QString &cell);

    // One record of the file as a contact; tcode holds the code column as written. Group and team
    // values become group and teams; what they name that is not there (or a second group) is said
    // in lastNotes() until the next apply.
    ContactRecord apply(const QStringList &values) const;
    const QStringList &lastNotes() const { return m_lastNotes; }

    // Remembering a choice: the key names the headings, the value the fields in column order.
    QString settingKey() const;
    QString settingValue() const;
    // Takes a remembered value; false (and unchanged) when it does not fit these headings.
    bool restore(const QString &value);

private:
    void index();

    struct Column
    {
        ImportField field = ImportField::Unread;
        int part = 0; // order among the columns of one field
    };
    QStringList m_headings;
    QList<Column> m_columns;
    // Per field, its columns in part order: apply() runs once a row.
    std::array<QList<int>, FieldCount> m_byField;
    // Google's "Phone N - Value" beside its "Phone N - Type": a TEL column whose row says "Mobile" or
    // "Fax" goes to 携帯 or FAX (when those are still empty).
    QHash<int, int> m_phoneTypeColumn;
    QStringList m_groupNames;
    QStringList m_teamNames;
    mutable QStringList m_lastNotes;
};
