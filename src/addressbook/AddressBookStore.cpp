// The address book's statements: contacts, groups and teams, the marks, the next free code (a count of
// used codes per block of a thousand, kept by triggers), the list read page by page along the code index,
// the name search through the trigram index of company and reading, and the import.
#include "AddressBookStore.h"

#include "DataStatements.h"

#include <QDate>
#include <QHash>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <sqlite3.h>

#include <array>
#include <vector>

using namespace Qt::StringLiterals;
using namespace DataStatements;

namespace {

// The text a name search looks in: company and reading, a missing one (a row written by another program)
// read as empty, as the name index of either engine holds it. table: an alias and a dot, or nothing.
QString nameText(const QString &table)
{
    // coalesce keeps one NULL column from making the whole text NULL. For example Com1 'ABC' with
    // Yomi NULL gives 'ABC'; with table "a." the columns become a.Com1 and a.Yomi.
    return u"coalesce(%1Com1, '') || coalesce(%1Yomi, '')"_s.arg(table);
}

bool validTeam(int team)
{
    // Team numbers run from 1 to TeamCount inclusive; 0 and anything above are refused.
    return team >= 1 && team <= AddressBookStore::TeamCount;
}

// The order here fixes the indexes readContact uses: 13 fields (0–12), ST01–ST20 (13–32) and six
// marks (33–38), 39 columns in all, matching the 39 placeholders of insertContact. "Group" is
// quoted because GROUP is an SQL keyword.
const QString contactColumns = u"Tcode,Com1,Com2,Yomi,UBI,ADR,TEL,FAX,KTEL,TAN1,TAN2,Mail,\"Group\","
                               "ST01,ST02,ST03,ST04,ST05,ST06,ST07,ST08,ST09,ST10,"
                               "ST11,ST12,ST13,ST14,ST15,ST16,ST17,ST18,ST19,ST20,"
                               "OptOut,OptOutDay,ConsentDay,Undeliverable,UndeliverableReply,UndeliverableDay"_s;

// A day as the contact marks keep it: yyyy-mm-dd, NULL for none.
QVariant dayValue(const QDate &day)
{
    // An invalid date binds as a NULL string, so "no day" is stored as NULL, not as an empty text.
    return day.isValid() ? QVariant(day.toString(Qt::ISODate)) : QVariant(QMetaType::fromType<QString>());
}

QDate dayOf(const QString &text)
{
    // Empty or NULL text gives an invalid QDate, which reads as "no day".
    return QDate::fromString(text, Qt::ISODate);
}

ContactRecord readContact(const ResultRow &query)
{
    ContactRecord c;
    c.tcode = query.text(0);
    c.com1 = query.text(1);
    c.com2 = query.text(2);
    c.yomi = query.text(3);
    c.ubi = query.text(4);
    c.adr = query.text(5);
    c.tel = query.text(6);
    c.fax = query.text(7);
    c.ktel = query.text(8);
    c.tan1 = query.text(9);
    c.tan2 = query.text(10);
    c.mail = query.text(11);
    c.group = query.text(12);
    // A team column holding anything other than 0 counts as membership.
    for (int i = 0; i < 20; ++i)
        c.teams[i] = query.integer(13 + i) != 0;
    c.optOut = query.integer(33) != 0;
    c.optOutDate = dayOf(query.text(34));
    c.consentDate = dayOf(query.text(35));
    c.undeliverable = query.integer(36) != 0;
    c.undeliverableReply = query.text(37);
    c.undeliverableDate = dayOf(query.text(38));
    return c;
}

QVariantList contactValues(const ContactRecord &c)
{
    // The values follow the order of contactColumns after Tcode: 12 texts, then 20 team flags as 1
    // or 0, 32 values in all. group goes through textOrNull while the other texts go through
    // textOrEmpty.
    QVariantList values{textOrEmpty(c.com1), textOrEmpty(c.com2), textOrEmpty(c.yomi), textOrEmpty(c.ubi),
                        textOrEmpty(c.adr),  textOrEmpty(c.tel),  textOrEmpty(c.fax),  textOrEmpty(c.ktel),
                        textOrEmpty(c.tan1), textOrEmpty(c.tan2), textOrEmpty(c.mail), textOrNull(c.group)};
    for (bool member : c.teams)
        values << (member ? 1 : 0);
    return values;
}

QString sixDigits(int number)
{
    // For example 42 gives "000042"; a number of more than six digits is not cut.
    return QString::number(number).rightJustified(6, u'0');
}

bool isSixDigitCode(const QString &code)
{
    // Only exactly six ASCII digits pass; "00012x" and "12345" do not.
    if (code.size() != 6)
        return false;
    for (const QChar c : code) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

QString teamColumn(int team)
{
    // For example team 3 gives "ST03" and team 12 gives "ST12".
    return u"ST"_s + QString::number(team).rightJustified(2, u'0');
}

// The condition of a listing on ADRESS; a team's column name comes from its number, never from outside text.
// Empty when the listing names no valid team.
QString listingCondition(const ContactListing &listing, QVariantList &values)
{
    using Kind = ContactListing::Kind;
    // Only the Group case adds a bound value; the caller's list gets it in placeholder order.
    switch (listing.kind) {
    case Kind::All:
        return u"1 = 1"_s;
    case Kind::Group:
        values << listing.group;
        return u"\"Group\" = ?"_s;
    case Kind::NoGroup:
        return u"\"Group\" IS NULL"_s;
    case Kind::Team:
        // An out-of-range team gives the empty condition, which every caller treats as "no
        // listing".
        if (listing.team < 1 || listing.team > AddressBookStore::TeamCount)
            return {};
        return teamColumn(listing.team) + u" = 1"_s;
    }
    return {};
}

} // namespace

std::optional<ContactRecord> AddressBookStore::contactByCode(const QString &code)
{
    // Tcode is unique (the import's ON CONFLICT (Tcode) relies on it), so the first row is the
    // only one.
    auto found = contacts(u"SELECT "_s + contactColumns + u" FROM ADRESS WHERE Tcode = ?"_s, {code});
    if (found.empty())
        return std::nullopt;
    return found.front();
}

bool AddressBookStore::contactExists(const QString &code)
{
    // A null result from singleCode means no row had that code.
    return !database.singleCode(u"SELECT Tcode FROM ADRESS WHERE Tcode = ?"_s, {code}).isNull();
}

DataResult AddressBookStore::insertContact(const ContactRecord &contact)
{
    // An empty code is refused before any SQL runs.
    if (contact.tcode.isEmpty())
        return DataResult::failure(u"コードのない連絡先は保存できません！"_s);
    QVariantList values{contact.tcode};
    values += contactValues(contact);
    // The six mark values go last, matching the final columns of contactColumns; the three days go
    // through dayValue, so a missing day is NULL.
    values << (contact.optOut ? 1 : 0) << dayValue(contact.optOutDate) << dayValue(contact.consentDate)
           << (contact.undeliverable ? 1 : 0) << textOrNull(contact.undeliverableReply)
           << dayValue(contact.undeliverableDate);
    return database.runWrite(u"INSERT INTO ADRESS ("_s + contactColumns +
                                 u") VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,"
                                 "?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"_s,
                             values, u"連絡先の保存"_s);
}

DataResult AddressBookStore::updateContact(const ContactRecord &contact)
{
    // The bound order follows the SET clause: 32 field values, three marks, the new mail three
    // times for the three CASEs, and the code for WHERE.
    QVariantList values = contactValues(contact);
    const QVariant mail = textOrEmpty(contact.mail);
    values << (contact.optOut ? 1 : 0) << dayValue(contact.optOutDate) << dayValue(contact.consentDate) << mail << mail
           << mail << contact.tcode;
    // The 不達 mark belongs to the address it was given for: a new address clears it (the right-hand sides
    // see the row as it was).
    DataResult result = database.runWrite(
        u"UPDATE ADRESS SET Com1=?,Com2=?,Yomi=?,UBI=?,ADR=?,TEL=?,FAX=?,KTEL=?,TAN1=?,TAN2=?,Mail=?,\"Group\"=?,"
        "ST01=?,ST02=?,ST03=?,ST04=?,ST05=?,ST06=?,ST07=?,ST08=?,ST09=?,ST10=?,"
        "ST11=?,ST12=?,ST13=?,ST14=?,ST15=?,ST16=?,ST17=?,ST18=?,ST19=?,ST20=?,"
        "OptOut=?,OptOutDay=?,ConsentDay=?,"
        "Undeliverable=CASE WHEN Mail=? THEN Undeliverable ELSE 0 END,"
        "UndeliverableReply=CASE WHEN Mail=? THEN UndeliverableReply END,"
        "UndeliverableDay=CASE WHEN Mail=? THEN UndeliverableDay END WHERE Tcode=?"_s,
        values, u"連絡先の保存"_s);
    // No row changed means there is no contact with that code, which is reported as a failure and
    // not as success.
    if (result.ok && result.rows == 0)
        return DataResult::failure(u"コード %1 の連絡先がありません！"_s.arg(contact.tcode));
    return result;
}

DataResult AddressBookStore::deleteContact(const QString &code)
{
    return database.runWrite(u"DELETE FROM ADRESS WHERE Tcode = ?"_s, {code}, u"連絡先の削除"_s);
}

// lastError is cleared on success; false means either a failed write or no contact with that code.
bool AddressBookStore::markUndeliverable(const QString &contactCode, const QString &reply, const QDate &date)
{
    const DataResult result = database.runWrite(
        u"UPDATE ADRESS SET Undeliverable = 1, UndeliverableReply = ?, UndeliverableDay = ? WHERE Tcode = ?"_s,
        {textOrNull(reply), dayValue(date), contactCode}, u"不達の記録"_s);
    database.setLastError(result.ok ? QString() : result.message);
    return result.ok && result.rows > 0;
}

QString AddressBookStore::markUndeliverableWhileMailStatement()
{
    // The caller runs this statement itself. COALESCE makes a NULL mail match an empty one, so the
    // mark lands only while the stored address is still the given one.
    return u"UPDATE ADRESS SET Undeliverable = 1, UndeliverableReply = ?, UndeliverableDay = ? "
           "WHERE Tcode = ? AND COALESCE(Mail, '') = ?"_s;
}

QVariantList AddressBookStore::markUndeliverableWhileMailValues(const QString &contactCode, const QString &mail,
                                                                const QString &reply, const QDate &date)
{
    // The values are in placeholder order; the mail is bound as empty text, not NULL, to match the
    // COALESCE side.
    return {textOrNull(reply), dayValue(date), contactCode, textOrEmpty(mail)};
}

bool AddressBookStore::clearUndeliverable(const QString &contactCode)
{
    const DataResult result = database.runWrite(
        u"UPDATE ADRESS SET Undeliverable = 0, UndeliverableReply = NULL, UndeliverableDay = NULL WHERE Tcode = ?"_s,
        {contactCode}, u"不達の解除"_s);
    database.setLastError(result.ok ? QString() : result.message);
    return result.ok && result.rows > 0;
}

DataResult AddressBookStore::setOptOut(const QString &contactCode, bool optOut, const QDate &date)
{
    // Clearing the opt-out also clears its day, whatever date is passed in.
    return database.runWrite(u"UPDATE ADRESS SET OptOut = ?, OptOutDay = ? WHERE Tcode = ?"_s,
                             {optOut ? 1 : 0, optOut ? dayValue(date) : dayValue(QDate()), contactCode},
                             u"配信停止の設定"_s);
}

// The used codes are counted per block of a thousand (kept by triggers), so only the start's block and
// the first block with room are walked on the code index.
QString AddressBookStore::nextFreeContactCode(int start)
{
    // A start below 1 is raised to 1, and a start past 999999 gives an empty code, since no
    // six-digit code is left.
    start = std::max(start, 1);
    if (start > 999999)
        return {};
    return nextFreeCodeByBlocks(start);
}

QString AddressBookStore::firstContactCode()
{
    return database.singleCode(u"SELECT Tcode FROM ADRESS ORDER BY Tcode LIMIT 1"_s, {});
}

QString AddressBookStore::lastContactCode()
{
    return database.singleCode(u"SELECT Tcode FROM ADRESS ORDER BY Tcode DESC LIMIT 1"_s, {});
}

// Codes are compared as text; for six-digit codes that gives the same order as numbers.
QString AddressBookStore::nextContactCode(const QString &code)
{
    return database.singleCode(u"SELECT Tcode FROM ADRESS WHERE Tcode > ? ORDER BY Tcode LIMIT 1"_s, {code});
}

QString AddressBookStore::previousContactCode(const QString &code)
{
    return database.singleCode(u"SELECT Tcode FROM ADRESS WHERE Tcode < ? ORDER BY Tcode DESC LIMIT 1"_s, {code});
}

std::vector<ContactBrief> AddressBookStore::contactLines()
{
    return allContactsBrief();
}

std::vector<ContactRecord> AddressBookStore::allContacts()
{
    return contacts(u"SELECT "_s + contactColumns + u" FROM ADRESS ORDER BY Tcode"_s, {});
}

std::vector<ContactBrief> AddressBookStore::allContactsBrief()
{
    return briefs(u"SELECT "_s + briefColumns + u" FROM ADRESS ORDER BY Tcode"_s, {});
}

std::vector<ContactBrief> AddressBookStore::contactsInGroup(const QString &group)
{
    return briefs(u"SELECT "_s + briefColumns + u" FROM ADRESS WHERE \"Group\" = ? ORDER BY Tcode"_s, {group});
}

std::vector<ContactBrief> AddressBookStore::contactsWithoutGroup()
{
    return briefs(u"SELECT "_s + briefColumns + u" FROM ADRESS WHERE \"Group\" IS NULL ORDER BY Tcode"_s, {});
}

std::vector<ContactBrief> AddressBookStore::contactsInTeam(int team)
{
    if (!validTeam(team)) {
        database.setLastError(u"チーム番号 %1 は範囲外です"_s.arg(team));
        return {};
    }
    return briefs(u"SELECT "_s + briefColumns + u" FROM ADRESS WHERE "_s + teamColumn(team) + u" = 1 ORDER BY Tcode"_s,
                  {});
}

std::vector<ContactBrief> AddressBookStore::searchContacts(const QString &text)
{
    // A piece of three characters or more is looked up in the trigram index; the LIKE then checks each
    // candidate, so the rows are exactly those of the scan (the index folds more than LIKE does).
    if (database.onServer()) {
        // The pg_trgm index on the name's text serves ILIKE, which under the C collation folds ASCII letters
        // only: the same rows as SQLite's LIKE.
        return briefs(u"SELECT "_s + briefColumns + u" FROM ADRESS WHERE "_s + nameText(QString()) +
                          u" ILIKE ? ESCAPE '\\' ORDER BY Tcode"_s,
                      {containsPattern(text)});
    }
    // toUcs4 counts code points, so a character outside the BMP counts once. The double quotes are
    // doubled and the whole text is wrapped as one phrase for MATCH. CROSS JOIN keeps the index
    // table as the outer loop in SQLite.
    if (text.toUcs4().size() >= 3) {
        QString phrase = text;
        phrase.replace(u'"', u"\"\""_s);
        return briefs(u"SELECT "_s + briefColumnsOf(u"a."_s) +
                          u" FROM ADRESS_NAME CROSS JOIN ADRESS a "
                          "ON a.rowid = ADRESS_NAME.rowid WHERE ADRESS_NAME MATCH ? AND "_s +
                          nameText(u"a."_s) + u" LIKE ? ESCAPE '\\' ORDER BY a.Tcode"_s,
                      {QString(u'"' + phrase + u'"'), containsPattern(text)});
    }
    // Texts shorter than three characters cannot use trigrams and are scanned with LIKE.
    return briefs(u"SELECT "_s + briefColumns + u" FROM ADRESS WHERE "_s + nameText(QString()) +
                      u" LIKE ? ESCAPE '\\' ORDER BY Tcode"_s,
                  {containsPattern(text)});
}

DataResult AddressBookStore::clearGroupForAll()
{
    // There is no WHERE clause: every contact leaves its group.
    return database.runWrite(u"UPDATE ADRESS SET \"Group\" = NULL"_s, {}, u"グループの解除"_s);
}

DataResult AddressBookStore::clearTeamForAll(int team)
{
    if (!validTeam(team))
        return DataResult::failure(u"チーム番号 %1 は範囲外です！"_s.arg(team));
    return database.runWrite(u"UPDATE ADRESS SET "_s + teamColumn(team) + u" = 0"_s, {}, u"チームの解除"_s);
}

DataResult AddressBookStore::clearTeams1to10()
{
    return database.runWrite(
        u"UPDATE ADRESS SET ST01=0,ST02=0,ST03=0,ST04=0,ST05=0,ST06=0,ST07=0,ST08=0,ST09=0,ST10=0"_s, {},
        u"チームの解除"_s);
}

DataResult AddressBookStore::clearTeams11to20()
{
    return database.runWrite(
        u"UPDATE ADRESS SET ST11=0,ST12=0,ST13=0,ST14=0,ST15=0,ST16=0,ST17=0,ST18=0,ST19=0,ST20=0"_s, {},
        u"チームの解除"_s);
}

DataResult AddressBookStore::setContactGroup(const QString &code, const QString &group)
{
    return database.runWrite(u"UPDATE ADRESS SET \"Group\" = ? WHERE Tcode = ?"_s, {textOrNull(group), code},
                             u"グループの設定"_s);
}

DataResult AddressBookStore::setContactTeam(const QString &code, int team, bool member)
{
    if (!validTeam(team))
        return DataResult::failure(u"チーム番号 %1 は範囲外です！"_s.arg(team));
    return database.runWrite(u"UPDATE ADRESS SET "_s + teamColumn(team) + u" = ? WHERE Tcode = ?"_s,
                             {member ? 1 : 0, code}, u"チームの設定"_s);
}

int AddressBookStore::countContacts()
{
    const QString count = database.singleCode(u"SELECT count(*) FROM ADRESS"_s, {});
    // -1 means the count failed; an error left by singleCode is what tells this apart from a count
    // of 0.
    return database.lastError().isEmpty() ? count.toInt() : -1;
}

int AddressBookStore::countInGroupsOrTeams()
{
    // Builds " OR ST01 = 1 … OR ST20 = 1", so a contact is counted when it has a group or belongs
    // to any team.
    QString anyTeam;
    for (int team = 1; team <= TeamCount; ++team)
        anyTeam += u" OR "_s + teamColumn(team) + u" = 1"_s;
    const QString count =
        database.singleCode(u"SELECT count(*) FROM ADRESS WHERE \"Group\" IS NOT NULL"_s + anyTeam, {});
    return database.lastError().isEmpty() ? count.toInt() : -1;
}

DataResult AddressBookStore::deleteAllContacts()
{
    return deleteAllContactsAnd({}, u"連絡先の全削除"_s);
}

DataResult AddressBookStore::importContacts(const std::function<bool(ContactRecord &)> &next, bool deleteFirst,
                                            bool withCom2, bool withOptOut)
{
    ImportWrite how;
    how.deleteFirst = deleteFirst;
    how.withCom2 = withCom2;
    how.withOptOut = withOptOut;
    return importContacts(next, how);
}

namespace {

// What an old contact was a member of: the group and the teams as bits (team n is bit n - 1).
struct Membership
{
    QString group;
    quint32 teams = 0;
    // -
    bool ambiguous = false; // an address two old contacts shared says nothing about which one a row is

