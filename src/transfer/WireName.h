#pragma once

#include <QByteArray>
#include <QString>

// The UTF-8 encoding of a name, each byte carried as one character with that code (0–255): the
// form in which names of remote entries reach the server.
QString wireName(const QString &name);

// The bytes a WireName stands for.
QByteArray wireBytes(const QString &wireName);
