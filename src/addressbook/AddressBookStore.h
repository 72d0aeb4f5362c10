#pragma once

#include "Database.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <optional>
#include <vector>

// Which contacts a list in code order shows: all, a group, those in no group ("00"), a team.
struct ContactListing
{
    enum class Kind
    {
        All,
        Group,
        NoGroup,
        Team,
    };
    Kind kind = Kind::All;
    QString group; // Kind::Group
    int team = 0;  // Kind::Team, 1..20
};

// The address book's statements (ADRESS) on either engine: contacts, their group and teams, the 配信停止
// and 不達 marks, the next free code (counted per block of a thousand codes), the list read page by page,
// the name search and the import. A small object over the open Database; make one where it is needed.
class AddressBookStore
{
public:
    static constexpr int TeamCount = 20;

    explicit AddressBookStore(Database &database) : database(database) {}

    // Engine text of the last failed read (reads return empty results on failure).
    QString lastError() const { return database.lastError(); }

    // --- one contact
    std::optional<ContactRecord> contactByCode(const QString &code);
    bool contactExists(const QString &code);
    DataResult insertContact(const ContactRecord &contact);
    DataResult updateContact(const ContactRecord &contact); // by tcode; fails when no such contact
    DataResult deleteContact(const QString &code);
    // A new row at the code it names or, when that code is taken (by another PC a moment ago, say), at
    // the next free code after it: the record's code is set to the code saved. Fails only when no code
    // is free. Two programs adding at the same moment never write over each other.
    DataResult insertNewContact(ContactRecord &contact);
    // 不達: the contact's address was refused for good (reply: the server's words). False when no such
    // contact or on failure (lastError() then says why). Saving another address clears the mark too.
    bool markUndeliverable(const QString &contactCode, const QString &reply, const QDate &date);
    bool clearUndeliverable(const QString &contactCode);
    // The same mark for a caller's own transaction, written only while the contact's mail field still
    // reads mail (as it was when the returned mail was matched): an address corrected since is not marked.
    static QString markUndeliverableWhileMailStatement();
    static QVariantList markUndeliverableWhileMailValues(const QString &contactCode, const QString &mail,
                                                         const QString &reply, const QDate &date);
    // 配信停止 on or off, with the day it was set (cleared with it). The contact and its history stay.
    DataResult setOptOut(const QString &contactCode, bool optOut, const QDate &date);

    // --- codes and moving between contacts
    // The first code >= start (clamped to 1) with no contact, "000001".."999999"; empty when none is free.
    QString nextFreeContactCode(int start);
    QString firstContactCode();
    QString lastContactCode();
    QString nextContactCode(const QString &code);     // empty at the end
    QString previousContactCode(const QString &code); // empty at the start

    // --- lists
    std::vector<ContactBrief> contactLines(); // every contact by Tcode
    std::vector<ContactRecord> allContacts(); // every contact with all fields, by Tcode
    std::vector<ContactBrief> allContactsBrief();
    std::vector<ContactBrief> contactsInGroup(const QString &group);
    std::vector<ContactBrief> contactsWithoutGroup();
    std::vector<ContactBrief> contactsInTeam(int team); // team 1..20
    // At most limit contacts after code (a null code: from the first), by Tcode: the list read page by page.
    std::vector<ContactBrief> contactLinesAfter(const QString &code, int limit);
    // The same for the members of a group (along the Group1 index) and of a team (1..20).
    std::vector<ContactBrief> contactsInGroupAfter(const QString &group, const QString &code, int limit);
    std::vector<ContactBrief> contactsInTeamAfter(int team, const QString &code, int limit);
    // Every contact of listing with its code, address (empty for none) and marks (tcode, mail, optOut,
    // undeliverable of each row), for the send page's confirmation; nullopt on a read error (lastError) or
    // a team out of range.
    std::optional<std::vector<ContactBrief>> listingMarks(const ContactListing &listing);
    // Every contact of listing with all its fields, by Tcode (the recipients a run's preview and its
    // question read); nullopt with lastError set when the listing cannot be read.
    std::optional<std::vector<ContactRecord>> listingContacts(const ContactListing &listing);
    int countContacts(); // -1 on failure
    int countInGroupsOrTeams(); // contacts in a group or a team; -1 on failure

