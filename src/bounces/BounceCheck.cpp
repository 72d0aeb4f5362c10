/*
 * Reads the mailbox settings the check needs, then keeps and presents what one returned-mail check
 * found. readMailboxSettings gives either ready MailboxSettings or a Japanese problem text that
 * names what to fix on the settings page. BounceCheck::match stores the result of matchBounces
 * together with a map from notice id to original Message-ID. rows, summary, contactsToMark and
 * markPermanent all work on that stored result, so match must run first. BounceListModel only
 * shows the rows it is handed by setRows.
 */
#include "BounceCheck.h"

#include "BounceNoticeStore.h"
#include "Clock.h"
#include "Database.h"
#include "Settings.h"

#include <QFileInfo>
#include <QSet>

using namespace Qt::StringLiterals;

namespace {

// Appended to every problem text so that the user is told where in the settings the value is
// entered.
const QString settingsPlace = u"「設定」ページの「受信メールボックス（不達メールの確認）」"_s;

} // namespace

MailboxSettingsRead readMailboxSettings(Settings &settings)
{
    MailboxSettingsRead read;
    MailboxSettings &mailbox = read.settings;
    mailbox.host = settings.readString(u"MailboxHost"_s).trimmed();
    mailbox.user = settings.readString(u"MailboxUser"_s).trimmed();
    // Only a stored 1 selects POP3; every other value selects IMAP. The security setting below
    // follows the same rule.
    mailbox.protocol = settings.readInteger(u"MailboxProtocol"_s) == 1 ? MailboxSettings::Protocol::Pop3
                                                                       : MailboxSettings::Protocol::Imap;
    mailbox.security = settings.readInteger(u"MailboxSecurity"_s) == 1 ? MailboxSettings::Security::StartTls
                                                                       : MailboxSettings::Security::Implicit;
    mailbox.caCertificatesFile = settings.readString(u"MailboxCAFile"_s).trimmed();
    // The unreadable flag separates a password that could not be read from one that was never
    // entered.
    const StoredPassword password = settings.readPassword(u"MailboxPass"_s);
    mailbox.password = password.text;

    QStringList missing;
    if (mailbox.host.isEmpty())
        missing << u"受信サーバー"_s;
    if (mailbox.user.isEmpty())
        missing << u"ユーザー"_s;
    // An unreadable password is not listed as missing. If a field is also empty, only the
    // missing-fields message is shown. For example, with no host and an unreadable password, the
    // message asks only for the server.
    if (mailbox.password.isEmpty() && !password.unreadable)
        missing << u"パスワード"_s;
    if (!missing.isEmpty()) {
        // The missing names are joined with the Japanese comma, for example server and user become
        // one list of two names in a single sentence.
        read.problem = u"受信メールボックスの設定が足りないため、不達メールを確認できません。"_s + settingsPlace +
                       u"で%1を入力してから、もう一度確認してください。"_s.arg(missing.join(u"、"_s));
        return read;
    }
    if (password.unreadable) {
        read.problem = passwordUnreadableMessage();
        return read;
    }
    // A blank port is not parsed, so mailbox.port keeps its default.
    const QString port = settings.readString(u"MailboxPort"_s).trimmed();
    if (!port.isEmpty()) {
        bool ok = false;
        mailbox.port = port.toInt(&ok);
        // A value that does not parse, such as "abc", fails, as do "0" and "70000", which parse
        // but fall outside 1–65535. The port is reset to 0 so that no rejected value is left in
        // the returned settings.
        if (!ok || mailbox.port < 1 || mailbox.port > 65535) {
            read.problem = u"受信メールボックスのポート番号「%1」が正しくありません。"_s.arg(port) + settingsPlace +
                           u"で 1 から 65535 までの番号を入れるか、空欄（標準の番号）にしてください。"_s;
            mailbox.port = 0;
            return read;
        }
    }
    // The path must name an existing regular file, so a folder path is rejected too.
    if (!mailbox.caCertificatesFile.isEmpty() && !QFileInfo(mailbox.caCertificatesFile).isFile()) {
        read.problem = u"受信メールボックスの証明書ファイル「%1」が見つかりません。"_s.arg(mailbox.caCertificatesFile) +
                       settingsPlace + u"でファイルを選び直すか、空欄にしてください。"_s;
        return read;
    }
    // An empty problem here tells the caller the check can start.
    return read;
}