    // An ambiguous membership reports nothing, even if it holds a group or teams.
    bool any() const { return !ambiguous && (!group.isEmpty() || teams != 0); }
};

QString mailKey(const QString &mail)
{
    return mail.trimmed().toCaseFolded();
}

} // namespace

DataResult AddressBookStore::importContacts(const std::function<bool(ContactRecord &)> &next, const ImportWrite &how,
                                            int *kept)
{
    const bool deleteFirst = how.deleteFirst;
    const bool withCom2 = how.withCom2;
    const bool withOptOut = how.withOptOut;
    const QString what = u"連絡先の読込み"_s;
    // kept is zeroed first, so it reads 0 on every early failure.
    if (kept)
        *kept = 0;
    if (!database.ensureConnection())
        return DataResult::failure(database.notOpenMessage(what));
    QSqlQuery query(database.connection());
    // From here on every failure goes through rollback, so a failed import leaves the book as it
    // was.
    if (!query.exec(database.beginWrite()))
        return DataResult::failure(DataFailure::message(what, query.lastError()));
    // ROLLBACK runs on a fresh query, so query's last error stays readable.
    const auto rollback = [&](const QString &detail) {
        QSqlQuery(database.connection()).exec(u"ROLLBACK"_s);
        return DataResult::failure(DataFailure::message(what, detail));
    };
    // Keeping the code counts and the name index row by row costs more than the rows themselves; once
    // an import is large beside the book, the triggers are set aside in the same transaction and both
    // are rebuilt whole at the end.
    int existing = 0;
    // The current size is needed only on SQLite when the rows are added to the book; a deleteFirst
    // import empties the book and goes bulk from the start.
    if (!database.onServer() && !deleteFirst) {
        if (!query.exec(u"SELECT count(*) FROM ADRESS"_s) || !query.next())
            return rollback(engineText(query.lastError()));
        existing = query.value(0).toInt();
        query.finish();
    }
    bool bulk = false;
    QString bulkError;
    // Drops the four row triggers inside the open transaction; the first failure is kept in
    // bulkError and goBulk returns false.
    const auto goBulk = [&] {
        QSqlQuery dropping(database.connection());
        for (const QString &trigger : {u"ADRESS_ai"_s, u"ADRESS_ad"_s, u"ADRESS_au_code"_s, u"ADRESS_au_name"_s}) {
            if (!dropping.exec(u"DROP TRIGGER IF EXISTS "_s + trigger)) {
                bulkError = engineText(dropping.lastError());
                return false;
            }
        }
        bulk = true;
        return true;
    };
    if (!database.onServer() && deleteFirst && !goBulk())
        return rollback(bulkError);
    // The memberships the old contacts had, read before they go.
    const bool keepGroup = deleteFirst && how.keep != ImportWrite::Keep::Nothing && !how.withGroup;
    const bool keepTeams = deleteFirst && how.keep != ImportWrite::Keep::Nothing && !how.withTeams;
    QHash<QString, Membership> oldByCode;
    QHash<QString, Membership> oldByMail;
    bool anyMember = false;
    if (keepGroup || keepTeams) {
        // A book without memberships has nothing to keep: its rows are not read.
        QString anyTeam;
        for (int team = 1; team <= TeamCount; ++team)
            anyTeam += u" OR "_s + teamColumn(team) + u" = 1"_s;
        // LIMIT 1 makes this an existence test that stops at the first member.
        if (!query.exec(u"SELECT 1 FROM ADRESS WHERE \"Group\" IS NOT NULL"_s + anyTeam + u" LIMIT 1"_s))
            return rollback(engineText(query.lastError()));
        anyMember = query.next();
        query.finish();
    }
    if (anyMember) {
        QString teams;
        for (int team = 1; team <= TeamCount; ++team)
            teams += u","_s + teamColumn(team);
        // Every old contact, also those in nothing: a row of the same code takes that one's (no)
        // memberships and never another's found by its address.
        // Read straight through: a book of any size is never held whole by the query.
        QSqlQuery scan(database.connection());
        scan.setForwardOnly(true);
        if (!scan.exec(u"SELECT Tcode,Mail,\"Group\""_s + teams + u" FROM ADRESS ORDER BY Tcode"_s))
            return rollback(engineText(scan.lastError()));
        while (scan.next()) {
            Membership membership;
            if (keepGroup)
                membership.group = scan.value(2).toString();
            for (int team = 0; team < TeamCount; ++team) {
                if (keepTeams && scan.value(3 + team).toInt() != 0)
                    membership.teams |= 1u << team;
            }
            // The by-code map is filled only for ByCodeThenMail; the by-mail map is filled for
            // both ways of keeping.
            if (how.keep == ImportWrite::Keep::ByCodeThenMail)
                oldByCode.insert(scan.value(0).toString(), membership);
            const QString mail = mailKey(scan.value(1).toString());
            if (mail.isEmpty())
                continue;
            // A second old contact with the same address marks the entry ambiguous; the first
            // one's membership stays stored but any() turns false.
            if (const auto same = oldByMail.find(mail); same != oldByMail.end())
                same->ambiguous = true;
            else
                oldByMail.insert(mail, membership);
        }
        // An error that ended the scan early shows only here, after the loop.
        if (scan.lastError().isValid())
            return rollback(engineText(scan.lastError()));
        scan.finish();
    }
    const bool writeGroup = how.withGroup || keepGroup;
    const bool writeTeams = how.withTeams || keepTeams;
    // The old rows are deleted only after their memberships have been read.
    if (deleteFirst && !query.exec(u"DELETE FROM ADRESS"_s))
        return rollback(engineText(query.lastError()));
    QString teamNames;
    QString teamMarks;
    QString teamUpdates;
    // For each team, teamUpdates gets ",STnn=excluded.STnn", so a re-read row takes the written
    // team flags.
    if (writeTeams) {
        for (int team = 1; team <= TeamCount; ++team) {
            teamNames += u","_s + teamColumn(team);
            teamMarks += u",?"_s;
            teamUpdates += u","_s + teamColumn(team) + u"=excluded."_s + teamColumn(team);
        }
    }
    // A new address clears the 不達 mark; an opt-out read again keeps the day it was first set.
    if (!query.prepare(u"INSERT INTO ADRESS (Tcode,Com1,Com2,UBI,ADR,TEL,FAX,Yomi,TAN1,TAN2,KTEL,Mail"_s +
                       (withOptOut ? u",OptOut,OptOutDay"_s : QString()) +
                       (writeGroup ? u",\"Group\""_s : QString()) + teamNames +
                       u") VALUES (?,?,?,?,?,?,?,?,?,?,?,?"_s + (withOptOut ? u",?,?"_s : QString()) +
                       (writeGroup ? u",?"_s : QString()) + teamMarks +
                       u") ON CONFLICT (Tcode) DO UPDATE SET "
                       "Com1=excluded.Com1,UBI=excluded.UBI,ADR=excluded.ADR,TEL=excluded.TEL,FAX=excluded.FAX,"
                       "Yomi=excluded.Yomi,TAN1=excluded.TAN1,TAN2=excluded.TAN2,KTEL=excluded.KTEL,"
                       "Mail=excluded.Mail,"
                       "Undeliverable=CASE WHEN ADRESS.Mail=excluded.Mail THEN ADRESS.Undeliverable ELSE 0 END,"
                       "UndeliverableReply=CASE WHEN ADRESS.Mail=excluded.Mail THEN ADRESS.UndeliverableReply END,"
                       "UndeliverableDay=CASE WHEN ADRESS.Mail=excluded.Mail THEN ADRESS.UndeliverableDay END"_s +
                       (withCom2 ? u",Com2=excluded.Com2"_s : QString()) +
                       (withOptOut ? u",OptOut=excluded.OptOut,OptOutDay=CASE WHEN excluded.OptOut=0 THEN NULL "
                                     "WHEN ADRESS.OptOut=1 AND ADRESS.OptOutDay IS NOT NULL THEN ADRESS.OptOutDay "
                                     "ELSE excluded.OptOutDay END"_s
                                   : QString()) +
                       (writeGroup ? u",\"Group\"=excluded.\"Group\""_s : QString()) + teamUpdates))
        return rollback(engineText(query.lastError()));
    // The date is read once, so every row of one import that lacks an opt-out day gets the same
    // day.
    const QDate today = QDate::currentDate();
    int written = 0;
    ContactRecord c;
    while (next(c)) {
        // The order follows the INSERT column list, which puts UBI before Yomi, unlike
        // contactColumns.
        QVariantList values{c.tcode,
                            textOrEmpty(c.com1),
                            textOrEmpty(c.com2),
                            textOrEmpty(c.ubi),
                            textOrEmpty(c.adr),
                            textOrEmpty(c.tel),
                            textOrEmpty(c.fax),
                            textOrEmpty(c.yomi),
                            textOrEmpty(c.tan1),
                            textOrEmpty(c.tan2),
                            textOrEmpty(c.ktel),
                            textOrEmpty(c.mail)};
        if (withOptOut)
            values << (c.optOut ? 1 : 0)
                   << dayValue(c.optOut ? (c.optOutDate.isValid() ? c.optOutDate : today) : QDate());
        if (keepGroup || keepTeams) {
            const Membership *old = nullptr;
            // The code is looked up first, and the mail only when the row has a non-blank address.
            // A code hit with no membership still stops the mail lookup, because any() is false
            // and nothing is kept.
            if (const auto byCode = oldByCode.constFind(c.tcode); byCode != oldByCode.cend())
                old = &*byCode;
            else if (const auto byMail = oldByMail.constFind(mailKey(c.mail));
                     !c.mail.trimmed().isEmpty() && byMail != oldByMail.cend())
                old = &*byMail;
            if (old && old->any()) {
                if (keepGroup)
                    c.group = old->group;
                for (int team = 0; team < TeamCount; ++team) {
                    // Bit team - 1 holds team team's flag; for example teams = 0b101 sets teams 1
                    // and 3.
                    if (keepTeams)
                        c.teams[team] = (old->teams >> team) & 1u;
                }
                if (kept)
                    ++*kept;
            }
        }
        if (writeGroup)
            values << textOrNull(c.group);
        if (writeTeams) {
            for (const bool member : c.teams)
                values << (member ? 1 : 0);
        }
        // The values bind by position, so their order must match the prepared column list exactly.
        for (int i = 0; i < values.size(); ++i)
            query.bindValue(i, values.at(i));
        if (!query.exec())
            return rollback(u"コード %1：%2"_s.arg(c.tcode, engineText(query.lastError())));
        ++written;
        // A large import goes bulk once at least 1000 rows are written and at least a quarter of
        // the starting book. A book of 8000 switches at 2000 rows; a book of 2000 switches at 1000
        // rows.
        if (!database.onServer() && !bulk && written >= 1000 && written >= existing / 4 && !goBulk())
            return rollback(bulkError);
    }
    query.finish();
    // After bulk the counts and the name index are rebuilt whole and the triggers recreated, all
    // before the COMMIT.
    if (bulk) {
        // The same statements that first built the counts and the index, triggers included.
        for (const QString &sql : Database::largeBookSchema()) {
            if (!query.exec(sql))
                return rollback(engineText(query.lastError()));
        }
    }
    // A failed COMMIT is also rolled back and reported.
    if (!query.exec(u"COMMIT"_s))
        return rollback(engineText(query.lastError()));
    return DataResult::success(written);
}

bool AddressBookStore::forEachContact(bool groupOrder, const std::function<void(const ContactRecord &)> &visit)
{
    // SQLite sorts NULL first in ascending order, but PostgreSQL does not, so the server spelling
    // adds NULLS FIRST to put contacts without a group first on both engines.
    return database.forEachRow(u"SELECT "_s + contactColumns +
                                   (groupOrder
                                        ? database.spelled(u" FROM ADRESS ORDER BY \"Group\", Tcode"_s,
                                                           u" FROM ADRESS ORDER BY \"Group\" NULLS FIRST, Tcode"_s)
                                        : u" FROM ADRESS ORDER BY Tcode"_s),
                               {}, [&](const ResultRow &row) { visit(readContact(row)); });
}

std::vector<ContactBrief> AddressBookStore::briefs(const QString &sql, const QVariantList &values)
{
    return database.rows<ContactBrief>(sql, values, [](const ResultRow &q) {
        // The brief reads seven columns in order; the last two are integers read as flags.
        return ContactBrief{q.text(0), q.text(1),         q.text(2),        q.text(3),
                            q.text(4), q.integer(5) != 0, q.integer(6) != 0};
    });
}

std::vector<ContactRecord> AddressBookStore::contacts(const QString &sql, const QVariantList &values)
{
    return database.rows<ContactRecord>(sql, values, readContact);
}

// The lowest free code in [low, high] (one block) from the code index, or 0 when the range is full.
int AddressBookStore::firstGapInRange(int low, int high)
{
    // Placeholder columns fill out the seven columns briefs reads; the range is compared as
    // six-digit text.
    const std::vector<ContactBrief> used = briefs(
        u"SELECT Tcode, NULL, NULL, NULL, NULL, 0, 0 FROM ADRESS WHERE Tcode >= ? AND Tcode <= ? ORDER BY Tcode"_s,
        {sixDigits(low), sixDigits(high)});
    // expected is the lowest code not yet seen. For low 1000 with used codes 1000, 1001 and 1003,
    // the walk reaches 1003 while expecting 1002 and returns 1002.
    int expected = low;
    for (const ContactBrief &row : used) {
        if (!isSixDigitCode(row.tcode))
            continue; // "00012x" sorts among the codes but takes no number
        const int code = row.tcode.toInt();
        if (code > expected)
            return expected;
        if (code == expected)
            ++expected;
    }
    // When every code up to high is used, expected passes high and 0 is returned.
    return expected <= high ? expected : 0;
}

// The start's own block is walked from start; after it the block counts name the first block that has
// room, and only that block is walked. At most a few thousand index entries for any book.
QString AddressBookStore::nextFreeCodeByBlocks(int start)
{
    // lastError is cleared first, so a later non-empty error can only come from this search.
    database.setLastError({});
    const int startBlock = start / 1000;
    // For example start 1500 walks block 1 from 1500 up to 1999.
    const int inStart = firstGapInRange(start, std::min(999999, startBlock * 1000 + 999));
    // A free code found, or a read error, ends the search here.
    if (inStart > 0 || !database.lastError().isEmpty())
        return inStart > 0 ? sixDigits(inStart) : QString();

    // Block 0 holds only 000001–000999, so it is full at 999 used codes; every later block is full
    // at 1000.
    const std::vector<ContactBrief> full =
        briefs(u"SELECT block, NULL, NULL, NULL, NULL, 0, 0 FROM ADRESS_CODEBLOCK WHERE block > ? AND used >= "
               "CASE block WHEN 0 THEN 999 ELSE 1000 END ORDER BY block"_s,
               {startBlock});
    if (!database.lastError().isEmpty())
        return {};
    // full is sorted by block, so the walk moves through the blocks and that list together,
    // skipping each full block without reading it.
    int block = startBlock + 1;
    size_t next = 0;
    // Block 999 ends at 999999, the last six-digit code.
    while (block <= 999) {
        if (next < full.size() && full[next].tcode.toInt() == block) {
            ++block;
            ++next;
            continue;
        }
        const int gap = firstGapInRange(block * 1000, block * 1000 + 999);
        if (gap > 0)
            return sixDigits(gap);
        if (!database.lastError().isEmpty())
            return {};
        ++block; // a count that disagrees with the index: walk on rather than give a used code
    }
    return {};
}

std::vector<ContactBrief> AddressBookStore::contactLinesAfter(const QString &code, int limit)
{
    // A null code starts from the first contact; a negative limit is clamped to 0.
    if (code.isNull())
        return briefs(u"SELECT "_s + briefColumns + u" FROM ADRESS ORDER BY Tcode LIMIT ?"_s, {std::max(0, limit)});
    return briefs(u"SELECT "_s + briefColumns + u" FROM ADRESS WHERE Tcode > ? ORDER BY Tcode LIMIT ?"_s,
                  {code, std::max(0, limit)});
}

std::vector<ContactBrief> AddressBookStore::contactsInGroupAfter(const QString &group, const QString &code, int limit)
{
    // A null code is bound as "", which sorts before every code, so the page starts at the group's
    // first contact.
    return briefs(u"SELECT "_s + briefColumns +
                      u" FROM ADRESS WHERE \"Group\" = ? AND Tcode > ? "
                      "ORDER BY Tcode LIMIT ?"_s,
                  {group, code.isNull() ? u""_s : code, std::max(0, limit)});
}

std::vector<ContactBrief> AddressBookStore::contactsInTeamAfter(int team, const QString &code, int limit)
{
    if (team < 1 || team > TeamCount) {
        database.setLastError(u"チーム番号 %1 は範囲外です"_s.arg(team));
        return {};
    }
    // The column name comes from the team number, never from outside text.
    const QString column = u"ST"_s + QString::number(team).rightJustified(2, u'0');
    return briefs(u"SELECT "_s + briefColumns + u" FROM ADRESS WHERE "_s + column +
                      u" = 1 AND Tcode > ? ORDER BY Tcode LIMIT ?"_s,
                  {code.isNull() ? u""_s : code, std::max(0, limit)});
}

// Emptying the book row by row through the delete trigger takes seconds at a million contacts; the
// trigger is set aside inside the same transaction and the counts and the index are emptied whole.
// rows: the contacts deleted.
DataResult AddressBookStore::deleteAllContactsAnd(const QStringList &more, const QString &what)
{
    // The trigger's create statement is taken before it is dropped, so it can be recreated inside
    // the same transaction.
    if (!database.ensureConnection())
        return DataResult::failure(database.notOpenMessage(what));
    const QString deleteTrigger = Database::contactDeleteTrigger();
    QSqlQuery query(database.connection());
    if (!query.exec(database.beginWrite()))
        return DataResult::failure(DataFailure::message(what, query.lastError()));
    const auto rollback = [&] {
        const QSqlError detail = query.lastError();
        query.exec(u"ROLLBACK"_s);
        return DataResult::failure(DataFailure::message(what, detail));
    };
    int deleted = 0;
    QStringList rest;
    // The rows are counted before TRUNCATE so the result can report how many contacts were
    // deleted.
    if (database.onServer()) {
        // TRUNCATE passes by the row trigger of the counts; the server's name index needs nothing.
        if (!query.exec(u"SELECT count(*) FROM ADRESS"_s) || !query.next())
            return rollback();
        deleted = query.value(0).toInt();
        rest = QStringList{u"TRUNCATE ADRESS"_s, u"DELETE FROM ADRESS_CODEBLOCK"_s};
    } else {
        // The delete trigger is dropped first, so the DELETE does not keep the counts row by row.
        if (!query.exec(u"DROP TRIGGER IF EXISTS ADRESS_ad"_s) || !query.exec(u"DELETE FROM ADRESS"_s))
            return rollback();
        deleted = query.numRowsAffected();
        // After the delete, the counts are emptied, the name index gets the whole-table
        // 'delete-all' command, and the trigger is created again, all in the same transaction.
        rest = QStringList{u"DELETE FROM ADRESS_CODEBLOCK"_s,
                           u"INSERT INTO ADRESS_NAME (ADRESS_NAME) VALUES ('delete-all')"_s, deleteTrigger};
    }
    // The caller's extra statements run in the same transaction, so they commit or roll back
    // together with the delete.
    rest += more;
    for (const QString &sql : rest) {
        if (!query.exec(sql))
            return rollback();
    }
    if (!query.exec(u"COMMIT"_s))
        return rollback();
    return DataResult::success(deleted);
}

std::vector<ContactBrief> AddressBookStore::searchContacts(const QString &text, const std::atomic<bool> &stop)
{
    sqlite3 *handle = nullptr;
    // The stop hook belongs to the connection: a lost one is opened again before it is set.
    if (database.ensureConnection() && database.connection().driver()) {
        const QVariant value = database.connection().driver()->handle();
        // Only the SQLite driver's handle has this type name, so no other driver's handle is cast.
        if (value.isValid() && qstrcmp(value.typeName(), "sqlite3*") == 0)
            handle = *static_cast<sqlite3 *const *>(value.constData());
    }
    if (!handle) {
        // The server's search is one indexed statement; a stop that came meanwhile drops its answer.
        std::vector<ContactBrief> found = stop.load() ? std::vector<ContactBrief>() : searchContacts(text);
        if (stop.load()) {
            database.setLastError(u"検索を中止しました"_s);
            found.clear();
        }
        return found;
    }
    // The engine asks every thousand steps whether to go on; a non-zero answer ends the statement.
    sqlite3_progress_handler(
        handle, 1000, [](void *flag) -> int { return static_cast<const std::atomic<bool> *>(flag)->load() ? 1 : 0; },
        const_cast<std::atomic<bool> *>(&stop));
    std::vector<ContactBrief> found = stop.load() ? std::vector<ContactBrief>() : searchContacts(text);
    sqlite3_progress_handler(handle, 0, nullptr, nullptr);
    // A stop set at any time during the search clears the rows and leaves a stop message in
    // lastError.
    if (stop.load()) {
        database.setLastError(u"検索を中止しました"_s);
        found.clear();
    }
    return found;
}

bool AddressBookStore::hasNameIndex()
{
    // On the server the index is looked up by name in the current schema; on SQLite the table is
    // looked up in sqlite_schema.
    if (database.onServer())
        return !database
                    .singleCode(u"SELECT indexname FROM pg_catalog.pg_indexes WHERE schemaname = current_schema() "
                                "AND indexname = 'adress_name'"_s,
                                {})
                    .isEmpty();
    return !database.singleCode(u"SELECT name FROM sqlite_schema WHERE name = 'ADRESS_NAME'"_s, {}).isEmpty();
}

std::optional<std::vector<ContactBrief>> AddressBookStore::listingMarks(const ContactListing &listing)
{
    // nullopt means either an invalid listing or a failed read; only Tcode, Mail, OptOut and
    // Undeliverable are filled in each row.
    database.setLastError({});
    QVariantList values;
    const QString condition = listingCondition(listing, values);
    if (condition.isEmpty())
        return std::nullopt;
    std::vector<ContactBrief> rows;
    if (!database.forEachRow(u"SELECT Tcode, Mail, OptOut, Undeliverable FROM ADRESS WHERE "_s + condition, values,
                             [&](const ResultRow &q) {
                                 ContactBrief row;
                                 row.tcode = q.text(0);
                                 row.mail = q.text(1);
                                 row.optOut = q.integer(2) != 0;
                                 row.undeliverable = q.integer(3) != 0;
                                 rows.push_back(std::move(row));
                             }))
        return std::nullopt;
    return rows;
}

std::optional<std::vector<ContactRecord>> AddressBookStore::listingContacts(const ContactListing &listing)
{
    database.setLastError({});
    QVariantList values;
    const QString condition = listingCondition(listing, values);
    if (condition.isEmpty())
        return std::nullopt;
    std::vector<ContactRecord> rows =
        contacts(u"SELECT "_s + contactColumns + u" FROM ADRESS WHERE "_s + condition + u" ORDER BY Tcode"_s, values);
    // An error left by contacts turns the partial result into nullopt.
    if (!database.lastError().isEmpty())
        return std::nullopt;
    return rows;
}

bool AddressBookStore::groupSetAfter(const ContactListing &listing, const QString &code)
{
    QVariantList values;
    const QString condition = listingCondition(listing, values);
    if (condition.isEmpty())
        return false;
    // The code is bound after the condition's own value, matching the placeholder order.
    values << (code.isNull() ? u""_s : code);
    // True when any contact of the listing after code has a group that is neither NULL nor empty.
    return !database
                .singleCode(u"SELECT Tcode FROM ADRESS WHERE "_s + condition +
                                u" AND Tcode > ? AND \"Group\" IS NOT NULL AND \"Group\" <> '' LIMIT 1"_s,
                            values)
                .isEmpty();
}

DataResult AddressBookStore::clearGroupAfter(const QString &group, const QString &code)
{
    // Only contacts after code lose the group; a null code is bound as "", so every member loses
    // it.
    return database.runWrite(u"UPDATE ADRESS SET \"Group\" = NULL WHERE \"Group\" = ? AND Tcode > ?"_s,
                             {group, code.isNull() ? u""_s : code}, u"グループの削除"_s);
}

DataResult AddressBookStore::setTeamAfter(int team, int fromTeam, const QString &code)
{
    // fromTeam 0 is allowed and sets the team to 0. The message names fromTeam when that is the
    // one too large, and team otherwise.
    if (team < 1 || team > TeamCount || fromTeam < 0 || fromTeam > TeamCount)
        return DataResult::failure(u"チーム番号 %1 は範囲外です！"_s.arg(fromTeam > TeamCount ? fromTeam : team));
    // Column names come from team numbers, never from outside text.
    const QString value = fromTeam == 0 ? u"0"_s : u"CASE WHEN "_s + teamColumn(fromTeam) + u" = 1 THEN 1 ELSE 0 END"_s;
    return database.runWrite(u"UPDATE ADRESS SET "_s + teamColumn(team) + u" = "_s + value + u" WHERE Tcode > ?"_s,
                             {code.isNull() ? u""_s : code}, u"チームの設定"_s);
}

DataResult AddressBookStore::insertNewContact(ContactRecord &contact)
{
    if (contact.tcode.isEmpty())
        return DataResult::failure(u"コードのない連絡先は保存できません！"_s);
    // code starts at the requested code; each retry takes nextFreeContactCode of the code after,
    // and on success the contact gets the code actually used.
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

QString AddressBookStore::listingCodes(const ContactListing &listing, QVariantList &values)
{
    const QString condition = listingCondition(listing, values);
    // An invalid listing gives an empty statement, with nothing added to values.
    return condition.isEmpty() ? QString() : u"SELECT Tcode FROM ADRESS WHERE "_s + condition;
}

QString AddressBookStore::isUndeliverable(const QString &codeColumn)
{
    // codeColumn is pasted into the SQL as text, so it must be a column name written in code.
    return u"EXISTS (SELECT 1 FROM ADRESS WHERE ADRESS.Tcode = "_s + codeColumn + u" AND ADRESS.Undeliverable = 1)"_s;
}

namespace {

// One statement run once per code in one transaction; rows: the contacts it changed.
DataResult updateEach(Database &database, const QString &sql, const QVariantList &before, const QStringList &codes,
                      const QString &what)
{
    // The values in before bind first and the code last, and the same statement is reused for
    // every code in one transaction.
    if (!database.ensureConnection())
        return DataResult::failure(database.notOpenMessage(what));
    QSqlQuery query(database.connection());
    if (!query.exec(database.beginWrite()))
        return DataResult::failure(DataFailure::message(what, query.lastError()));
    const auto rollback = [&](const QString &detail) {
        QSqlQuery(database.connection()).exec(u"ROLLBACK"_s);
        return DataResult::failure(DataFailure::message(what, detail));
    };
    if (!query.prepare(sql))
        return rollback(engineText(query.lastError()));
    int changed = 0;
    for (const QString &code : codes) {
        int i = 0;
        for (const QVariant &value : before)
            query.bindValue(i++, value);
        query.bindValue(i, code);
        if (!query.exec())
            return rollback(u"コード %1：%2"_s.arg(code, engineText(query.lastError())));
        // A negative affected-row count is counted as 0.
        changed += std::max(0, query.numRowsAffected());
    }
    query.finish();
    if (!query.exec(u"COMMIT"_s))
        return rollback(engineText(query.lastError()));
    return DataResult::success(changed);
}

} // namespace

DataResult AddressBookStore::addToGroup(const QStringList &codes, const QString &group)
{
    // A contact already in the group is not counted as changed.
    return updateEach(database,
                      u"UPDATE ADRESS SET \"Group\" = ? WHERE (\"Group\" IS NULL OR \"Group\" <> ?) AND Tcode = ?"_s,
                      {group, group}, codes, u"グループへの追加"_s);
}

DataResult AddressBookStore::removeFromGroup(const QStringList &codes, const QString &group)
{
    // Only contacts that are in this group are changed; the rest count as unchanged.
    return updateEach(database, u"UPDATE ADRESS SET \"Group\" = NULL WHERE \"Group\" = ? AND Tcode = ?"_s, {group},
                      codes, u"グループから外す"_s);
}

DataResult AddressBookStore::setTeamOf(const QStringList &codes, int team, bool member)
{
    if (!validTeam(team))
        return DataResult::failure(u"チーム番号 %1 は範囲外です！"_s.arg(team));
    // COALESCE reads a NULL team as 0, and contacts that already have the wanted value are neither
    // written nor counted.
    return updateEach(database,
                      u"UPDATE ADRESS SET "_s + teamColumn(team) + u" = ? WHERE COALESCE("_s + teamColumn(team) +
                          u", 0) <> ? AND Tcode = ?"_s,
                      {member ? 1 : 0, member ? 1 : 0}, codes, u"チームの設定"_s);
}
