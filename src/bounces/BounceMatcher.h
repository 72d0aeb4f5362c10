#pragma once

#include "BounceReport.h"

#include <QHash>
#include <QString>

#include <vector>

class Database;

// A failed recipient with the contact it belongs to.
struct BounceMatch
{
    QString contactCode; // empty: no contact has this address or sent message
    QString contactName; // Com1
    QString address;
    QString status;
    QString meaning;
    QString diagnostic;
    bool permanent = true;
    bool byMessageId = false; // found by the Message-ID of the copy sent, not by the address

    bool operator==(const BounceMatch &) const = default;
};

struct BounceMatches
{
    std::vector<BounceMatch> permanent; // 5.x.x: the ones to mark undeliverable when the user confirms
    std::vector<BounceMatch> temporary; // 4.x.x: only listed
    std::vector<BounceMatch> unmatched; // failed recipients that belong to no contact
    QString error;                      // Japanese; set when the address book could not be read
};

// Matches the notices' failed recipients to the address book: by the recipient's address (any of a
// contact's addresses, ignoring case), else by the Message-ID a run gave the returned copy
// (contactByMessageId: Message-ID without angle brackets → contact code, then the send history's
// record of that Message-ID). One row per contact and
// address; a permanent failure hides a temporary one of the same address.
BounceMatches matchBounces(const std::vector<BounceReport> &reports, Database &data,
                           const QHash<QString, QString> &contactByMessageId = {});
