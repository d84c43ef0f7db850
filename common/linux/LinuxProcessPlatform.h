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
};

/** @brief Reads the process id, parent id and name out of the text of /proc/<pid>/stat; false when malformed. */
bool ParseProcStat(const QByteArray& stat, TProcInfo& info);
