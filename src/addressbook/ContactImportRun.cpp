/*
 * Runs one import of contacts from the sibling address book, a vCard file or a table file, through
 * calls made in order. prepare reads the source and, for a table, lets the caller choose columns.
 * question counts the contacts already stored, decides whether they are deleted first and words
 * the confirmation. write streams the rows through a ContactImport into AddressBookStore in one
 * call. result then merges the reader's and the numbering's problems and warnings in file line
 * order. m_options, m_columns and the delete and keep flags set by the earlier steps steer the
 * later ones.
 */
#include "ContactImportRun.h"
#include "AddressBookStore.h"
#include "SiblingAddressBook.h"

#include "ActionError.h"
#include "CsvContactReader.h"
#include "Database.h"
#include "PrivateProfile.h"

#include <QFileInfo>

#include <algorithm>
#include <optional>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// The line a problem names ("12行目：…"), for putting the reader's and the numbering's in file order.
int lineOfProblem(const QString &problem)
{
    // Reads the leading digits: "12行目：…" gives 12. A problem named by its number ("番号 …") has no
    // leading digits, so it gives 0 and sorts first.
    qsizetype digits = 0;
    while (digits < problem.size() && problem.at(digits).isDigit())
        ++digits;
    return problem.left(digits).toInt();
}

} // namespace

// The CSV reader is made for every source, so result can ask it for problems and blank rows even
// for a vCard or the sibling table.
ContactImportRun::ContactImportRun(Database &data, Source source, ContactImport::Options options)
    : m_data(data), m_source(std::move(source)), m_options(options), m_csv(std::make_unique<CsvContactReader>())
{
}

ContactImportRun::~ContactImportRun() = default;

void ContactImportRun::throwOnReadError()
{
    if (!m_data.lastError().isEmpty())
        throw ActionError(m_data.lastError());
}

ContactImportRun::Prepared ContactImportRun::prepare(const QString &settingsFile, const ColumnChooser &chooseColumns)
{
    // The sibling table is read whole. Its reader is closed before any read error is thrown, and
    // an empty table gives NothingFound.
    if (m_source.sibling) {
        SiblingAddressBook sibling;
        const OpenResult opened = sibling.openSibling(m_source.file);
        if (!opened.ok)
            throw ActionError(opened.message);
        m_siblingRows = sibling.siblingAddresses();
        const QString readError = sibling.lastError();
        sibling.closeSibling();
        if (!readError.isEmpty())
            throw ActionError(readError);
        m_sourceRows = int(m_siblingRows.size());
        return m_sourceRows == 0 ? Prepared::NothingFound : Prepared::Ready;
    }
    // The file is read only when no earlier read is held. The table branch below drops the read
    // once the table is taken, so a later call reads the file again.
    if (!m_fileRead)
        m_fileRead = ImportFileReader::read(m_source.file);
    if (m_fileRead->status == ImportFileReader::Result::Status::Cancelled)
        return Prepared::Cancelled;
    if (m_fileRead->status == ImportFileReader::Result::Status::Failed)
        throw ActionError(m_fileRead->message);
    if (m_fileRead->kind == ImportFileReader::Kind::VCard) {
        // A vCard names its items: no column step.
        m_isVCard = true;
        m_vcard = std::move(m_fileRead->cards);
        m_sourceRows = int(m_vcard.cards.size());
        // A vCard has no code column, so New numbers its cards from 000001.
        m_options.fileHasCodes = false;
        for (const VCardReader::Card &card : m_vcard.cards) {
            if (!card.complete)
                m_readerWarnings << u"%1行目：カードの終わり（END:VCARD）がありません。"
                                    "ファイルが途中で切れていないか確かめてください"_s.arg(card.line);
            if (!card.notRead.isEmpty())
                m_readerWarnings << u"%1行目：入れる欄がないため読まなかった項目：%2"_s.arg(card.line).arg(
                    card.notRead.join(u"、"_s));
        }
        return m_sourceRows == 0 ? Prepared::NothingFound : Prepared::Ready;
    }
    ImportTable table = std::move(m_fileRead->table);
    m_fileRead.reset();
    // Asked only when the first row is not a known heading and a question handler is set. nullopt
    // cancels, and true keeps that first row as data.
    if (!table.hasKnownHeading() && m_firstRowQuestion) {
        const std::optional<bool> asData = m_firstRowQuestion(QFileInfo(m_source.file).fileName(), table.headings);
        if (!asData)
            return Prepared::Cancelled;
        if (*asData)
            table.useFirstRowAsData();
    }
    m_readerWarnings = table.warnings;
    m_csv->openTable(std::move(table));
    m_columns = m_csv->columns();
    PrivateProfile settings(settingsFile);
    // Column choices saved under the same settings key are restored. Only a table without
    // headings, with no saved choice, gets its mail column guessed.
    const QString remembered = settings.readValue(u"Import"_s, m_columns.settingKey());
    if (!remembered.isEmpty())
        m_columns.restore(remembered);
    else if (m_csv->table().firstRowIsData)
        guessMailColumn();
    m_columns.setGroupNames(m_options.groupNames, m_options.teamNames);
    QList<QStringList> firstRows;
    // Up to five records are read for the chooser's preview.
    while (firstRows.size() < 5) {
        const std::optional<CsvParser::Record> record = m_csv->nextRecord();
        if (!record)
            break;
        firstRows << record->fields;
    }
    // A file of headings only: nothing to choose columns for, nothing to ask.
    if (firstRows.isEmpty())
        return Prepared::NothingFound;
    if (!chooseColumns(QFileInfo(m_source.file).fileName(), m_columns, firstRows))
        return Prepared::Cancelled;
    // The choice is saved even when it reads no column at all.
    settings.writeValue(u"Import"_s, m_columns.settingKey(), m_columns.settingValue());
    if (!m_columns.readsAnything())
        return Prepared::NothingToRead;
    // The preview used up records, so the reader goes back to the start before the run. Whether
    // the file has codes now follows the chosen columns.
    m_csv->rewind();
    m_csv->setColumns(m_columns);
    m_options.fileHasCodes = m_columns.reads(ImportField::Code);
    return Prepared::Ready;
}

