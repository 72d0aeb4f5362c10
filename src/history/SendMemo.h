#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

// What the printed send memo shows: the send page's subject and body, the day it is printed and the
// user's own company line.
struct SendMemo
{
    QString subject;
    QString body;
    QDate date;      // invalid: today
    QString company; // the sender's name from the settings; empty: no company line

    // The body box's lines (a final line break gives no extra line).
    QStringList bodyLines() const;
};

// "送信日 " + year + "年" + month + "月" + day + "日", the numbers without leading zeros in
// full-width digits.
QString sendMemoDateText(const QDate &date);

// The fixed line under the body.
QString sendMemoNotice();

// The company line under the date: the user's sender name, trimmed (the paper goes to the user's
// customers, so it carries the user's name and nothing else).
QString sendMemoCompanyLine(const SendMemo &memo);
