#pragma once

#include <QStringList>

#include <optional>

class Settings;

// The group and team pick lists, built from the names GR01..GR15 and Tm01..Tm20.
// Every list that offers groups or teams takes its items from here, so that they all agree.
struct GroupLists
{
    // The group selector of the groups sub-page: "00 設定なし", the named groups, "99 全てのデータ".
    QStringList groupSelector;
    // "nn name" of the named groups (contents association list, send page's group list).
    QStringList groupItems;
    // The bare names of the named groups (drop-downs of the contact form's group editor and of the
    // group search box).
    QStringList groupNames;
    // "nn name" of the named teams (send page's team list, contents association list).
    QStringList teamItems;
    // The team selector of the groups sub-page: all 20 teams, blank names included.
    QStringList teamSelector;

    static GroupLists fromNames(const QStringList &groups, const QStringList &teams);
    // From the values read back from the settings file (blanks around a name are already gone).
    static GroupLists fromSettings(Settings &settings);

    // The number a pick-list item stands for: its first two characters.
    static QString numberOf(const QString &item);
    // The team number 1..20 of a selector text whose first two characters are "01".."20".
    static std::optional<int> teamNumberOf(const QString &item);
};
