#pragma once

#include "AddressBookStore.h"

#include "DataRecords.h"

#include <QSet>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class GroupGridModel;
class Database;

// What an action of the groups sub-page came to; the page turns it into its notice or error box.
struct GroupActionResult
{
    enum class Outcome
    {
        Done,
        NothingEntered, // group save with no number in the grid
        NoTeamChosen,   // team save with an empty selector
        Failed,         // message holds the error
    };
    Outcome outcome = Outcome::Done;
    QString message;
    QStringList members; // lines for the member list, where the action lists members

    bool ok() const { return outcome == Outcome::Done; }
    static GroupActionResult failure(const QString &message) { return {Outcome::Failed, message, {}}; }
};

// Group and team membership as the groups sub-page edits it: the grid's contents from the
// address book, the selections, save and delete. Memberships are stored only through the address
// book's store; names are not touched here.
class GroupMembership
{
public:
    GroupMembership(Database &data, GroupGridModel &grid) : m_data(data), m_book(data), m_grid(grid) {}

    // Every contact into the grid, for group or for team mode.
    GroupActionResult setUpGroupMode();
    GroupActionResult setUpTeamMode();

    // "99": every contact, "00": the contacts in no group, else the group of the first two characters.
    GroupActionResult showGroupSelection(const QString &selector);
    // Ticks the rows of stored contacts exactly when they are in the selector's team.
    GroupActionResult showTeamSelection(const QString &selector);

    // Stores the group numbers the user changed in the grid, as typed (empty: no group), for the
    // rows of stored contacts; untouched rows are not written.
    GroupActionResult saveGroups();
    // Stores the check boxes as the selector's team for the rows of stored contacts, then lists the team.
    GroupActionResult saveTeam(const QString &selector);

    static QString deleteGroupsQuestion(const QString &selector);
    static QString deleteTeamsQuestion(const QString &selector);
    // Empty selector: no contact keeps a group; else the rows showing its number lose their group.
    GroupActionResult deleteGroups(const QString &selector);
    // Empty selector: every team flag is cleared; else the selector's team is cleared for everyone.
    GroupActionResult deleteTeams(const QString &selector);

    // Empty when the selector names a team (or is empty); else the error to show before anything changes.
    static QString teamSelectorError(const QString &selector);

private:
    GroupActionResult readFailure() const;
    // Whether the contact of code is stored; nullopt when it could not be read.
    std::optional<bool> isStored(const QString &code) const;

    Database &m_data;                // for the grid's pages
    mutable AddressBookStore m_book; // a view of the database: reading through it changes nothing here
    GroupGridModel &m_grid;
    int m_tickTeam = 0; // the team whose members the grid's unread rows come ticked as
};
