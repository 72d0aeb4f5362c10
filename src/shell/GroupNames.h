#pragma once

#include <QStringList>

class RegManager;

// Group names GR01..GR15 and team names Tm01..Tm20 of the settings file.
namespace GroupNames {

constexpr int groupCount = 15;
constexpr int teamCount = 20;

QString number(int n); // "01".."20"
QStringList readGroups(RegManager &settings); // 15 names, as stored (already without blanks)
QStringList readTeams(RegManager &settings);  // 20 names
void writeGroups(RegManager &settings, const QStringList &names);
void writeTeams(RegManager &settings, const QStringList &names);

// Pick-list items "nn name" of the names that are not blank.
QStringList pickItems(const QStringList &names);

} // namespace GroupNames
