#pragma once

#include "Database.h"

#include <QString>
#include <QStringList>

// Many contacts into or out of one group or team at once: 「グループに追加…」, 「グループから外す…」,
// 「チームに追加…」 and 「チームから外す…」 of the contact list. The texts the page shows and the change in
// one transaction.
class GroupChange
{
public:
    enum class Kind
    {
        AddToGroup,
        RemoveFromGroup,
        AddToTeam,
        RemoveFromTeam,
    };

    // The menu and button text, e.g. "グループに追加…".
    static QString actionText(Kind kind);
    // The items to choose from: "nn name" of all 15 groups or 20 teams ("nn" alone for a blank name).
    static QStringList choices(Kind kind, const QStringList &groupNames, const QStringList &teamNames);
    static QString caption(Kind kind);
    static QString prompt(Kind kind, int count);
    // The text when no contact is selected.
    static QString nothingSelectedText();

    // Changes the contacts of codes; rows = the contacts whose group or team changed.
    static DataResult apply(Database &data, Kind kind, const QStringList &codes, const QString &chosenItem);
    // "12 件をグループ「01 得意先」に入れました。" with the contacts that were in it already.
    static QString resultText(Kind kind, const QString &chosenItem, int selected, int changed);
};
