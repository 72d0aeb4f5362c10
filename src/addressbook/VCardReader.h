#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

// Reads the vCard files phones and mail programs export (RFC 2426 version 3.0, RFC 6350 version 4.0,
// and the 2.1 form Japanese phones still write): several cards per file, folded lines, quoted-printable
// values, UTF-8 or Shift_JIS text (a CHARSET parameter or the whole file's encoding).
namespace VCardReader {

struct Card
{
    int line = 0;    // the line of BEGIN:VCARD
    QString person;  // N as "family given" (family name first, whatever order FN has), else FN
    QString company; // ORG, first part
    QString unit;    // ORG, the other parts
    QString reading; // X-PHONETIC-ORG or ORG;SORT-AS; without ORG the name's phonetic or SORT-STRING
    QString postalCode;
    QString address; // region, locality, street, then extended part after a blank
    QString tel;
    QString fax;
    QString mobile;
    QString mail;
    QStringList notRead;  // further phones and addresses the contact has no field for: "電話 03-…", "メール …"
    bool complete = true; // false when the file ended before the card's END:VCARD
};

struct Result
{
    std::vector<Card> cards;
    QStringList unreadProperties; // names of properties seen and not read, first seen first
};

// True when the bytes look like a vCard file (its first content line is BEGIN:VCARD).
bool looksLikeVCard(const QByteArray &bytes);

Result parse(const QByteArray &bytes);

} // namespace VCardReader
