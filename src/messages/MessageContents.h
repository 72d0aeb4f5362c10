#pragma once

#include "DataRecords.h"
#include "Database.h"

#include <QStringList>

#include <vector>

class Settings;

// What the contents sub-page holds when "保存" is pressed.
struct ContentEntry
{
    QString code;          // Edit13
    QString title;         // ComboBox3
    QString groupItem;     // ComboBox8: "nn name" or empty
    QString teamItem;      // ComboBox9: "nn name", a bare number, or empty
    QString text;          // Memo2
    bool editable = false; // Memo2 enabled: only an editable text is saved
    bool proposed = false; // the number is the one 新規登録 proposed: a new row, moved on when taken meanwhile
    bool advertising = false; // 広告・宣伝: its runs carry the sender notice
};

// Stored message contents: their list lines, the refusals of a save, and the save itself.
namespace MessageContents {

enum class Refusal
{
    None,
    Incomplete,       // "保存出来ません。"
    BothAssociations, // a content is tied to a group or a team, never both
};

Refusal check(const ContentEntry &entry);
// The refusal's text followed by what to do: the fields to fill in, or the choice to make.
QString refusalText(const ContentEntry &entry, Refusal refusal);
// The row a save writes: the associations are the first two characters of their items.
ContentRecord record(const ContentEntry &entry);
// Updates the row of the entry's number, or adds one when there is none. A proposed number another PC
// took meanwhile moves to the next free one: savedCode names the number the row was saved under.
DataResult save(Database &data, const ContentEntry &entry, QString *savedCode = nullptr);

// "Ncode Taitol", one per stored content.
QStringList lines(const std::vector<ContentTitle> &contents);
QStringList titles(const std::vector<ContentTitle> &contents);
// "code NAIYO", one per template.
QStringList templateLines(const std::vector<TemplateRecord> &templates);
// The team association list: all 20 numbers with their names, blank names included.
QStringList teamItems(Settings &settings);

// Index of the last item whose first two characters are number's first two; -1 when none.
int itemWithNumber(const QStringList &items, const QString &number);

} // namespace MessageContents