// Copies each notice's report, matches the reports, and rebuilds m_originalByNotice from every
// report that has a notice id, whether or not it matched a contact. markPermanent later uses that
// map to store each notice's original Message-ID. The map is cleared first so that ids from an
// earlier check do not survive.
bool BounceCheck::match(const std::vector<FoundNotice> &notices, Database &data,
                        const QHash<QString, QString> &contactByMessageId)
{
    std::vector<BounceReport> reports;
    reports.reserve(notices.size());
    for (const FoundNotice &notice : notices)
        reports.push_back(notice.report);
    // Replaced even when matching fails. In that case the lists come back empty, so no row of an
    // earlier check is left to mark.
    m_matches = matchBounces(reports, data, contactByMessageId);
    m_originalByNotice.clear();
    for (const BounceReport &report : reports)
        if (!report.noticeId.isEmpty())
            m_originalByNotice.insert(report.noticeId, report.originalMessageId);
    return m_matches.error.isEmpty();
}

bool BounceCheck::markable(const BounceMatch &match)
{
    // A permanent flag alone is not enough. "5.1.1" with permanent set is markable, while a
    // permanent failure with "4.4.7" or with an empty status is not.
    return match.permanent && match.status.startsWith(u'5');
}

// Row fields are {match, matched, markable, recorded}. Only the first group gets markable set, so
// recorded rows can never be marked a second time.
std::vector<BounceRow> BounceCheck::rows() const
{
    std::vector<BounceRow> rows;
    for (const BounceMatch &match : m_matches.permanent)
        if (!match.recorded && markable(match))
            rows.push_back({match, true, true, false});
    // Permanent failures without a class-5 status are listed next to the temporary ones, as
    // matched but not markable.
    for (const BounceMatch &match : m_matches.permanent)
        if (!match.recorded && !markable(match))
            rows.push_back({match, true, false, false});
    for (const BounceMatch &match : m_matches.temporary)
        if (!match.recorded)
            rows.push_back({match, true, false, false});
    for (const BounceMatch &match : m_matches.unmatched)
        if (!match.recorded)
            rows.push_back({match, false, false, false});
    // Recorded permanent and recorded temporary rows share one group, in that order.
    for (const auto *list : {&m_matches.permanent, &m_matches.temporary})
        for (const BounceMatch &match : *list)
            if (match.recorded)
                rows.push_back({match, true, false, true});
    for (const BounceMatch &match : m_matches.unmatched)
        if (match.recorded)
            rows.push_back({match, false, false, true});
    return rows;
}

// One entry per contact in order of first appearance. A contact with two failing addresses gives
// one code.
QStringList BounceCheck::contactsToMark() const
{
    QStringList codes;
    for (const BounceMatch &match : m_matches.permanent)
        if (!match.recorded && markable(match) && !codes.contains(match.contactCode))
            codes << match.contactCode;
    return codes;
}

QString BounceCheck::summary() const
{
    // Permanent failures are counted by contact, not by row. Other matched rows that are not
    // markable, including permanent failures without a class-5 status, count as temporary.
    // Example: one contact failing at two 5.x.x addresses, plus one 4.x.x row, gives 1 and 1.
    const qsizetype permanent = contactsToMark().size();
    qsizetype temporary = 0;
    qsizetype unmatched = 0;
    qsizetype recorded = 0;
    for (const BounceRow &row : rows()) {
        if (row.recorded)
            ++recorded;
        else if (!row.matched)
            ++unmatched;
        else if (!row.markable)
            ++temporary;
    }
    // If every row is recorded, the text gives the recorded count; if there are no rows at all, it
    // says none were found.
    if (permanent + temporary + unmatched == 0)
        return recorded == 0 ? u"不達メールは見つかりませんでした。"_s
                             : u"新しい不達メールはありません（記録済み %1 件）。"_s.arg(recorded);
    QString text =
        u"届かなかった連絡先 %1 件（不達として記録できます）、一時的に届かなかったもの %2 件（記録しません）"_s
            .arg(permanent)
            .arg(temporary);
    if (unmatched > 0)
        text += u"、該当する連絡先なし %1 件"_s.arg(unmatched);
    if (recorded > 0)
        text += u"、記録済み %1 件"_s.arg(recorded);
    return text + u"。"_s;
}

