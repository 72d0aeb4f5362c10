#include "ProcessClaim.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSysInfo>
#include <QUuid>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <signal.h>
#endif

using namespace Qt::StringLiterals;

namespace {

// Empty where the system names no boot (then no holder is ever known to be gone).
QString bootId()
{
    static const QString id = [] {
        QString boot = QString::fromLatin1(QSysInfo::bootUniqueId());
#ifdef Q_OS_WIN
        // No boot id here: the machine and the minute it started name the boot (a mismatch at a minute's
        // edge only means a holder is not known to be gone).
        if (boot.isEmpty()) {
            const qint64 started = QDateTime::currentSecsSinceEpoch() - qint64(GetTickCount64() / 1000);
            boot = QString::fromLatin1(QSysInfo::machineUniqueId()) + u'-' + QString::number(started / 60);
        }
#endif
        return boot.remove(u'/');
    }();
    return id;
}

bool processRunning(qint64 pid)
{
    if (pid <= 0)
        return true;
#ifdef Q_OS_WIN
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, DWORD(pid));
    if (!process)
        return GetLastError() != ERROR_INVALID_PARAMETER;
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
#else
    return ::kill(pid_t(pid), 0) == 0 || errno != ESRCH;
#endif
}

} // namespace

namespace ProcessClaim {

QString newToken()
{
    return bootId() + u'/' + QString::number(QCoreApplication::applicationPid()) + u'/' +
           QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString token()
{
    static const QString mine = newToken();
    return mine;
}

bool holderGone(const QString &token)
{
    const QStringList parts = token.split(u'/');
    if (parts.size() != 3 || bootId().isEmpty() || parts.at(0) != bootId())
        return false;
    bool ok = false;
    const qint64 pid = parts.at(1).toLongLong(&ok);
    if (!ok || pid == QCoreApplication::applicationPid())
        return false;
    return !processRunning(pid);
}

} // namespace ProcessClaim