    // --- search
    // Contacts whose Com1 followed by Yomi contains text; %, _ and \ in text match themselves.
    std::vector<ContactBrief> searchContacts(const QString &text);
    // searchContacts that gives up, with an empty result and lastError() set, soon after stop turns true
    // (from any thread): a scan of a short piece runs on a worker's own Database and the next keystroke's
    // search stops it.
    std::vector<ContactBrief> searchContacts(const QString &text, const std::atomic<bool> &stop);
    // Whether the trigram index of the company name and reading is there (it is after open()).
    bool hasNameIndex();

    // --- groups and teams
    DataResult clearGroupForAll();
    DataResult clearTeamForAll(int team);
    DataResult clearTeams1to10();
    DataResult clearTeams11to20();
    DataResult setContactGroup(const QString &code, const QString &group); // empty group: no group
    DataResult setContactTeam(const QString &code, int team, bool member);
    // Whether a contact of listing after code has a group set (the rows of a grid not read yet).
    bool groupSetAfter(const ContactListing &listing, const QString &code);
    // The contacts after code (a null code: every contact) in group lose that group.
    DataResult clearGroupAfter(const QString &group, const QString &code);
    // The contacts after code (a null code: every contact) join team exactly when they are in fromTeam
    // (0: none joins).
    DataResult setTeamAfter(int team, int fromTeam, const QString &code);

    // --- the whole book
    DataResult deleteAllContacts();
    // Empties the book, then runs more (other areas' own statements) in the same transaction; rows: the
    // contacts deleted. Row by row through the delete trigger would take seconds at a million contacts.
    DataResult deleteAllContactsAnd(const QStringList &more, const QString &what);
    // Writes imported contacts in one transaction, after emptying ADRESS when deleteFirst; next()
    // hands over one contact at a time until it returns false. A code that exists (also one written
    // earlier in the same run) is overwritten in the imported fields only: Com2, the group and the
    // teams stay, and Com2 too unless withCom2. On any failure nothing is changed. rows = contacts written.
    // withOptOut: the file has a 配信停止 column, so optOut (and its day, today when none) is written too.
    DataResult importContacts(const std::function<bool(ContactRecord &)> &next, bool deleteFirst, bool withCom2 = false,
                              bool withOptOut = false);
    // How an import writes: the fields above, and the group and teams.
    struct ImportWrite
    {
        bool deleteFirst = false;
        bool withCom2 = false;
        bool withOptOut = false;
        bool withGroup = false; // the file has a group column: group is written
        bool withTeams = false; // the file has a team column: teams are written
        // With deleteFirst: a contact keeps the group and teams its old self had (found by code, else
        // by address; by address only when the codes are new), for those the file does not give.
        enum class Keep { Nothing, ByCodeThenMail, ByMail } keep = Keep::Nothing;
    };
    // kept: the contacts that got their old group or teams back.
    DataResult importContacts(const std::function<bool(ContactRecord &)> &next, const ImportWrite &how,
                              int *kept = nullptr);

    // --- many contacts at once (one transaction; rows: contacts changed)
    DataResult addToGroup(const QStringList &codes, const QString &group);
    DataResult removeFromGroup(const QStringList &codes, const QString &group); // only those in it
    DataResult setTeamOf(const QStringList &codes, int team, bool member);
    // Every contact with all fields, in code order or in the order of the index Group1, handed over
    // one at a time so that memory stays flat; false (lastError set) on a failed read.
    bool forEachContact(bool groupOrder, const std::function<void(const ContactRecord &)> &visit);

    // --- for the statements of other areas that name contacts
    // SELECT of the codes (Tcode) of listing's contacts, with its values added to values; empty for a team
    // out of range.
    static QString listingCodes(const ContactListing &listing, QVariantList &values);
    // A condition that holds when the contact whose code is in codeColumn is marked 不達; it looks that
    // one contact up by its code, so a statement over a few rows never reads the whole book.
    static QString isUndeliverable(const QString &codeColumn);

private:
    int firstGapInRange(int low, int high);
    QString nextFreeCodeByBlocks(int start);
    std::vector<ContactBrief> briefs(const QString &sql, const QVariantList &values);
    std::vector<ContactRecord> contacts(const QString &sql, const QVariantList &values);

    Database &database;
};
