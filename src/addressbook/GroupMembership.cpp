/*
 * Carries out the groups sub-page's actions against the address book store and keeps the grid
 * model in step with what it writes. Mode set-up hands the grid a reader over every contact's
 * pages, so the grid may hold only the rows read so far. Selections, saves and deletes work on
 * those rows and reach the unread rest through store calls keyed on the grid's last read code. A
 * row's contact is looked up again before the row is written, and the row is skipped if the
 * contact is gone. A store read error ends the action as a failure that carries the store's text.
 */
#include "GroupMembership.h"

#include "Database.h"
#include "GroupGridModel.h"
#include "GroupLists.h"
#include "TextHelpers.h"

#include <QHash>
#include <QSet>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

QString contactListLine(const ContactBrief &contact)
{
    // Company and person are trimmed of full-width blanks here; showTeamSelection builds its lines
    // untrimmed.
    return contact.tcode + u' ' + trimFullWidthBlanks(contact.com1) + u' ' + trimFullWidthBlanks(contact.tan1);
}

} // namespace

GroupActionResult GroupMembership::readFailure() const
{
    // Meant for use right after a read that left lastError set; its text becomes the failure
    // message.
    return GroupActionResult::failure(m_book.lastError());
}

// A row of the grid may name a contact another PC has deleted since; such a row is never written.
std::optional<bool> GroupMembership::isStored(const QString &code) const
{
    // A spare row's empty code counts as not stored, without asking the store.
    if (code.isEmpty())
        return false;
    const bool found = m_book.contactByCode(code).has_value();
    // A failed lookup and a lookup that finds nothing both give no value, so only lastError tells
    // them apart.
    if (!m_book.lastError().isEmpty())
        return std::nullopt;
    return found;
}

QString GroupMembership::teamSelectorError(const QString &selector)
{
    // An empty selector is no error here, because saveTeam and deleteTeams each handle it
    // themselves.
    if (selector.isEmpty() || GroupLists::teamNumberOf(selector))
        return {};
    return u"「%1」はチーム番号（01～20）ではありません！"_s.arg(selector);
}

// Every contact, read page by page as the grid is scrolled: a book of a million contacts shows at once.
GroupActionResult GroupMembership::setUpGroupMode()
{
    m_grid.listAllForGroups(everyContactPages(m_data));
    // The grid reads its first page at once, and a failure there comes back through readError as
    // this action's failure.
    return m_grid.readError().isEmpty() ? GroupActionResult{} : GroupActionResult::failure(m_grid.readError());
}

GroupActionResult GroupMembership::setUpTeamMode()
{
    m_grid.listAllForTeams(everyContactPages(m_data));
    return m_grid.readError().isEmpty() ? GroupActionResult{} : GroupActionResult::failure(m_grid.readError());
}

GroupActionResult GroupMembership::showGroupSelection(const QString &selector)
{
    const QString number = GroupLists::numberOf(selector);
    // For example, "03 name" gives "03" and lists that group, "99" lists every contact and "00"
    // lists those with no group.
    const std::vector<ContactBrief> contacts = number == u"99"_s   ? m_book.allContactsBrief()
                                               : number == u"00"_s ? m_book.contactsWithoutGroup()
                                                                   : m_book.contactsInGroup(number);
    // One check covers whichever of the three reads ran.
    if (!m_book.lastError().isEmpty())
        return readFailure();
    m_grid.showGroupSelection(contacts);
    GroupActionResult result;
    result.members.reserve(static_cast<qsizetype>(contacts.size()));
    for (const ContactBrief &contact : contacts)
        result.members << contactListLine(contact);
    return result;
}

