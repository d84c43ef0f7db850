#pragma once

#include "ProcessPlatform.h"

#include <QHash>
#include <QList>
#include <QSet>

/// A process platform from a fixed list that records every termination it is asked for. With a
/// delegate set, everything not in failKill goes to the delegate (the real platform in tree tests).
class FakeProcessPlatform : public ProcessPlatform
{
public:
    TProcList list;
    bool listOk = true;
    QSet<uint32_t> failKill;      ///< terminations of these are refused
    QList<uint32_t> killAttempts; ///< every pid asked for, in order
    QHash<uint32_t, QString> paths;
    QHash<uint32_t, qint64> starts;              ///< start times; any other process started at 100 (-1: gone)
    qint64 startClock = 1000;                    ///< the start clock now
    QHash<uint32_t, qint64> startsWhenSignalled; ///< start times after the first look, for ids reused meanwhile
    QList<uint32_t> killed;                      ///< the pids actually signalled
    QSet<uint32_t> startAsked;
    QHash<uint32_t, QString> users; ///< the user each process runs as; none: unknown
    ProcessPlatform* delegate = nullptr;

    bool processList(TProcList& out) override
    {
        if (delegate)
            return delegate->processList(out);
        out = list;
        return listOk;
    }
    bool terminate(uint32_t pid) override
    {
        killAttempts.append(pid);
        if (failKill.contains(pid))
            return false;
        return delegate ? delegate->terminate(pid) : true;
    }
    QString imagePath(uint32_t pid) override { return delegate ? delegate->imagePath(pid) : paths.value(pid); }
    qint64 startTime(uint32_t pid) override
    {
        if (delegate)
            return delegate->startTime(pid);
        // The first answer is the one the caller lists; a changed start shows from then on.
        if (startAsked.contains(pid) && startsWhenSignalled.contains(pid))
            return startsWhenSignalled.value(pid);
        startAsked.insert(pid);
        return starts.value(pid, 100);
    }
    QString userName(uint32_t pid) override { return delegate ? delegate->userName(pid) : users.value(pid); }
    qint64 startClockNow() override { return delegate ? delegate->startClockNow() : startClock; }
    bool terminateIfStartedAt(uint32_t pid, qint64 start) override
    {
        killAttempts.append(pid);
        if (failKill.contains(pid))
            return false;
        if (delegate)
            return delegate->terminateIfStartedAt(pid, start);
        if (start < 0 || startTime(pid) != start)
            return false;
        killed.append(pid);
        return true;
    }
};
