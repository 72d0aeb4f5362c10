/*
 * Gives the program its wall clock, a steady millisecond clock and an interruptible sleep, each of
 * which a test can replace. setFixed pins now() to one moment, and an invalid moment restores the
 * real time. setFakeWaits makes wait() return at once, adding each requested duration to
 * steadyMs() and recording it for waitsRequested().
 */
#include "Clock.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QThread>

#include <algorithm>

namespace {
QDateTime fixedMoment;

struct FakeWaits
{
    QMutex mutex;
    bool on = false;
    qint64 advanced = 0;
    QList<qint64> requested;
};

FakeWaits &fake()
{
    static FakeWaits state;
    return state;
}

QElapsedTimer &steadyTimer()
{
    // Started on first use, so the real steadyMs counts from its first call, not from program
    // start.
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer;
}
} // namespace

namespace Clock {

QDateTime now()
{
    return fixedMoment.isValid() ? fixedMoment : QDateTime::currentDateTime();
}

void setFixed(const QDateTime &moment)
{
    fixedMoment = moment;
}

qint64 steadyMs()
{
    FakeWaits &state = fake();
    QMutexLocker lock(&state.mutex);
    if (state.on)
        return state.advanced;
    return steadyTimer().elapsed();
}

bool wait(qint64 ms, const std::function<bool()> &stop)
{
    if (ms <= 0)
        return true;
    {
        FakeWaits &state = fake();
        QMutexLocker lock(&state.mutex);
        if (state.on) {
            state.requested.append(ms);
            state.advanced += ms;
            return true;
        }
    }
    constexpr qint64 step = 50;
    QElapsedTimer timer;
    timer.start();
    // Sleeps in steps of at most 50 ms and checks stop before each one; left is recomputed from
    // elapsed time, so 120 ms sleeps about 50, 50, then 20.
    for (qint64 left = ms; left > 0; left = ms - timer.elapsed()) {
        if (stop && stop())
            return false;
        QThread::msleep(quint64(std::min(left, step)));
    }
    // stop is checked once more after the last sleep, so a stop raised during it still returns
    // false.
    return !(stop && stop());
}

void setFakeWaits(bool on)
{
    FakeWaits &state = fake();
    QMutexLocker lock(&state.mutex);
    state.on = on;
    // Turning fake waits on or off also resets the advanced time and the recorded waits.
    state.advanced = 0;
    state.requested.clear();
}

QList<qint64> waitsRequested()
{
    FakeWaits &state = fake();
    QMutexLocker lock(&state.mutex);
    return state.requested;
}

} // namespace Clock
