#pragma once

#include <QString>
#include <QStringList>

#include <vector>

// One recipient a returned-mail notice says was not delivered.
struct BounceRecipient
{
    QString address;       // the failed recipient, as the notice gives it
    QString status;        // enhanced status code "5.1.1"; derived from the reply when the notice gives none
    QString diagnostic;    // the server's reply or the notice's own explanation
    QString meaning;       // Japanese meaning of the status
    bool permanent = true; // class 5 (permanent); false for class 4 (temporary, a delay)

    bool operator==(const BounceRecipient &) const = default;
};

// What one returned-mail notice says.
struct BounceReport
{
    bool isBounce = false;      // a delivery-status report, or a returned-mail notice in a known shape
    bool standard = false;      // a multipart/report; report-type=delivery-status
    QString originalMessageId;  // Message-ID of the returned message, without angle brackets; may be empty
    QStringList copyRecipients; // the To addresses of the returned copy: where that copy was sent; may be empty
    QString noticeId; // the notice's own Message-ID without angle brackets, or "sha256:…" of it when it has none
    std::vector<BounceRecipient> recipients;
};
