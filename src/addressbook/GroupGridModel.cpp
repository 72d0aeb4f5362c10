/*
 * Table model of three columns (code, company with contact person, and a mark column) that lists
 * contacts for giving group numbers or ticking team membership. In group mode the mark column
 * holds an editable number, compared with the number it was loaded with; in team mode it is a
 * check box on rows that have a code. Rows arrive all at once through the show methods, or page by
 * page through a PageReader through the listAll methods, where canFetchMore and fetchMore pull
 * later pages after the last code read. Either way a grid of fewer than 29 rows is padded with
 * empty rows, which take no tick.
 */
#include "GroupGridModel.h"

#include "TextHelpers.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Only grows the rows, never cuts them.
std::vector<GroupGridModel::Row> padded(std::vector<GroupGridModel::Row> rows, int dataRows)
{
    rows.resize(static_cast<size_t>(std::max<int>(dataRows, static_cast<int>(rows.size()))));
    return rows;
}

} // namespace

// A grid has at least 29 rows, so a short list is filled with blank rows. For example, 10 contacts
// give 29 rows, 40 give 40, and 40 with selection give 41, one spare row below the last contact.
int GroupGridModel::dataRowsFor(int contacts, bool selection)
{
    if (contacts < 29)
        return 29;
    return selection ? contacts + 1 : contacts;
}

void GroupGridModel::showAllForGroups(const std::vector<ContactBrief> &contacts)
{
    std::vector<Row> rows;
    rows.reserve(contacts.size());
    for (const ContactBrief &contact : contacts)
        rows.push_back(
            {contact.tcode, trimBlanks(contact.com1) + u' ' + contact.tan1, contact.group, false, contact.group});
    const int count = static_cast<int>(contacts.size());
    replaceRows(Mode::Group, padded(std::move(rows), dataRowsFor(count, false)));
}

void GroupGridModel::showAllForTeams(const std::vector<ContactBrief> &contacts)
{
    std::vector<Row> rows;
    rows.reserve(contacts.size());
    for (const ContactBrief &contact : contacts)
        rows.push_back({contact.tcode, trimBlanks(contact.com1) + u' ' + contact.tan1, QString(), false, QString()});
    const int count = static_cast<int>(contacts.size());
    replaceRows(Mode::Team, padded(std::move(rows), dataRowsFor(count, false)));
}

void GroupGridModel::showGroupSelection(const std::vector<ContactBrief> &contacts)
{
    std::vector<Row> rows;
    rows.reserve(contacts.size() + 1);
    for (const ContactBrief &contact : contacts)
        rows.push_back({contact.tcode, contact.com1 + u' ' + contact.tan1, contact.group, false, contact.group});
    const int count = static_cast<int>(contacts.size());
    replaceRows(Mode::Group, padded(std::move(rows), dataRowsFor(count, true)));
}

void GroupGridModel::replaceRows(Mode mode, std::vector<Row> rows)
{
    const bool headerChanges = mode != m_mode;
    // Rows given whole end any paged listing: dropping the reader makes canFetchMore false.
    m_source = nullptr;
    m_ticked = nullptr;
    m_lastRead.clear();
    m_readError.clear();
    beginResetModel();
    m_mode = mode;
    m_rows = std::move(rows);
    endResetModel();
    // The mark column's heading depends on the mode, so views are told when the mode changes.
    if (headerChanges)
        emit headerDataChanged(Qt::Horizontal, MarkColumn, MarkColumn);
}

void GroupGridModel::markChanged(int first, int last)
{
    // Skips an empty grid, where a clear over every row calls this with 0 and -1.
    if (first <= last)
        emit dataChanged(index(first, MarkColumn), index(last, MarkColumn));
}

void GroupGridModel::setNumber(int row, const QString &number)
{
    Row &line = m_rows.at(static_cast<size_t>(row));
    line.number = number;
    // Setting both numbers means a number put in by the program does not count as edited.
    line.loadedNumber = number;
    markChanged(row, row);
}

bool GroupGridModel::numberEdited(int row) const
{
    const Row &line = m_rows.at(static_cast<size_t>(row));
    // False after setNumber or markNumberStored until setData changes the number.
    return line.number != line.loadedNumber && !(line.number.isEmpty() && line.loadedNumber.isEmpty());
}

void GroupGridModel::markNumberStored(int row)
{
    Row &line = m_rows.at(static_cast<size_t>(row));
    line.loadedNumber = line.number;
}

void GroupGridModel::setChecked(int row, bool checked)
{
    m_rows.at(static_cast<size_t>(row)).checked = checked;
    markChanged(row, row);
}

void GroupGridModel::uncheckAll()
{
    for (Row &row : m_rows)
        row.checked = false;
    markChanged(0, rowCount() - 1);
}

void GroupGridModel::clearAllNumbers()
{
    for (Row &row : m_rows) {
        row.number.clear();
        row.loadedNumber.clear();
    }
    markChanged(0, rowCount() - 1);
}

bool GroupGridModel::allNumbersEmpty() const
{
    return std::all_of(m_rows.begin(), m_rows.end(), [](const Row &row) { return row.number.isEmpty(); });
}

int GroupGridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int GroupGridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 3;
}

