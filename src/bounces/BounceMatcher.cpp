/*
 * Matches the failed recipients of bounce reports to the address book. The address book is read
 * once into lookup maps, and the notice store tells which notice ids are already recorded. Each
 * recipient of each report then becomes a BounceMatch. It is matched by address, or else by the
 * Message-ID of the returned copy, and merged by key into the permanent, temporary or unmatched
 * list. Finally, rows hidden by a newer or stronger failure are erased. On a read failure, the
 * result carries only the error text.
 */
#include "BounceMatcher.h"

#include "AddressBookStore.h"
#include "BounceNoticeStore.h"
#include "Database.h"
#include "HistoryStore.h"

#include <QRegularExpression>
#include <QSet>

using namespace Qt::StringLiterals;

namespace {

// The database's last error is appended as detail.
QString readFailure(Database &data)
{
    return u"住所録を読めなかったため、不達メールを宛先と照合できませんでした。"
           u"データの保存先を確認してから、もう一度確認してください。\n詳細: "_s +
           data.lastError();
}

// Adds match to rows unless a row of the same key is there; the notices of both are kept on the row.
void addRow(std::vector<BounceMatch> &rows, QHash<QString, size_t> &rowOfKey, const QString &key,
            const BounceMatch &match)
{
    // An existing row keeps its own status and diagnostic, and only gains the notice ids it lacks.
    if (const auto found = rowOfKey.constFind(key); found != rowOfKey.constEnd()) {
        QStringList &ids = rows[found.value()].noticeIds;
        for (const QString &id : match.noticeIds)
            if (!ids.contains(id))
                ids.append(id);
        return;
    }
    // The index is stored before push_back, so it equals the new row's position.
    rowOfKey.insert(key, rows.size());
    rows.push_back(match);
}

} // namespace

