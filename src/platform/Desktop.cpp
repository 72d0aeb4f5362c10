#include "Desktop.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace Desktop {

bool open(const QString &fileOrUrl)
{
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

} // namespace Desktop