GroupActionResult GroupMembership::showTeamSelection(const QString &selector)
{
    const std::optional<int> team = GroupLists::teamNumberOf(selector);
    if (!team)
        return GroupActionResult::failure(teamSelectorError(selector));
    const std::vector<ContactBrief> contacts = m_book.contactsInTeam(*team);
    if (!m_book.lastError().isEmpty())
        return readFailure();
    // The set is shared so that the tick function handed to the grid below keeps it alive after
    // this call returns.
    auto members = std::make_shared<QSet<QString>>();
    members->reserve(static_cast<qsizetype>(contacts.size()));
    for (const ContactBrief &contact : contacts)
        members->insert(contact.tcode);

    QSet<QString> inGrid;
    for (int row = 0; row < m_grid.rowCount(); ++row) {
        const QString &code = m_grid.rowAt(row).code;
        if (code.isEmpty())
            continue;
        const bool inTeam = members->contains(code);
        if (m_grid.rowAt(row).checked != inTeam) {
            // Only rows whose tick disagrees with the team are touched. A row to be ticked needs
            // no lookup, because the team read just found its contact. A row to be unticked is
            // first checked against the store and left alone if its contact is gone.
            const std::optional<bool> stored = inTeam ? std::optional<bool>(true) : isStored(code);
            if (!stored)
                return readFailure();
            if (!*stored)
                continue;
            m_grid.setChecked(row, inTeam);
        }
        if (inTeam)
            inGrid.insert(code);
    }
    // The rows still to be read come ticked as the team stands now.
    m_grid.setTicksOfLaterRows([members](const QString &code) { return members->contains(code); });
    // Records which team the unread rows now mirror; saveTeam compares the saved team against it.
    m_tickTeam = *team;

    // In code order, as the grid lists them: the members shown and those in the rows still to be read.
    const bool unread = m_grid.hasUnreadRows();
    const QString lastRead = m_grid.lastReadCode();
    GroupActionResult result;
    for (const ContactBrief &contact : contacts) {
        // For example, with rows read up to "0500", member "0800" is listed because its row is
        // still unread and will arrive ticked. Member "0300" is listed only if a grid row holds
        // that code.
        if (inGrid.contains(contact.tcode) || (unread && contact.tcode > lastRead))
            result.members << contact.tcode + u' ' + contact.com1 + u' ' + contact.tan1;
    }
    return result;
}

GroupActionResult GroupMembership::saveGroups()
{
    // An all-empty grid counts as nothing entered only when no unread contact after the last read
    // code holds a group either.
    if (m_grid.allNumbersEmpty()) {
        // The rows not read yet hold what the store holds.
        const bool later = m_grid.hasUnreadRows() && m_book.groupSetAfter(ContactListing{}, m_grid.lastReadCode());
        if (!m_book.lastError().isEmpty())
            return readFailure();
        if (!later)
            return {GroupActionResult::Outcome::NothingEntered, {}, {}};
    }
    // Only rows the user changed are written: a row left alone keeps what another PC may have
    // stored since the grid was filled. The rows not read yet cannot have been changed.
    for (int index = 0; index < m_grid.rowCount(); ++index) {
        const GroupGridModel::Row &row = m_grid.rowAt(index);
        // numberEdited compares against the number as loaded or last stored, so a value typed back
        // to its old value is not written.
        if (row.code.isEmpty() || !m_grid.numberEdited(index))
            continue;
        const std::optional<bool> stored = isStored(row.code);
        if (!stored)
            return readFailure();
        if (!*stored)
            continue;
        // The number is stored as typed, so an empty one clears the contact's group. A failure
        // stops the loop, and the rows already written stay written.
        if (const DataResult written = m_book.setContactGroup(row.code, row.number); !written)
            return GroupActionResult::failure(written.message);
        // Makes a later save skip this row until it is edited again.
        m_grid.markNumberStored(index);
    }
    return {};
}

