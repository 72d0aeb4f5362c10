/*
 * Builds the printed send memo's text: the body split into lines, the date line in full-width
 * digits, the fixed notice and the trimmed company line.
 */
#include "SendMemo.h"

#include "TextHelpers.h"

using namespace Qt::StringLiterals;

QStringList SendMemo::bodyLines() const
{
    QString text = body;
    // CR LF and a lone CR both become LF, so "a\r\nb\rc" gives three lines and "a\n" gives one.
    text.replace(u"\r\n"_s, u"\n"_s);
    text.replace(u'\r', u'\n');
    QStringList lines = text.split(u'\n');
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QString sendMemoDateText(const QDate &date)
{
    const QString text = u"送信日 "_s + toFullWidth(QString::number(date.year())) + u"年"_s +
                         toFullWidth(QString::number(date.month())) + u"月"_s +
                         toFullWidth(QString::number(date.day())) + u"日"_s;
    return trimBlanks(text);
}

QString sendMemoNotice()
{
    return u"この文書はメールで確認できないユーザーにお送りしています。"_s;
}

QString sendMemoCompanyLine(const SendMemo &memo)
{
    return trimBlanks(memo.company);
}
