#pragma once

#include "DataRecords.h"
#include "SendJournalRecords.h"

#include <QDate>
#include <QHash>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

class Database;
class Settings;

// Copies a run would repeat: recipients who already got the same message (the same stored message, or
// the same subject and body) lately or from a run still open, and recipients of the run who share one
// address. A run leaves them out unless the user chooses to send to everyone.
struct RepeatedCopies
{
    // Reasons of the recipients left out, as the journal keeps them.
    static const QString alreadySentReason;
    static const QString sameAddressReason;

    std::map<QString, QString> sentBefore;  // code → when the latest copy went ("yyyymmdd…")
    std::map<QString, QString> sameAddress; // code → the code of the first recipient with that address
    QHash<QString, QString> addresses;      // code → address, of those sharing one

    bool any() const { return !sentBefore.empty() || !sameAddress.empty(); }
    // For the confirmation: "このうち 64 件には 12/14 に同じメッセージを送信済みです。…"
    QString sentence() const;
    // Code → journal reason of every recipient to leave out.
    QHash<QString, QString> leaveOut() const;
    // One status line for each recipient left out, with the contact as the status list names it.
    QStringList statusLines(Database &data) const;
};

namespace SendRepeats {

// "SameMsgDays" of the settings: how many days back the history is searched (30 when not set; 0: only
// runs still open).
int lookbackDays(Settings &settings);

// The body after its first line as a run keeps it (lines joined by "\n") and as the history keeps it
// (each line ended by CR LF).
QString runBodyAfterFirstLine(const QString &body);
QString historyBodyAfterFirstLine(const QString &body);

// The repeated copies of run among recipients (listing order); those the run would skip anyway (opted
// out, marked 不達 unless included, without a usable address) are not counted. nullopt on a read failure
// (the database's lastError()).
std::optional<RepeatedCopies> find(Database &data, const SendRunRecord &run,
                                   const std::vector<ContactBrief> &recipients, bool includeUndeliverable, int days,
                                   const QDate &today);

// Before an open run goes on: its recipients still to send who got the same message from another send
// since the run started are skipped ("同じメッセージを送信済み"). The status lines of those skipped.
std::optional<QStringList> skipSentElsewhere(Database &data, qint64 runId);

} // namespace SendRepeats