GroupActionResult GroupMembership::saveTeam(const QString &selector)
{
    if (selector.isEmpty())
        return {GroupActionResult::Outcome::NoTeamChosen, {}, {}};
    const std::optional<int> team = GroupLists::teamNumberOf(selector);
    if (!team)
        return GroupActionResult::failure(teamSelectorError(selector));
    QSet<QString> members;
    // The store's current members, so only rows whose tick differs from them are written.
    for (const ContactBrief &contact : m_book.contactsInTeam(*team))
        members.insert(contact.tcode);
    // Checked after the loop: a failed read leaves lastError set, whatever the loop went over.
    if (!m_book.lastError().isEmpty())
        return readFailure();
    for (const GroupGridModel::Row &row : m_grid.rows()) {
        if (row.code.isEmpty() || members.contains(row.code) == row.checked)
            continue;
        const std::optional<bool> stored = isStored(row.code);
        if (!stored)
            return readFailure();
        if (!*stored)
            continue;
        // A ticked row adds the contact to the team, and an unticked row takes it out.
        if (const DataResult written = m_book.setContactTeam(row.code, *team, row.checked); !written)
            return GroupActionResult::failure(written.message);
    }
    // The rows not read yet are ticked as the team last shown has them (none before any was shown).
    if (m_grid.hasUnreadRows()) {
        // Unread rows arrive ticked as m_tickTeam's members, or unticked when no tick function is
        // set (team 0). For example, after showing team 3, saving as team 5 makes team 5 follow
        // team 3 for the unread contacts, while saving as team 3 needs no write.
        const int fromTeam = m_grid.ticksLaterRows() ? m_tickTeam : 0;
        if (fromTeam != *team) {
            if (const DataResult written = m_book.setTeamAfter(*team, fromTeam, m_grid.lastReadCode()); !written)
                return GroupActionResult::failure(written.message);
        }
    }
    // Re-listing rereads the team, so the member list and the unread rows' ticks follow what was
    // just stored.
    return showTeamSelection(selector);
}

QString GroupMembership::deleteGroupsQuestion(const QString &selector)
{
    return selector.isEmpty() ? u"全てのグループを削除しても宜しいですか？"_s
                              : selector + u"のグループを削除しても宜しいですか？"_s;
}

QString GroupMembership::deleteTeamsQuestion(const QString &selector)
{
    return selector.isEmpty() ? u"全てのチーム設定を削除しても宜しいですか？"_s
                              : selector + u"チーム設定を削除しても宜しいですか？"_s;
}

GroupActionResult GroupMembership::deleteGroups(const QString &selector)
{
    if (selector.isEmpty()) {
        // With no selector, one store call clears every contact's group, and the grid's numbers
        // are emptied whether or not their rows were read.
        if (const DataResult cleared = m_book.clearGroupForAll(); !cleared)
            return GroupActionResult::failure(cleared.message);
        m_grid.clearAllNumbers();
        return {};
    }
    const QString number = GroupLists::numberOf(selector);
    // Only rows showing exactly the selector's two characters are cleared. This includes numbers
    // typed but not yet saved, because the row's current number is what is compared.
    for (int row = 0; row < m_grid.rowCount(); ++row) {
        const GroupGridModel::Row &line = m_grid.rowAt(row);
        if (line.number != number || line.code.isEmpty())
            continue;
        const std::optional<bool> stored = isStored(line.code);
        if (!stored)
            return readFailure();
        if (!*stored)
            continue;
        if (const DataResult cleared = m_book.setContactGroup(line.code, QString()); !cleared)
            return GroupActionResult::failure(cleared.message);
        // setNumber records the empty value as what the store holds, so the row does not count as
        // edited afterwards.
        m_grid.setNumber(row, QString());
    }
    // The rows not read yet show the store's numbers: the same change there, in one statement.
    if (m_grid.hasUnreadRows() && !number.isEmpty()) {
        // clearGroupAfter covers the contacts after the last read code, which the loop above could
        // not reach.
        if (const DataResult cleared = m_book.clearGroupAfter(number, m_grid.lastReadCode()); !cleared)
            return GroupActionResult::failure(cleared.message);
    }
    return {};
}

GroupActionResult GroupMembership::deleteTeams(const QString &selector)
{
    if (selector.isEmpty()) {
        // Two calls, each covering ten team flags; if the second fails, the clearing done by the
        // first stays in place.
        if (const DataResult cleared = m_book.clearTeams1to10(); !cleared)
            return GroupActionResult::failure(cleared.message);
        if (const DataResult cleared = m_book.clearTeams11to20(); !cleared)
            return GroupActionResult::failure(cleared.message);
    } else {
        const std::optional<int> team = GroupLists::teamNumberOf(selector);
        if (!team)
            return GroupActionResult::failure(teamSelectorError(selector));
        if (const DataResult cleared = m_book.clearTeamForAll(*team); !cleared)
            return GroupActionResult::failure(cleared.message);
    }
    // Every row is unticked in both branches. Dropping the tick function makes unread rows arrive
    // unticked, and saveTeam then treats them as team 0.
    m_grid.uncheckAll();
    m_grid.setTicksOfLaterRows(nullptr);
    return {};
}
