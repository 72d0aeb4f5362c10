#pragma once

#include <QDate>
#include <QString>

#include <array>

// Plain rows of the five tables. Member names follow the field names of the tables.

// One row of ADRESS. An empty group means no group (stored as NULL).
struct ContactRecord
{
    QString tcode;
    QString com1;
    QString com2;
    QString yomi;
    QString ubi;
    QString adr;
    QString tel;
    QString fax;
    QString ktel;
    QString tan1;
    QString tan2;
    QString mail;
    QString group;
    std::array<bool, 20> teams{}; // teams[0] is ST01
    bool optOut = false;          // 配信停止: asked to receive no more mail; never sent to
    QDate optOutDate;             // the day it was set
    QDate consentDate;            // 同意日: the day the contact agreed to receive mail, when known
    bool undeliverable = false;   // 不達: the address was refused for good (kept until the address changes)
    QString undeliverableReply;   // the server's reply that refused it
    QDate undeliverableDate;

    bool operator==(const ContactRecord &) const = default;
};

// The fields of a contact that the lists show: Tcode, Com1, TAN1, Group, Mail and the two marks.
struct ContactBrief
{
    QString tcode;
    QString com1;
    QString tan1;
    QString group;
    QString mail;
    bool optOut = false;
    bool undeliverable = false;

    bool operator==(const ContactBrief &) const = default;
};

// One row of NAIYO.
struct ContentRecord
{
    QString ncode;
    QString taitol;
    QString kanren1;
    QString kanren2;
    QString memo1;
    bool advertising = false; // 広告・宣伝: a run of it carries the sender notice

    bool operator==(const ContentRecord &) const = default;
};

struct ContentTitle
{
    QString ncode;
    QString taitol;

    bool operator==(const ContentTitle &) const = default;
};

// One row of SORIREKI. id is the row's identity in the table (0 for a row not yet stored);
// an empty memo or ken is stored as NULL.
struct HistoryRecord
{
    qint64 id = 0;
    QString daytime;
    QString soday;
    QString sotime;
    QString scode;
    QString socom;
    QString sotan;
    QString sonai;
    QString memo;
    QString ken;
    QString messageId; // the Message-ID of the copy sent, without angle brackets; empty before it was kept
};

// A row's place in the history list: where the next page of the list starts.
struct HistoryPosition
{
    qint64 id = 0;
    QString daytime;
    bool undated = false; // Daytime is NULL
};

// One row of TEMPLATE.
struct TemplateRecord
{
    QString code;
    QString key;
    QString ku;
    QString naiyo;
    QString submemo;
    QString memo;

    bool operator==(const TemplateRecord &) const = default;
};

// One row of ADRNO.
struct PostalRecord
{
    QString zip;
    QString add1;
    QString add2;
    QString add3;
    QString yomi2;
    QString yomi3;

    bool operator==(const PostalRecord &) const = default;
};

// One row of the sibling product's ADresu table.
struct SiblingAddressRecord
{
    QString no;
    QString com;
    QString ub;
    QString addr;
    QString tel;
    QString fax;
    QString furi;
    QString tana;
    QString tanb;
    QString ktel;
    QString maila;
};
