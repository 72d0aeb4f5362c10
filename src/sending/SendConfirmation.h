#pragma once

#include "DataRecords.h"

#include <QString>

#include <vector>

class Database;

// The question "送信　" asks before a run.
namespace SendConfirmation {

// A run to every contact of a listing: whom ("グループ「01 得意先」の") and how many get what
// ("「件名」を送信します。"), then how many are passed over and why, in the order the run gives its
// reasons, then "宜しいですか？". The recipients are the listing's marks as the store holds them.
QString forListing(const std::vector<ContactBrief> &recipients, bool includeUndeliverable, const QString &whom,
                   const QString &what);

// The contact as the status list and the questions name it: code and company, or the code alone.
QString who(Database &data, const QString &code);

} // namespace SendConfirmation
