#pragma once

#include "Paths.h"

#include <QDir>

// The program's folders under one temporary folder, with the per-user folder made: a home of its own
// for each test.
inline Paths temporaryPaths(const QString &root)
{
    Paths paths;
    paths.userName = root + QStringLiteral("/appdata");
    paths.documents = root + QStringLiteral("/documents");
    paths.desktop = root + QStringLiteral("/desktop");
    paths.programDir = root + QStringLiteral("/program/");
    QDir().mkpath(paths.userFolder());
    return paths;
}
