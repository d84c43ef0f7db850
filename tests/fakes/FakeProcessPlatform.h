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
};
