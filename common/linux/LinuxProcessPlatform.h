#pragma once

#include "ProcessPlatform.h"

#include <QByteArray>

/// Processes from /proc, ended with SIGKILL.
class LinuxProcessPlatform final : public ProcessPlatform
{
public:
    bool processList(TProcList& list) override;
    bool terminate(uint32_t pid) override;
    QString imagePath(uint32_t pid) override;
    qint64 startTime(uint32_t pid) override;
    qint64 startClockNow() override;
    bool terminateIfStartedAt(uint32_t pid, qint64 startTime) override;
};

/** @brief The start time (clock ticks since boot) out of the text of /proc/<pid>/stat; -1 when malformed. */
qint64 ParseProcStartTime(const QByteArray& stat);

/** @brief Reads the process id, parent id and name out of the text of /proc/<pid>/stat; false when malformed. */
bool ParseProcStat(const QByteArray& stat, TProcInfo& info);