// Without headings nothing names the columns; a column of mail addresses shows itself.
void ContactImportRun::guessMailColumn()
{
    const QList<ImportTable::Row> &rows = m_csv->table().rows;
    // Each column is sampled on at most 20 non-empty cells. A cell counts as an address when it
    // has an '@' that is not first and has no space. More than half must be addresses: 11 of 20
    // picks the column, 10 of 20 does not. The first column that qualifies wins.
    for (int column = 0; column < m_columns.columnCount(); ++column) {
        int values = 0, addresses = 0;
        for (qsizetype i = 0; i < rows.size() && values < 20; ++i) {
            const QString value = rows.at(i).cells.value(column).trimmed();
            if (value.isEmpty())
                continue;
            ++values;
            if (value.contains(u'@') && !value.contains(u' ') && value.indexOf(u'@') > 0)
                ++addresses;
        }
        if (values > 0 && addresses * 2 > values) {
            m_columns.setField(column, ImportField::Mail);
            return;
        }
    }
}

QString ContactImportRun::noColumnsText() const
{
    return u"読込む列がないため、何も読込みませんでした。"
           "列の読込み先を選んでから読み直してください。\n読まなかった列："_s +
           m_columns.unreadHeadings().join(u"、"_s);
}

QString ContactImportRun::nothingFoundText() const
{
    if (m_source.sibling)
        return u"ザンテックⅤの住所録に読み込む行がありません。連絡先は何も変えていません。"_s;
    return u"「%1」に読み込む行が見つかりませんでした（見出しの行だけか、空の行だけです）。連絡先は何も変えていません。"
           "ファイルの中身を確かめてから読み直してください。"_s.arg(QFileInfo(m_source.file).fileName());
}

// Memberships are carried over only when the old contacts are deleted. Even then, a table that
// reads both group and team columns gives its own. A vCard or the sibling table keeps them
// whenever deletion happens.
bool ContactImportRun::keepsMemberships() const
{
    return m_deleteFirst && !(!m_isVCard && !m_source.sibling && m_columns.reads(ImportField::Group) &&
                              m_columns.reads(ImportField::Teams));
}

