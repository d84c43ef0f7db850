#pragma once

#include "linux/UniqueFd.h"

#include <string>

/**
 * @brief The helper's record of what it does and refuses: the system log (a datagram to /dev/log), or,
 * when no system log listens, the kernel log (/dev/kmsg, writable by root only). An action whose record
 * neither takes is not done.
 */
/// Where the logs are; tests give others.
struct AuditPaths
{
    std::string systemLog = "/dev/log";
    std::string kernelLog = "/dev/kmsg";
};

class Audit
{
public:
    explicit Audit(AuditPaths paths = {});

    /** @brief Writes one line, its control characters blanked; false when no log took it. */
    bool record(const std::string& line);

    /** @brief Why the last record was not written: what each log said. */
    const std::string& failure() const { return m_failure; }

private:
    bool toSystemLog(const std::string& message);
    bool toKernelLog(const std::string& message);

    AuditPaths m_paths;
    UniqueFd m_systemLog; ///< connected while the system log listens
    std::string m_failure;
};
