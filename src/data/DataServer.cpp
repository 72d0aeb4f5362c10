/*
 * Decides whether the server connection needs TLS: an empty host, a socket folder, localhost, the
 * IPv6 loopback or any four-part address starting with 127 counts as this machine, and anything
 * else requires TLS.
 */
#include "DataServer.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace {

bool isLoopbackV4(const QString &host)
{
    const QStringList parts = host.split(u'.');
    // "127.1" has two parts and so counts as remote.
    if (parts.size() != 4)
        return false;
    for (const QString &part : parts) {
        bool ok = false;
        const int value = part.toInt(&ok);
        if (!ok || part.isEmpty() || value < 0 || value > 255)
            return false;
    }
    return parts.front().toInt() == 127;
}

} // namespace

bool DataServer::requireTls() const
{
    QString name = host.trimmed();
    if (name.isEmpty() || name.startsWith(u'/'))
        return false; // the local socket
    // "[::1]" becomes "::1" before the comparisons below.
    if (name.startsWith(u'[') && name.endsWith(u']'))
        name = name.mid(1, name.size() - 2);
    if (name.compare(u"localhost"_s, Qt::CaseInsensitive) == 0 || name == u"::1"_s ||
        name.compare(u"0:0:0:0:0:0:0:1"_s, Qt::CaseInsensitive) == 0)
        return false;
    return !isLoopbackV4(name);
}