QString ContactImportRun::question()
{
    // A failed count throws before anything is decided.
    const int count = AddressBookStore(m_data).countContacts();
    throwOnReadError();
    // The old contacts go in the same transaction as the new ones arrive: declining the
    // question, or a failure on the way, keeps them.
    m_deleteFirst = count != 0 && !m_options.addNumbering;
    // The question needs the source's row count. A table is counted here, while the other sources
    // were counted in prepare. Zero rows set m_nothingFound and return no question.
    if (m_deleteFirst) {
        if (!m_source.sibling && !m_isVCard) {
            m_sourceRows = m_csv->countRows();
        }
        if (m_sourceRows == 0) {
            m_nothingFound = true;
            return {};
        }
        const bool byCode = m_options.fileHasCodes;
        QString keep;
        // The keep sentence names what the source does not supply itself: groups, teams or both.
        // It also says how contacts are matched: by code then mail when the file has codes,
        // otherwise by mail alone. m_keepAnnounced lets result report the count later.
        if (keepsMemberships() && AddressBookStore(m_data).countInGroupsOrTeams() > 0) {
            const bool groups = m_isVCard || m_source.sibling || !m_columns.reads(ImportField::Group);
            const bool teams = m_isVCard || m_source.sibling || !m_columns.reads(ImportField::Teams);
            const QString what = groups && teams ? u"グループとチーム"_s : groups ? u"グループ"_s : u"チーム"_s;
            keep = (byCode ? u"\n%1は、コードが同じ連絡先（なければメールアドレスが同じ連絡先）に引き継ぎます。"_s
                           : u"\n%1は、メールアドレスが同じ連絡先に引き継ぎます。"_s)
                       .arg(what);
            m_keepAnnounced = true;
        }
        return u"今の %1 件を削除して、%2の %3 件を読み込みます。宜しいですか？"_s.arg(count)
                   .arg(m_source.sibling ? u"ザンテックⅤ"_s : u"ファイル"_s)
                   .arg(m_sourceRows) +
               keep +
               u"\n読み込む前に「ﾌｧｲﾙ」の「ﾊﾞｯｸｱｯﾌﾟ」でバックアップを取っておくと、元に戻せます。"_s;
    }
    // Without deletion, only the sibling import asks. An empty string means no question.
    if (m_source.sibling)
        return u"ザンテックⅤから読込ます。宜しいですか？"_s;
    return {};
}

