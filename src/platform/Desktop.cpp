/*
 * Thin wrappers over Qt's desktop services, process start-up and file calls. Each function has a
 * Windows branch and a Unix branch chosen at compile time. They share no state and can be called
 * in any order.
 */
#include "Desktop.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <pwd.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace Desktop {

bool open(const QString &fileOrUrl)
{
    // A path that exists on disk becomes a file URL. Any other text is parsed as an address as it
    // stands.
    const QUrl url = QFileInfo::exists(fileOrUrl) ? QUrl::fromLocalFile(fileOrUrl) : QUrl(fileOrUrl);
    return url.isValid() && QDesktopServices::openUrl(url);
}

bool isOpenInOfficeSuite(const QString &file)
{
    const QFileInfo info(file);
    const QString folder = info.absolutePath() + u'/';
    return QFileInfo::exists(folder + u".~lock."_s + info.fileName() + u'#') ||
           QFileInfo::exists(folder + u"~$"_s + info.fileName());
}

QString userName()
{
#ifdef Q_OS_WIN
    wchar_t name[257];
    DWORD size = 257;
    // GetUserNameW counts the terminating null in size, which is why one character is dropped. If
    // the call fails, the USERNAME environment variable is used instead.
    if (GetUserNameW(name, &size) && size > 0)
        return QString::fromWCharArray(name, int(size) - 1);
    return qEnvironmentVariable("USERNAME");
#else
    // The effective user's entry, not $USER, which a shell or su may leave behind.
    if (const passwd *entry = getpwuid(geteuid()); entry && entry->pw_name)
        return QString::fromLocal8Bit(entry->pw_name);
    // With no password entry, the numeric effective user id is returned as the name.
    return QString::number(geteuid());
#endif
}

bool runScriptDetached(const QString &script)
{
#ifdef Q_OS_WIN
    return QProcess::startDetached(u"cmd.exe"_s, {u"/c"_s, script});
#else
    return QProcess::startDetached(u"/bin/sh"_s, {script});
#endif
}

QString networkScriptName()
{
#ifdef Q_OS_WIN
    return u"SetNetworkDr.bat"_s;
#else
    return u"SetNetworkDr.sh"_s;
#endif
}

bool createShortcut(const QString &target, const QString &folder, const QString &name)
{
    QString linkName = name.isEmpty() ? QFileInfo(target).fileName() + u"へのショートカット"_s : name;
#ifdef Q_OS_WIN
    linkName += u".lnk"_s; // QFile::link writes a shell link there
#endif
    const QString link = QDir(folder).filePath(linkName);
    const QFileInfo existing(link);
    // An existing symbolic link or .lnk file counts as an earlier shortcut and is removed. A file
    // or folder of any other kind with that name makes the call return false.
    if (existing.isSymLink() || (existing.exists() && existing.suffix().compare(u"lnk"_s, Qt::CaseInsensitive) == 0)) {
        if (!QFile::remove(link))
            return false;
    } else if (existing.exists()) {
        return false;
    }
    // The target is made absolute, so the link does not depend on the current folder.
    return QFile::link(QDir(target).absolutePath(), link);
}

} // namespace Desktop
