#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

// What the printed send memo shows: the send page's subject and body and the day it is printed.
struct SendMemo
{
    QString subject;
    QString body;
    QDate date; // invalid: today

    // The body box's lines (a final line break gives no extra line).
    QStringList bodyLines() const;
};

// "送信日 " + year + "年" + month + "月" + day + "日", the numbers without leading zeros in
// full-width digits.
QString sendMemoDateText(const QDate &date);

// The fixed line under the body.
QString sendMemoNotice();

// The company line under the date.
QString sendMemoCompanyLine();
