#pragma once

#include "ProcessPlatform.h"

#include <QByteArray>

class HelperClient;

/// Processes from /proc, ended with SIGKILL.
class LinuxProcessPlatform final : public ProcessPlatform
{
public:
    /**
     * @brief Another user's process is ended (and its executable named) through the privileged helper
     * while it serves; nullptr: only this user's processes.
     */
    void setHelper(HelperClient* helper) { m_helper = helper; }

    bool processList(TProcList& list) override;
    bool terminate(uint32_t pid) override;
    QString imagePath(uint32_t pid) override;
    qint64 startTime(uint32_t pid) override;
    qint64 startClockNow() override;
    bool terminateIfStartedAt(uint32_t pid, qint64 startTime) override;
    QString userName(uint32_t pid) override;

private:
    bool helperKill(uint32_t pid, qint64 startTime);

    HelperClient* m_helper = nullptr;
};

/** @brief The start time (clock ticks since boot) out of the text of /proc/<pid>/stat; -1 when malformed. */
qint64 ParseProcStartTime(const QByteArray& stat);

/** @brief Reads the process id, parent id and name out of the text of /proc/<pid>/stat; false when malformed. */
bool ParseProcStat(const QByteArray& stat, TProcInfo& info);
