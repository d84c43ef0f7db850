#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <functional>

/// Runs the event loop until @p done holds or @p msec pass; returns whether it held.
inline bool waitFor(const std::function<bool()>& done, int msec = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > msec)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

/// Waits for @p done WITHOUT running the event loop, so answers pile up at the pool's hand-over.
inline bool waitQuietly(const std::function<bool()>& done, int msec = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > msec)
            return false;
        QThread::msleep(1);
    }
    return true;
}

/// Runs the event loop for @p msec, for checks that something does not happen.
inline void settle(int msec = 50)
{
    waitFor([] { return false; }, msec);
}
