/*
 * Builds each recipient's copy of a stored run. The constructor splits the run body into lines
 * once, and whether those lines hold merge tokens fixes the rule every copy follows. messageFor
 * then either replaces the first line with a salutation or merges the fields into the body, and it
 * merges the subject in both cases. SendPreview holds either such a RunCopy with its recipient
 * list or one ready message. Whether the copy is present selects the mode for count, message,
 * indexOf and who.
 */
#include "RunCopy.h"

#include "MailAddress.h"
#include "SendText.h"
#include "TextHelpers.h"

#include <utility>

using namespace Qt::StringLiterals;

// The m_replacesFirstLine initializer reads m_body. That works only because m_body is declared
// before it in the class and so is initialized first; reordering the members would test an empty
// list.
RunCopy::RunCopy(const MailServerSettings &server, const QString &senderName, const SendRunRecord &run,
                 MergeFields::NoPerson noPerson)
    : m_server(server), m_senderName(senderName), m_run(run), m_body(SendText::bodyLines(run.body)),
      m_noPerson(noPerson), m_replacesFirstLine(!MergeFields::hasTokens(m_body))
{
}

QString RunCopy::salutationFor(const ContactRecord &contact) const
{
    return m_replacesFirstLine ? SendText::bulkSalutation(contact.com1, contact.tan1) : QString();
}

MailMessage RunCopy::messageFor(const ContactRecord &contact) const
{
    // Under the old rule no field in the body is merged: only the first line changes and the rest
    // goes out as written.
    const QStringList lines = m_replacesFirstLine ? SendText::withFirstLine(m_body, salutationFor(contact))
                                                  : MergeFields::mergedLines(m_body, contact, m_noPerson);
    MailMessage message =
        SendText::composeMessage(m_server, m_senderName, contact.mail, m_run.cc, m_run.bcc,
                                 MergeFields::merged(m_run.subject, contact, m_noPerson), lines, m_run.attachments);
    // Set after composing, so the run's List-Unsubscribe value is the same on every copy.
    message.listUnsubscribe = m_run.listUnsubscribe;
    return message;
}

bool RunCopy::receives(const ContactRecord &contact, bool includeUndeliverable)
{
    // Opt-out excludes in every case. An undeliverable contact passes only when
    // includeUndeliverable is set, and it still needs a non-empty, valid address.
    if (contact.optOut || (contact.undeliverable && !includeUndeliverable))
        return false;
    return !contact.mail.isEmpty() && isValidMailAddress(contact.mail);
}

SendPreview::SendPreview(RunCopy copy, std::vector<ContactRecord> recipients)
    : m_copy(std::move(copy)), m_recipients(std::move(recipients))
{
}

SendPreview::SendPreview(MailMessage single) : m_single(std::move(single)) {}

int SendPreview::count() const
{
    return m_copy ? int(m_recipients.size()) : 1;
}

MailMessage SendPreview::message(int index) const
{
    if (!m_copy)
        return m_single;
    // An out-of-range index gives a default MailMessage instead of failing.
    if (index < 0 || index >= count())
        return {};
    return m_copy->messageFor(m_recipients[size_t(index)]);
}

int SendPreview::indexOf(const QString &code) const
{
    // In single-message mode the list is empty, so this always returns -1.
    for (size_t i = 0; i < m_recipients.size(); ++i) {
        if (m_recipients[i].tcode == code)
            return int(i);
    }
    return -1;
}

QString SendPreview::who(int index) const
{
    if (!m_copy || index < 0 || index >= count())
        return {};
    const ContactRecord &contact = m_recipients[size_t(index)];
    QStringList parts{contact.tcode};
    // Example: code 000003 with com1 " デルタ " and a tan1 of only blanks gives "000003 デルタ". Blank
    // parts are dropped, so no doubled spaces appear.
    for (const QString &part :
         {trimFullWidthBlanks(trimBlanks(contact.com1)), trimFullWidthBlanks(trimBlanks(contact.tan1))}) {
        if (!part.isEmpty())
            parts << part;
    }
    return parts.join(u' ');
}
