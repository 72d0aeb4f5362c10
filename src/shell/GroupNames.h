#pragma once

#include <QStringList>

class Settings;

// Group names GR01..GR15 and team names Tm01..Tm20 of the settings file.
namespace GroupNames {

constexpr int groupCount = 15;
constexpr int teamCount = 20;

QString number(int n); // "01".."20"
QStringList readGroups(Settings &settings); // 15 names, as stored (already without blanks)
QStringList readTeams(Settings &settings);  // 20 names
void writeGroups(Settings &settings, const QStringList &names);
void writeTeams(Settings &settings, const QStringList &names);

// Pick-list items "nn name" of the names that are not blank.
QStringList pickItems(const QStringList &names);

} // namespace GroupNames
