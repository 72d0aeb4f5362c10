#include "MailboxRefusal.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

bool refusesMailbox(const MailResult &result)
{
    return !result.ok && result.kind == MailResult::Failure::Refused &&
           refusesMailbox(result.reply, result.atRecipient);
}

bool refusesMailbox(const QString &reply, bool atRecipient)
{
    static const QRegularExpression line(u"^(\\d{3})(?:[ -](\\d)\\.(\\d{1,3})\\.(\\d{1,3})\\b)?"_s);
    const QRegularExpressionMatch match = line.match(reply.trimmed());
    if (!match.hasMatch() || !match.captured(1).startsWith(u'5'))
        return false;
    if (match.hasCaptured(2) && !match.captured(2).isEmpty()) {
        const QString subject = match.captured(3);
        const QString detail = match.captured(4);
        return match.captured(2) == u"5"_s && (subject == u"1"_s || (subject == u"2"_s && detail == u"1"_s));
    }
    const QString code = match.captured(1);
    return atRecipient && (code == u"550"_s || code == u"551"_s || code == u"553"_s);
}
