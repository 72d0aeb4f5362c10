#pragma once

#include "BounceReport.h"

#include <QByteArrayView>
#include <QString>

// Reads returned-mail notices: delivery status notifications (multipart/report;
// report-type=delivery-status) and the common non-standard shapes that quote the returned message
// (text/rfc822-headers, message/rfc822, or quoted in the body), Japanese providers' texts included.
namespace BounceParser {

// The notice in message (the whole message as read from the mailbox). A message that is not a
// returned-mail notice gives isBounce false and no recipients.
BounceReport parse(QByteArrayView message);

// Whether the header block of a message (everything up to the first blank line) looks like a
// returned-mail notice: cheap enough to decide which messages of a mailbox to read whole.
bool headersLookLikeBounce(QByteArrayView headers);

// The Japanese meaning of an enhanced status code (RFC 3463), "5.1.1" → "宛先のメールアドレスがありません".
QString statusMeaning(const QString &status);

} // namespace BounceParser
