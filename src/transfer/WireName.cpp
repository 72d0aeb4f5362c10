/*
 * Converts a name to its UTF-8 bytes held one per character, and back.
 */
#include "WireName.h"

QString wireName(const QString &name)
{
    return QString::fromLatin1(name.toUtf8());
}

QByteArray wireBytes(const QString &wireName)
{
    return wireName.toLatin1();
}
