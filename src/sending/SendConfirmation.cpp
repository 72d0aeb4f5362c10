/*
 * Composes the confirmation text asked before a run over a listing, and names a contact by its
 * code. forListing puts each recipient into at most one bucket, testing the reasons in a fixed
 * order. It builds the text from the number that will be sent, then one clause for each non-empty
 * bucket.
 */
#include "SendConfirmation.h"
#include "AddressBookStore.h"

#include "Database.h"
#include "MailAddress.h"
#include "TextHelpers.h"

using namespace Qt::StringLiterals;

namespace SendConfirmation {

QString forListing(const std::vector<ContactBrief> &recipients, bool includeUndeliverable, const QString &whom,
                   const QString &what)
{
    int optedOut = 0;
    int undeliverable = 0;
    int undeliverableIncluded = 0;
    int none = 0;
    int bad = 0;
    int legacy = 0;
    // The first matching test wins. For example, a contact that is both opted out and
    // undeliverable counts only as opted out, and an included undeliverable contact with a legacy
    // address counts only as included.
    for (const ContactBrief &recipient : recipients) {
        if (recipient.optOut)
            ++optedOut;
        else if (recipient.undeliverable && !includeUndeliverable)
            ++undeliverable;
        else if (recipient.undeliverable && recipient.mail.isEmpty())
            ++none;
        else if (recipient.undeliverable && isValidMailAddress(recipient.mail))
            ++undeliverableIncluded;
        else if (recipient.mail.isEmpty())
            ++none;
        else if (!isValidMailAddress(recipient.mail))
            ++bad;
        else if (addressForm(recipient.mail) == AddressForm::Legacy)
            ++legacy; // sent, in the quoted form
    }
    // The sent count is the total minus the four passed-over buckets; legacy and included
    // undeliverable ones are still sent. Example: 10 recipients with 1 opted out and 2 without an
    // address give 7.
    QString text = whom + u" %1 件に"_s.arg(int(recipients.size()) - optedOut - undeliverable - none - bad) + what;
    if (optedOut > 0)
        text += u"配信停止のため送信しない宛先: %1 件。"_s.arg(optedOut);
    if (undeliverable > 0)
        text += u"不達のため送信しない宛先: %1 件（送るには「不達の連絡先にも送る」を選んでください）。"_s.arg(
            undeliverable);
    if (undeliverableIncluded > 0)
        text += u"不達の連絡先 %1 件にも送ります。"_s.arg(undeliverableIncluded);
    if (none > 0)
        text += u"アドレスがないため送信しない宛先: %1 件。"_s.arg(none);
    if (bad > 0)
        text += u"アドレスが正しくないため送信しない宛先: %1 件。"_s.arg(bad);
    if (legacy > 0)
        text += u"旧形式のアドレス %1 件（引用符で囲んだ形で送ります）。"_s.arg(legacy);
    return text + u"宜しいですか？"_s;
}

QString who(Database &data, const QString &code)
{
    const std::optional<ContactRecord> contact = AddressBookStore(data).contactByCode(code);
    // An unknown code gives the code alone.
    return contact ? code + u' ' + trimFullWidthBlanks(contact->com1) : code;
}

} // namespace SendConfirmation
