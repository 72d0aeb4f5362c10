#include "FtpAddress.h"

using namespace Qt::StringLiterals;

namespace {

bool parsePort(const QString &text, int &port)
{
    // A trailing colon alone, as in "host:", means the default 21.
    if (text.isEmpty()) {
        port = 21;
        return true;
    }
    // Only ASCII digits pass, so signs or blanks that toInt might accept are refused.
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < 1 || value > 65535)
        return false;
    port = value;
    return true;
}

} // namespace

FtpAddress FtpAddress::parse(const QString &text)
{
    FtpAddress address;
    QString rest = text.trimmed();
    // A pasted address: "ftp://name:port/" is the same server.
    if (rest.startsWith(u"ftp://"_s, Qt::CaseInsensitive))
        rest = rest.mid(6);
    while (rest.endsWith(u'/'))
        rest.chop(1);
    if (rest.startsWith(u'[')) {
        const qsizetype close = rest.indexOf(u']');
        // An unclosed bracket keeps the whole text, bracket included, as the host and stays valid.
        if (close < 0) {
            address.host = rest;
            return address;
        }
        address.host = rest.mid(1, close - 1);
        const QString after = rest.mid(close + 1);
        if (after.isEmpty())
            return address;
        address.valid = after.startsWith(u':') && parsePort(after.mid(1), address.port);
        return address;
    }
    const qsizetype colon = rest.indexOf(u':');
    if (colon < 0 || rest.indexOf(u':', colon + 1) >= 0) {
        // No port, or a bare IPv6 address.
        address.host = rest;
        return address;
    }
    address.host = rest.left(colon);
    address.valid = parsePort(rest.mid(colon + 1), address.port);
    return address;
}

QString FtpAddress::invalidMessage(const QString &text)
{
    return u"hostｱﾄﾞﾚｽ「%1」のポート番号が正しくありません。「サーバ名」か「サーバ名:ポート番号」（1～65535）で入れてください。"_s
        .arg(text.trimmed());
}
