#pragma once

#include "DataRecords.h"

#include <QDate>
#include <QString>

#include <functional>
#include <optional>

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
    bool optOut = false; // 配信停止
    QDate optOutDate;    // the day it was ticked
    QString consentDate; // 同意日 as typed: yyyy/mm/dd, or empty
    // 不達, shown only: the run and the returned-mail check set it; a new address clears it.
    bool undeliverable = false;
    QString undeliverableReply;
    QDate undeliverableDate;

    bool operator==(const ContactForm &) const = default;

    // 同意日 as a date: empty text is no date (valid), "2026/4/1" or "2026-04-01" a date; nullopt for other text.
    static std::optional<QDate> parseDay(const QString &text);
    static QString dayText(const QDate &day); // "2026/04/01", empty for none
    // The line beside the 配信停止 box and the 不達 line of the form; empty when there is nothing to say.
    QString optOutText() const;
    QString undeliverableText() const;

    // The group's name for a two-digit number; empty when the number has no name.
    using GroupNameOf = std::function<QString(const QString &number)>;

    static ContactForm fromRecord(const ContactRecord &record, const GroupNameOf &groupName);
    // The record to store; the page has no team fields, so the teams come from the stored row. A 同意日 that
    // is not a date is left out (the page asks first).
    ContactRecord toRecord(const std::array<bool, 20> &teams = {}) const;

    // Every field except the code.
    void clear();
    // A copy keeps the company, reading, group, address and telephones, not the persons or mail.
    void clearForCopy();
};