// Builds one mark per contact and one notice per id, then writes them all in one call. After a
// successful write, each row in every list that shares a written notice id becomes recorded. That
// includes temporary and unmatched recipients of the same notice.
BounceCheck::MarkResult BounceCheck::markPermanent(Database &data, const QDate &date)
{
    MarkResult result;
    std::vector<BounceNoticeStore::Mark> marks;
    std::vector<BounceNoticeStore::Notice> notices;
    QSet<QString> codes;
    QSet<QString> noticeIds;
    for (const BounceMatch &match : m_matches.permanent) {
        if (match.recorded || !markable(match))
            continue;
        if (!codes.contains(match.contactCode)) {
            codes.insert(match.contactCode);
            // Only the first match of a contact supplies the mail field and the reply. Later
            // addresses of that contact add only their notice ids.
            marks.push_back({match.contactCode, match.contactMail, replyText(match)});
        }
        for (const QString &id : match.noticeIds) {
            if (noticeIds.contains(id))
                continue;
            noticeIds.insert(id);
            notices.push_back({id, m_originalByNotice.value(id)});
        }
    }
    // With nothing to mark, nothing is written, the result stays zero and no row changes.
    if (marks.empty())
        return result;
    const DataResult written = BounceNoticeStore(data).recordMarks(marks, notices, date, Clock::now());
    // On failure, no row is flagged recorded, so the same contacts can be marked again after the
    // storage is fixed.
    if (!written.ok) {
        result.error = u"不達の記録を保存できませんでした（どの連絡先も記録していません）。"
                       u"データの保存先を確認してから、もう一度記録してください。\n詳細: "_s +
                       written.message;
        return result;
    }
    result.marked = written.rows;
    // Marks whose contact was not updated count as changed. Example: 3 marks written but 2 rows
    // affected gives marked 2 and changed 1.
    result.changed = int(marks.size()) - written.rows;
    // Every failure these notices name is recorded now.
    for (auto *list : {&m_matches.permanent, &m_matches.temporary, &m_matches.unmatched})
        for (BounceMatch &match : *list)
            if (std::any_of(match.noticeIds.begin(), match.noticeIds.end(),
                            [&](const QString &id) { return noticeIds.contains(id); }))
                match.recorded = true;
    return result;
}

QString BounceCheck::replyText(const BounceMatch &match)
{
    // The server's words come first, with whitespace folded. The meaning is used only when the
    // server gave no diagnostic text.
    QString reply = match.diagnostic.simplified();
    if (reply.isEmpty())
        reply = match.meaning;
    // The status is prefixed unless it already appears in the text. "550 5.1.1 user unknown" stays
    // as it is, while "mailbox unknown" with status 5.1.1 becomes "5.1.1 mailbox unknown".
    if (!match.status.isEmpty() && !reply.contains(match.status))
        reply = match.status + u' ' + reply;
    return reply.trimmed();
}

void BounceListModel::setRows(std::vector<BounceRow> rows)
{
    // The whole list is replaced, so views are reset rather than told of single rows.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

int BounceListModel::rowCount(const QModelIndex &parent) const
{
    // A flat table: no index has child rows.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int BounceListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

// The checks run in order: recorded, then markable, then an unmatched class-5 permanent failure.
// Everything else, including a matched permanent failure without a class-5 status, gets the
// temporary label.
QString BounceListModel::kindText(const BounceRow &row)
{
    if (row.recorded)
        return u"記録済み"_s;
    if (row.markable)
        return u"不達"_s;
    if (!row.matched && BounceCheck::markable(row.match))
        return u"不達（記録しません）"_s;
    return u"一時的（記録しません）"_s;
}

QVariant BounceListModel::data(const QModelIndex &index, int role) const
{
    // Tooltips answer with the same text as the cell, and all other roles are empty.
    if (!index.isValid() || index.row() >= rowCount() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    const BounceRow &row = m_rows.at(size_t(index.row()));
    const BounceMatch &match = row.match;
    switch (index.column()) {
    case ContactColumn:
        // Matched rows show code and name together, while unmatched rows show a fixed label
        // instead.
        return row.matched ? match.contactCode + u' ' + match.contactName : u"該当する連絡先なし"_s;
    case AddressColumn:
        return match.address;
    case StatusColumn:
        return match.status;
    case MeaningColumn:
        return match.meaning;
    case KindColumn:
        return kindText(row);
    case ReplyColumn:
        // The reply column shows the server's diagnostic alone, without the status prefix that
        // replyText adds for marks.
        return match.diagnostic.simplified();
    default:
        return {};
    }
}

QVariant BounceListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    static const QStringList titles = {u"連絡先"_s, u"メールアドレス"_s, u"状態"_s,
                                       u"意味"_s,   u"区分"_s,           u"サーバーの返事"_s};
    // The titles follow the order of the Column enum.
    return section >= 0 && section < titles.size() ? QVariant(titles.at(section)) : QVariant();
}
