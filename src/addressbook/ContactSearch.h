#pragma once

#include "DataRecords.h"

#include <QStringList>

#include <atomic>
#include <optional>
#include <vector>

class Database;

// Looking contacts up by name or group, and reading a group's number from a name or typed digits.
// Group names are the 15 names of GR01..GR15 in number order.
namespace ContactSearch {


// Contacts whose company name followed by its reading contains the trimmed text, in code order.
std::vector<ContactBrief> byName(Database &data, const QString &text);
// The same, given up (empty, with the database's lastError() set) soon after stop turns true from any thread.
std::vector<ContactBrief> byName(Database &data, const QString &text, const std::atomic<bool> &stop);
// A piece this short is found by scanning the whole book rather than through the name index.
bool scansBook(const QString &text);

// The search box's rule: the highest number whose name equals the trimmed name.
std::optional<QString> searchGroupNumber(const QStringList &groupNames, const QString &name);
// The group editor's rule: the lowest number whose name equals the text exactly.
std::optional<QString> editorGroupNumber(const QStringList &groupNames, const QString &text);
// Two digits typed into the group editor ("03", also "16"); nothing for any other text.
std::optional<QString> typedGroupNumber(const QString &text);
// The name of a number 01..15; empty for any other number.
QString groupName(const QStringList &groupNames, const QString &number);
// The names that are not blank, in number order: the drop-down lists of the group boxes.
QStringList pickNames(const QStringList &groupNames);

} // namespace ContactSearch
