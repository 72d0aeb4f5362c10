#include "GroupMembership.h"

#include "GroupGridModel.h"
#include "GroupLists.h"
#include "TDataModule1.h"
#include "TextHelpers.h"

#include <QHash>
#include <QSet>

using namespace Qt::StringLiterals;

namespace {

QString contactListLine(const ContactBrief &contact)
{
    return contact.tcode + u' ' + trimz(contact.com1) + u' ' + trimz(contact.tan1);
}

} // namespace

GroupActionResult GroupMembership::readFailure() const
{
    return GroupActionResult::failure(m_data.lastError());
}

std::optional<QSet<QString>> GroupMembership::storedCodes() const
{
    QSet<QString> codes;
    for (const ContactBrief &contact : m_data.allContactsBrief())
        codes.insert(contact.tcode);
    if (!m_data.lastError().isEmpty())
        return std::nullopt;
    return codes;
}

QString GroupMembership::teamSelectorError(const QString &selector)
{
    if (selector.isEmpty() || GroupLists::teamNumberOf(selector))
        return {};
    return u"「%1」はチーム番号（01～20）ではありません！"_s.arg(selector);
}

GroupActionResult GroupMembership::setUpGroupMode()
{
    const std::vector<ContactBrief> contacts = m_data.allContactsBrief();
    m_grid.showAllForGroups(contacts);
    return m_data.lastError().isEmpty() ? GroupActionResult{} : readFailure();
}

GroupActionResult GroupMembership::setUpTeamMode()
{
    const std::vector<ContactBrief> contacts = m_data.allContactsBrief();
    m_grid.showAllForTeams(contacts);
    return m_data.lastError().isEmpty() ? GroupActionResult{} : readFailure();
}

GroupActionResult GroupMembership::showGroupSelection(const QString &selector)
{
    const QString number = GroupLists::numberOf(selector);
    const std::vector<ContactBrief> contacts = number == u"99"_s   ? m_data.allContactsBrief()
                                               : number == u"00"_s ? m_data.contactsWithoutGroup()
                                                                   : m_data.contactsInGroup(number);
    if (!m_data.lastError().isEmpty())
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
    const std::optional<QSet<QString>> stored = storedCodes();
    if (!stored)
        return readFailure();
    QHash<QString, QString> members; // code -> member-list line
    for (const ContactBrief &contact : m_data.contactsInTeam(*team))
        members.insert(contact.tcode, contact.tcode + u' ' + contact.com1 + u' ' + contact.tan1);
    if (!m_data.lastError().isEmpty())
        return readFailure();

    GroupActionResult result;
    for (int row = 0; row < m_grid.rowCount(); ++row) {
        const QString &code = m_grid.rowAt(row).code;
        if (!stored->contains(code))
            continue;
        const auto member = members.constFind(code);
        const bool inTeam = member != members.cend();
        if (m_grid.rowAt(row).checked != inTeam)
            m_grid.setChecked(row, inTeam);
        if (inTeam)
            result.members << *member;
    }
    return result;
}

GroupActionResult GroupMembership::saveGroups()
{
    if (m_grid.allNumbersEmpty())
        return {GroupActionResult::Outcome::NothingEntered, {}, {}};
    const std::optional<QSet<QString>> stored = storedCodes();
    if (!stored)
        return readFailure();
    // Only rows the user changed are written: a row left alone keeps what another PC may have
    // stored since the grid was filled.
    for (int index = 0; index < m_grid.rowCount(); ++index) {
        const GroupGridModel::Row &row = m_grid.rowAt(index);
        if (row.code.isEmpty() || !stored->contains(row.code) || !m_grid.numberEdited(index))
            continue;
        if (const DataResult written = m_data.setContactGroup(row.code, row.number); !written)
            return GroupActionResult::failure(written.message);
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
    const std::optional<QSet<QString>> stored = storedCodes();
    if (!stored)
        return readFailure();
    QSet<QString> members;
    for (const ContactBrief &contact : m_data.contactsInTeam(*team))
        members.insert(contact.tcode);
    if (!m_data.lastError().isEmpty())
        return readFailure();
    for (const GroupGridModel::Row &row : m_grid.rows()) {
        if (!stored->contains(row.code) || members.contains(row.code) == row.checked)
            continue;
        if (const DataResult written = m_data.setContactTeam(row.code, *team, row.checked); !written)
            return GroupActionResult::failure(written.message);
    }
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
        if (const DataResult cleared = m_data.clearGroupForAll(); !cleared)
            return GroupActionResult::failure(cleared.message);
        m_grid.clearAllNumbers();
        return {};
    }
    const QString number = GroupLists::numberOf(selector);
    const std::optional<QSet<QString>> stored = storedCodes();
    if (!stored)
        return readFailure();
    for (int row = 0; row < m_grid.rowCount(); ++row) {
        const GroupGridModel::Row &line = m_grid.rowAt(row);
        if (line.number != number || !stored->contains(line.code))
            continue;
        if (const DataResult cleared = m_data.setContactGroup(line.code, QString()); !cleared)
            return GroupActionResult::failure(cleared.message);
        m_grid.setNumber(row, QString());
    }
    return {};
}

GroupActionResult GroupMembership::deleteTeams(const QString &selector)
{
    if (selector.isEmpty()) {
        if (const DataResult cleared = m_data.clearTeams1to10(); !cleared)
            return GroupActionResult::failure(cleared.message);
        if (const DataResult cleared = m_data.clearTeams11to20(); !cleared)
            return GroupActionResult::failure(cleared.message);
    } else {
        const std::optional<int> team = GroupLists::teamNumberOf(selector);
        if (!team)
            return GroupActionResult::failure(teamSelectorError(selector));
        if (const DataResult cleared = m_data.clearTeamForAll(*team); !cleared)
            return GroupActionResult::failure(cleared.message);
    }
    m_grid.uncheckAll();
    return {};
}