BounceMatches matchBounces(const std::vector<BounceReport> &reports, Database &data,
                           const QHash<QString, QString> &contactByMessageId)
{
    // The address book read once: address → contact (a contact's mail field may hold several).
    QHash<QString, QString> codeByAddress;
    QHash<QString, QSet<QString>> addressesByCode;
    QHash<QString, QString> nameByCode;
    QHash<QString, QString> mailByCode;
    BounceMatches matches;
    const bool read = AddressBookStore(data).forEachContact(false, [&](const ContactRecord &contact) {
        nameByCode.insert(contact.tcode, contact.com1);
        mailByCode.insert(contact.tcode, contact.mail);
        static const QRegularExpression separators(u"[\\s,;、，；]+"_s);
        const QStringList addresses = contact.mail.split(separators, Qt::SkipEmptyParts);
        for (const QString &address : addresses) {
            // Tokens without an @ are skipped.
            if (!address.contains(u'@'))
                continue;
            addressesByCode[contact.tcode].insert(address.toLower());
            // For address matching, the first contact read that holds an address keeps it.
            // addressesByCode still lists the address under every contact that has it.
            if (!codeByAddress.contains(address.toLower()))
                codeByAddress.insert(address.toLower(), contact.tcode);
        }
    });
    if (!read) {
        matches.error = readFailure(data);
        return matches;
    }
    // Reports without a notice id are not looked up and never count as recorded.
    QStringList noticeIds;
    for (const BounceReport &report : reports)
        if (!report.noticeId.isEmpty())
            noticeIds.append(report.noticeId);
    const std::optional<QSet<QString>> recorded = BounceNoticeStore(data).recordedOf(noticeIds);
    if (!recorded) {
        matches.error = readFailure(data);
        return matches;
    }

    // The contact a copy went to, by its Message-ID: the run's own list, else the send history.
    auto contactOfCopy = [&](const QString &messageId) {
        // The run's own map is tried first; the send history is asked only when the map has no
        // contact for the Message-ID.
        QString code = contactByMessageId.value(messageId);
        if (code.isEmpty()) {
            const std::optional<HistoryRecord> sent = HistoryStore(data).historyByMessageId(messageId);
            if (sent)
                code = sent->scode;
        }
        return code;
    };

    QHash<QString, size_t> permanentRow; // recorded or not + contact code + address → row in permanent
    QHash<QString, size_t> temporaryRow;
    QHash<QString, size_t> unmatchedRow;
    for (const BounceReport &report : reports) {
        // Recorded or not is a property of the notice, so every recipient of one notice shares it.
        const bool noticeRecorded = !report.noticeId.isEmpty() && recorded->contains(report.noticeId);
        for (const BounceRecipient &recipient : report.recipients) {
            BounceMatch match;
            match.address = recipient.address;
            match.status = recipient.status;
            match.meaning = recipient.meaning;
            match.diagnostic = recipient.diagnostic;
            match.permanent = recipient.permanent;
            match.recorded = noticeRecorded;
            if (!report.noticeId.isEmpty())
                match.noticeIds.append(report.noticeId);
            // Both sides are lowercased, so case is ignored.
            match.contactCode = codeByAddress.value(recipient.address.toLower());
            if (match.contactCode.isEmpty() && !report.originalMessageId.isEmpty()) {
                // A notice naming another address (a forward, an alias) belongs to the contact who got the
                // copy only while that contact still has the address the copy was sent to.
                const QString code = contactOfCopy(report.originalMessageId);
                // An empty code gives an empty set, so stillThere is false and no contact is
                // chosen.
                const QSet<QString> current = addressesByCode.value(code);
                const bool stillThere =
                    std::any_of(report.copyRecipients.begin(), report.copyRecipients.end(),
                                [&](const QString &sentTo) { return current.contains(sentTo.toLower()); });
                if (!code.isEmpty() && stillThere) {
                    match.contactCode = code;
                    match.byMessageId = true;
                }
            }
            // The state prefix keeps recorded and new failures with the same key as separate rows.
            const QString state = noticeRecorded ? u"R\n"_s : u"N\n"_s;
            if (match.contactCode.isEmpty()) {
                // Unmatched rows are keyed by address and status, so one address failing with two
                // statuses gives two rows.
                addRow(matches.unmatched, unmatchedRow, state + match.address.toLower() + u'\n' + match.status, match);
                continue;
            }
            match.contactName = nameByCode.value(match.contactCode);
            match.contactMail = mailByCode.value(match.contactCode);
            // Status is not part of a matched key, so the first notice's status stands for the
            // row.
            const QString key = state + match.contactCode + u'\n' + match.address.toLower();
            addRow(match.permanent ? matches.permanent : matches.temporary,
                   match.permanent ? permanentRow : temporaryRow, key, match);
        }
    }
    // A permanent failure of the same address wins over a temporary one, and a new one over a recorded one.
    auto sameFailure = [](const BounceMatch &match, const QString &state) -> QString {
        return state + match.contactCode + u'\n' + match.address.toLower();
    };
    // The row maps serve only as key sets from here on, so their indices need not follow the
    // erasing. Example: a new 4.x.x and a new 5.x.x for the same contact and address leave only
    // the permanent row.
    std::erase_if(matches.temporary, [&](const BounceMatch &match) {
        return permanentRow.contains(sameFailure(match, u"N\n"_s)) ||
               (match.recorded && (permanentRow.contains(sameFailure(match, u"R\n"_s)) ||
                                   temporaryRow.contains(sameFailure(match, u"N\n"_s))));
    });
    // A recorded permanent row gives way to a new permanent row for the same contact and address.
    std::erase_if(matches.permanent, [&](const BounceMatch &match) {
        return match.recorded && permanentRow.contains(sameFailure(match, u"N\n"_s));
    });
    // A recorded unmatched row gives way to a new one with the same address and status.
    std::erase_if(matches.unmatched, [&](const BounceMatch &match) {
        return match.recorded && unmatchedRow.contains(u"N\n"_s + match.address.toLower() + u'\n' + match.status);
    });
    return matches;
}