DataResult ContactImportRun::write()
{
    // Rows come one at a time from the table read before; the contacts are never all held at once.
    size_t siblingIndex = 0;
    size_t cardIndex = 0;
    // The row sources capture the local indexes by reference and are used only within this call.
    std::function<std::optional<ImportRow>()> nextRow;
    if (m_isVCard) {
        nextRow = [&]() -> std::optional<ImportRow> {
            if (cardIndex == m_vcard.cards.size())
                return std::nullopt;
            const VCardReader::Card &card = m_vcard.cards[cardIndex++];
            ImportRow row;
            row.line = card.line;
            row.fields.com1 = card.company;
            row.fields.com2 = card.unit;
            row.fields.yomi = card.reading;
            row.fields.ubi = card.postalCode;
            row.fields.adr = card.address;
            row.fields.tel = card.tel;
            row.fields.fax = card.fax;
            row.fields.ktel = card.mobile;
            row.fields.tan1 = card.person;
            row.fields.mail = card.mail;
            return row;
        };
    } else if (m_source.sibling) {
        nextRow = [&]() -> std::optional<ImportRow> {
            if (siblingIndex == m_siblingRows.size())
                return std::nullopt;
            const SiblingAddressRecord &r = m_siblingRows[siblingIndex++];
            ImportRow row;
            row.fields.tcode = r.no;
            row.fields.com1 = r.com;
            row.fields.ubi = r.ub;
            row.fields.adr = r.addr;
            row.fields.tel = r.tel;
            row.fields.fax = r.fax;
            row.fields.yomi = r.furi;
            row.fields.tan1 = r.tana;
            row.fields.tan2 = r.tanb;
            row.fields.ktel = r.ktel;
            row.fields.mail = r.maila;
            return row;
        };
    } else {
        // Each table row's notes from reading its group and team columns are held in m_rowNotes.
        // take receives them, and std::exchange clears them.
        nextRow = [this] {
            std::optional<ImportRow> row = m_csv->next();
            m_rowNotes = row ? m_csv->columns().lastNotes() : QStringList();
            return row;
        };
    }

    // Each write makes a fresh ContactImport, so the running number starts again from the options.
    m_numbering = std::make_unique<ContactImport>(m_options);
    auto nextContact = [&]() -> std::optional<ContactRecord> {
        while (std::optional<ImportRow> row = nextRow()) {
            if (std::optional<ContactRecord> contact = m_numbering->take(*row, std::exchange(m_rowNotes, {})))
                return contact;
        }
        return std::nullopt;
    };
    // Nothing to import changes nothing, not even the deletion agreed to above.
    std::optional<ContactRecord> first = nextContact();
    if (!first)
        return DataResult::success();
    AddressBookStore::ImportWrite how;
    how.deleteFirst = m_deleteFirst;
    // For a vCard, the second company field is written only when some card has a unit. Opt-out,
    // group and team columns exist only in a table.
    how.withCom2 = m_isVCard ? std::any_of(m_vcard.cards.cbegin(), m_vcard.cards.cend(),
                                           [](const VCardReader::Card &card) { return !card.unit.isEmpty(); })
                             : m_columns.reads(ImportField::Company2);
    const bool csv = !m_isVCard && !m_source.sibling;
    how.withOptOut = csv && m_columns.reads(ImportField::OptOut);
    how.withGroup = csv && m_columns.reads(ImportField::Group);
    how.withTeams = csv && m_columns.reads(ImportField::Teams);
    using Keep = AddressBookStore::ImportWrite::Keep;
    // Codes numbered from 000001 for a file without them say nothing about who was who before.
    how.keep = !keepsMemberships() ? Keep::Nothing : m_options.fileHasCodes ? Keep::ByCodeThenMail : Keep::ByMail;
    // The callback hands over the contact taken above once, then pulls the next one each time;
    // returning false ends the import. m_keptMemberships receives how many contacts kept their
    // groups and teams.
    return AddressBookStore(m_data).importContacts(
        [&](ContactRecord &out) {
            std::optional<ContactRecord> contact = first ? std::exchange(first, std::nullopt) : nextContact();
            if (contact)
                out = std::move(*contact);
            return contact.has_value();
        },
        how, &m_keptMemberships);
}

ContactImport::Result ContactImportRun::result(const DataResult &written) const
{
    // Problems and warnings from the reader and the numbering are merged and stable-sorted by
    // line. Entries of the same line keep their order, and entries without a line number come
    // first.
    ContactImport::Summary summary;
    summary.read = written.rows;
    summary.problems = m_csv->problems();
    if (m_numbering)
        summary.problems += m_numbering->problems();
    std::stable_sort(summary.problems.begin(), summary.problems.end(),
                     [](const QString &a, const QString &b) { return lineOfProblem(a) < lineOfProblem(b); });
    summary.warnings = m_readerWarnings;
    if (m_numbering)
        summary.warnings += m_numbering->warnings();
    std::stable_sort(summary.warnings.begin(), summary.warnings.end(),
                     [](const QString &a, const QString &b) { return lineOfProblem(a) < lineOfProblem(b); });
    // Counted where the question spoke of it, or where memberships came back all the same.
    if (keepsMemberships() && written.ok && (m_keepAnnounced || m_keptMemberships > 0))
        summary.keptMemberships = m_keptMemberships;
    // Blank rows are counted by the table reader only.
    summary.blankRows = m_csv->blankRows();
    summary.withoutMail = m_numbering ? m_numbering->withoutMail() : 0;
    summary.unreadColumns = m_isVCard ? m_vcard.unreadProperties : m_columns.unreadHeadings();
    if (m_isVCard)
        summary.unreadLabel = u"読まなかった項目"_s;
    // Set for New on a source without codes, which includes every vCard.
    summary.numberedFromOne = !m_options.addNumbering && !m_options.fileHasCodes;
    return ContactImport::resultOf(summary);
}
