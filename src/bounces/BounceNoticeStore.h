#pragma once

#include "Database.h"

#include <QDate>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The returned-mail notices already recorded (BounceNotice), on either engine: a notice whose failures
// were marked 不達 is remembered by its own Message-ID, so that the next check of a mailbox that still
// holds it lists it as recorded and marks nothing again.
class BounceNoticeStore
{
public:
    explicit BounceNoticeStore(Database &database) : database(database) {}

    QString lastError() const { return database.lastError(); }

    // Which of these notices an earlier check recorded; nullopt when they could not be read (lastError()).
    std::optional<QSet<QString>> recordedOf(const QStringList &noticeIds);

    struct Mark
    {
        QString contactCode;
        QString mail; // the contact's mail field when the notice was matched to it
        QString reply;
    };
    struct Notice
    {
        QString noticeId;
        QString originalMessageId;
    };
    // One transaction: each contact marked 不達 with its reply and date (only while its mail field still
    // reads mark.mail), and the notices remembered. rows: the contacts marked.
    DataResult recordMarks(const std::vector<Mark> &marks, const std::vector<Notice> &notices, const QDate &date,
                           const QDateTime &recordedAt);

private:
    Database &database;
};
