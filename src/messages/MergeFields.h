#pragma once

#include "DataRecords.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

class Settings;

// The merge fields of a message: visible tokens such as {会社名} in the subject and body, each
// replaced in every copy by that recipient's value. Tokens may also be written with full-width
// braces (｛会社名｝); a name in braces that is not a field stays as written.
namespace MergeFields {

// How {敬称} reads for a contact without a person in charge (TAN1 blank). With a person it is 様.
enum class NoPerson
{
    Onchu = 0, // 御中
    Sama = 1,  // 様, as the first-line salutation has always written it
    Empty = 2, // nothing
};

struct Field
{
    QString name;  // 会社名: the token is "{会社名}"
    QString label; // what the drop-down shows: where the value comes from
};

// Every field, in the order the drop-down offers them.
const QList<Field> &fields();
QString token(const QString &name);

// The value of a field for a contact (trimmed); empty for an unknown name.
QString value(const QString &name, const ContactRecord &contact, NoPerson noPerson);

// Whether the text holds at least one token of a known field.
bool hasTokens(const QString &text);
bool hasTokens(const QStringList &lines);
// The known fields the text uses, each once, in the order of fields().
QStringList usedFields(const QString &text);

// The text with every known token replaced by the contact's value.
QString merged(const QString &text, const ContactRecord &contact, NoPerson noPerson);
// The lines merged; a line made of tokens (and blanks) only that comes out blank is left out, so that
// an address block without a department has no hole.
QStringList mergedLines(const QStringList &lines, const ContactRecord &contact, NoPerson noPerson);

// The choice kept in the settings file (FKANSET.INI) under settingsKey; Onchu when unset.
inline const QString settingsKey = QStringLiteral("SasiKeisho");
NoPerson readNoPerson(Settings &settings);
void writeNoPerson(Settings &settings, NoPerson choice);
// The drop-down's items for the choice, in the order of the enum.
QStringList noPersonItems();

// What the page says about the first line of a body. A body with tokens is sent as written with
// the tokens replaced; a body without them keeps the old rule of the bulk runs: its first line
// becomes "会社名 担当者様" ("会社名様" without a person).
QString firstLineNote(const QString &body);
// Whether the bulk runs replace the body's first line (a body without tokens).
bool replacesFirstLine(const QString &body);
// Whether a first line reads as a salutation of its own (ends in 様, 御中, 各位 or 殿): replacing it loses
// nothing the user wrote for the message.
bool looksLikeSalutation(const QString &line);

// Per field the message uses, how many of the recipients have no value: "担当者が空の宛先 12 件。" for
// each, then what {敬称} becomes for them. Empty when every value is there.
QString emptyValueNotes(const QString &subject, const QString &body, const std::vector<ContactRecord> &recipients,
                        NoPerson noPerson);

} // namespace MergeFields
