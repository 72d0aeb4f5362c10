#include "BounceMatcher.h"

#include "AddressBookStore.h"
#include "Database.h"
#include "HistoryStore.h"

#include <QRegularExpression>
#include <QSet>

using namespace Qt::StringLiterals;

BounceMatches matchBounces(const std::vector<BounceReport> &reports, Database &data,
                           const QHash<QString, QString> &contactByMessageId)
{
    // The address book read once: address → contact (a contact's mail field may hold several).
    QHash<QString, QString> codeByAddress;
    QHash<QString, QString> nameByCode;
    BounceMatches matches;
    const bool read = AddressBookStore(data).forEachContact(false, [&](const ContactRecord &contact) {
        nameByCode.insert(contact.tcode, contact.com1);
        static const QRegularExpression separators(u"[\\s,;、，；]+"_s);
        const QStringList addresses = contact.mail.split(separators, Qt::SkipEmptyParts);
        for (const QString &address : addresses)
            if (address.contains(u'@') && !codeByAddress.contains(address.toLower()))
                codeByAddress.insert(address.toLower(), contact.tcode);
    });
    if (!read) {
        matches.error = u"住所録を読めなかったため、不達メールを宛先と照合できませんでした。"
                        u"データの保存先を確認してから、もう一度確認してください。\n詳細: "_s +
                        data.lastError();
        return matches;
    }

    QHash<QString, size_t> permanentRow; // contact code + address → row in permanent
    QHash<QString, size_t> temporaryRow;
    for (const BounceReport &report : reports) {
        for (const BounceRecipient &recipient : report.recipients) {
            BounceMatch match;
            match.address = recipient.address;
            match.status = recipient.status;
            match.meaning = recipient.meaning;
            match.diagnostic = recipient.diagnostic;
            match.permanent = recipient.permanent;
            match.contactCode = codeByAddress.value(recipient.address.toLower());
            if (match.contactCode.isEmpty() && !report.originalMessageId.isEmpty()) {
                match.contactCode = contactByMessageId.value(report.originalMessageId);
                // Else the history: every copy sent keeps its Message-ID with its record (of a contact
                // still in the book).
                if (match.contactCode.isEmpty()) {
                    const std::optional<HistoryRecord> sent =
                        HistoryStore(data).historyByMessageId(report.originalMessageId);
                    if (sent && nameByCode.contains(sent->scode))
                        match.contactCode = sent->scode;
                }
                match.byMessageId = !match.contactCode.isEmpty();
            }
            if (match.contactCode.isEmpty()) {
                matches.unmatched.push_back(match);
                continue;
            }
            match.contactName = nameByCode.value(match.contactCode);
            const QString key = match.contactCode + u'\n' + match.address.toLower();
            if (match.permanent) {
                if (permanentRow.contains(key))
                    continue;
                permanentRow.insert(key, matches.permanent.size());
                matches.permanent.push_back(match);
            } else if (!temporaryRow.contains(key)) {
                temporaryRow.insert(key, matches.temporary.size());
                matches.temporary.push_back(match);
            }
        }
    }
    // A permanent failure of the same address wins over a temporary one.
    std::erase_if(matches.temporary, [&](const BounceMatch &match) {
        return permanentRow.contains(match.contactCode + u'\n' + match.address.toLower());
    });
    return matches;
}