QVariant GroupGridModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = m_rows.at(static_cast<size_t>(index.row()));
    switch (index.column()) {
    case CodeColumn:
        return role == Qt::DisplayRole || role == Qt::EditRole ? QVariant(row.code) : QVariant();
    case CompanyColumn:
        return role == Qt::DisplayRole || role == Qt::EditRole ? QVariant(row.company) : QVariant();
    default:
        if (m_mode == Mode::Group)
            return role == Qt::DisplayRole || role == Qt::EditRole ? QVariant(row.number) : QVariant();
        // Team mode shows only a check state, and only on rows with a code, so padding rows show
        // no box.
        if (role == Qt::CheckStateRole && !row.code.isEmpty())
            return row.checked ? Qt::Checked : Qt::Unchecked;
        return {};
    }
}

bool GroupGridModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid) ||
        index.column() != MarkColumn)
        return false;
    Row &row = m_rows.at(static_cast<size_t>(index.row()));
    // Group mode takes any text as the number without checking it; team mode takes ticks only on
    // rows with a code. Anything else is refused.
    if (m_mode == Mode::Group && role == Qt::EditRole) {
        row.number = value.toString();
    } else if (m_mode == Mode::Team && role == Qt::CheckStateRole && !row.code.isEmpty()) {
        row.checked = value.value<Qt::CheckState>() == Qt::Checked;
    } else {
        return false;
    }
    emit dataChanged(index, index, {role});
    return true;
}

Qt::ItemFlags GroupGridModel::flags(const QModelIndex &index) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (index.column() == MarkColumn) {
        if (m_mode == Mode::Group)
            flags |= Qt::ItemIsEditable;
        else if (!m_rows.at(static_cast<size_t>(index.row())).code.isEmpty())
            flags |= Qt::ItemIsUserCheckable;
    }
    return flags;
}

QVariant GroupGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    // Rows are numbered from 1 in the vertical header.
    if (orientation == Qt::Vertical)
        return section + 1;
    switch (section) {
    case CodeColumn:
        return u"コード"_s;
    case CompanyColumn:
        return u"会社名"_s;
    case MarkColumn:
        return m_mode == Mode::Group ? u"番号"_s : u"☑"_s;
    default:
        return {};
    }
}

// In team mode a row is ticked only when m_ticked is set and returns true for its code.
GroupGridModel::Row GroupGridModel::rowOf(const ContactBrief &contact) const
{
    const QString company = trimBlanks(contact.com1) + u' ' + contact.tan1;
    if (m_mode == Mode::Team)
        return {contact.tcode, company, QString(), m_ticked && m_ticked(contact.tcode), QString()};
    return {contact.tcode, company, contact.group, false, contact.group};
}

void GroupGridModel::listAllForGroups(PageReader reader, int pageSize)
{
    listPages(Mode::Group, std::move(reader), pageSize);
}

void GroupGridModel::listAllForTeams(PageReader reader, int pageSize)
{
    listPages(Mode::Team, std::move(reader), pageSize);
}

void GroupGridModel::listPages(Mode mode, PageReader reader, int pageSize)
{
    const bool headerChanges = mode != m_mode;
    // A page size below 1 is raised to 1.
    m_pageSize = std::max(1, pageSize);
    QString error;
    bool more = false;
    // The first page is read from the start, before beginResetModel, so views see one reset that
    // already holds it; a read error is kept in m_readError.
    std::vector<ContactBrief> first = readContactPage(reader, QString(), m_pageSize, error, more);
    m_source = nullptr;
    m_ticked = nullptr;
    beginResetModel();
    m_mode = mode;
    m_readError = error;
    // The next page is read after this code.
    m_lastRead = first.empty() ? QString() : first.back().tcode;
    m_rows.clear();
    m_rows.reserve(first.size());
    for (const ContactBrief &contact : first)
        m_rows.push_back(rowOf(contact));
    // Padding is added here only when the first page was also the last; otherwise fetchMore pads
    // after the final page.
    if (!more)
        m_rows.resize(static_cast<size_t>(std::max<int>(dataRowsFor(static_cast<int>(first.size()), false),
                                                        static_cast<int>(m_rows.size()))));
    endResetModel();
    if (headerChanges)
        emit headerDataChanged(Qt::Horizontal, MarkColumn, MarkColumn);
    // Only now: whoever reacts to the reset may fetch at once, and that must not nest in the reset.
    if (more)
        m_source = std::move(reader);
}

bool GroupGridModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && bool(m_source);
}

void GroupGridModel::fetchMore(const QModelIndex &parent)
{
    // Whoever reacts to the rows added may ask again at once; that must not nest in this insert.
    if (parent.isValid() || !m_source || m_inserting)
        return;
    bool more = false;
    std::vector<ContactBrief> page = readContactPage(m_source, m_lastRead, m_pageSize, m_readError, more);
    // Dropping the reader after the last page makes canFetchMore false, so no more pages are asked
    // for.
    if (!more)
        m_source = nullptr;
    std::vector<Row> rows;
    rows.reserve(page.size());
    for (const ContactBrief &contact : page)
        rows.push_back(rowOf(contact));
    if (!page.empty())
        m_lastRead = page.back().tcode;
    // After the last page: the spare rows, as many as a grid filled at once has.
    if (!more) {
        const int contacts = static_cast<int>(m_rows.size() + rows.size());
        // Spare rows bring the total up to what dataRowsFor gives for every contact read. 20
        // contacts over several pages get 9 empty rows, and 35 get none.
        rows.resize(rows.size() + static_cast<size_t>(std::max(0, dataRowsFor(contacts, false) - contacts)));
    }
    // An empty last page with 29 or more rows already shown leaves nothing to insert.
    if (rows.empty())
        return;
    const int first = static_cast<int>(m_rows.size());
    m_inserting = true;
    beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
    m_rows.insert(m_rows.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    endInsertRows();
    m_inserting = false;
}
