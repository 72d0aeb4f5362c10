#pragma once

#include "BounceReport.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <vector>

class Database;

// A failed recipient with the contact it belongs to.
struct BounceMatch
{
    QString contactCode; // empty: no contact has this address (any more)
    QString contactName; // Com1
    QString contactMail; // the contact's mail field as it was read: a mark is written only while it still reads so
    QString address;
    QString status;
    QString meaning;
    QString diagnostic;
    bool permanent = true;
    bool byMessageId = false; // found by the Message-ID of the copy sent, not by the address
    bool recorded = false;    // every notice of this row was recorded by an earlier check
    QStringList noticeIds;    // the notices that name this failure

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
// record of that Message-ID) — but only while that contact still has the address the copy was sent to
// (the returned copy's To): a contact whose address was corrected since is never matched by its old copy.
// Notices an earlier check recorded (BounceNoticeStore) give rows marked recorded. One row per contact,
// address and recorded or not; a permanent failure hides a temporary one of the same address, and a new
// failure a recorded one.
BounceMatches matchBounces(const std::vector<BounceReport> &reports, Database &data,
                           const QHash<QString, QString> &contactByMessageId = {});
