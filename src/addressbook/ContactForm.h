#pragma once

#include "DataRecords.h"

#include <QString>

#include <functional>

// What the contact form shows: the stored fields of one contact, and the group editor's text
// (the group's name) beside its unit (the group's number, the only part stored).
struct ContactForm
{
    QString code;
    QString com1;
    QString com2;
    QString yomi;
    QString groupName;
    QString groupUnit;
    QString ubi;
    QString adr;
    QString tel;
    QString fax;
    QString ktel;
    QString tan1;
    QString tan2;
    QString mail;

    bool operator==(const ContactForm &) const = default;

    // The group's name for a two-digit number; empty when the number has no name.
    using GroupNameOf = std::function<QString(const QString &number)>;

    static ContactForm fromRecord(const ContactRecord &record, const GroupNameOf &groupName);
    // The record to store; the page has no team fields, so the teams come from the stored row.
    ContactRecord toRecord(const std::array<bool, 20> &teams = {}) const;

    // Every field except the code.
    void clear();
    // A copy keeps the company, reading, group, address and telephones, not the persons or mail.
    void clearForCopy();
};
