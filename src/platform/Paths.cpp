/*
 * Builds every folder and file path from the standard locations Qt reports, captured once by
 * fromSystem. The other methods join fixed suffixes onto those stored strings. Only besideProgram
 * looks at the file system, to check the program folder, and programProfile reads the program's
 * file name.
 */
#include "Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

QString trimmedPath(const QString &path)
{
    QString result = path.trimmed();
    // Trailing slashes are chopped, but a lone "/" is kept. For example, "/home/u//" becomes
    // "/home/u".
    while (result.size() > 1 && result.endsWith(u'/'))
        result.chop(1);
    return result;
}

} // namespace

Paths Paths::fromSystem()
{
    Paths paths;
    // The userName field receives the generic application-data location; the folder helpers below
    // build on it.
    paths.userName = trimmedPath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    paths.desktop = trimmedPath(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
    paths.documents = trimmedPath(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    paths.programDir = QCoreApplication::applicationDirPath();
    if (!paths.programDir.endsWith(u'/'))
        paths.programDir += u'/';
    // The desktop entry is looked for one level above the program folder, under
    // share/applications.
    paths.installed = QFileInfo::exists(paths.programDir + u"../share/applications/jp.tarnwick.Email.desktop"_s);
    return paths;
}

QString Paths::userFolder() const { return userName + u"/Tarnwick/Email"_s; }
QString Paths::makerFolder() const { return userName + u"/Tarnwick"_s; }
QString Paths::tempFolder() const { return userFolder() + u"/TEMP"_s; }
QString Paths::workFolder() const { return documents + u"/Tarnwick/Email"_s; }
QString Paths::downloadFolder() const { return documents + u"/Tarnwick/DownDr"_s; }
QString Paths::backupFolder() const { return makerFolder() + u"/Tarnwick_DATA/Email"_s; }
QString Paths::settingsFile() const { return userFolder() + u"/FKANSET.INI"_s; }

QString Paths::signatureFile(int number) const
{
    return userFolder() + (number == 1 ? u"/MEMO1.TXT"_s : u"/MEMO3.TXT"_s);
}

QString Paths::besideProgram(const QString &fileName) const
{
    const QFileInfo dir(programDir);
    // Both conditions must hold: the program is not installed, and its folder exists and is
    // writable. For example, an installed program always gets userFolder() + "/HIST.INI".
    if (!installed && dir.isDir() && dir.isWritable())
        return programDir + fileName;
    return userFolder() + u'/' + fileName;
}

QString Paths::programProfile() const
{
    const QString base = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    // completeBaseName drops only the last suffix, so a program file "/opt/x/Email" gives
    // "Email.INI". An empty base falls back to "Email".
    return besideProgram((base.isEmpty() ? u"Email"_s : base) + u".INI"_s);
}

QString Paths::dataFolderFor(const QString &storedValue) const
{
    // Blanks are U+0000..U+0020 only (as trimBlanks); a full-width blank is part of a name.
    const bool blank = std::all_of(storedValue.begin(), storedValue.end(),
                                   [](QChar c) { return c.unicode() <= u' '; });
    if (blank)
        return userFolder();
    // A value carried over from Windows on the system drive means the default folder there too.
    if (storedValue.size() >= 2 && storedValue.at(0).toUpper() == u'C' && storedValue.at(1) == u':')
        return userFolder();
    return storedValue;
}

QString Paths::siblingDatabase() const
{
    return makerFolder() + u"/Addresu/ADDRESSDB.sqlite"_s;
}
