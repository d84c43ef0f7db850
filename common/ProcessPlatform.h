#pragma once

#include <QList>
#include <QString>

#include <cstdint>

class UiSeam;

/// One entry of a process list.
struct TProcInfo
{
    uint32_t PID = 0;
    uint32_t ParentPID = 0; ///< the process that started it (its id may since have been reused)
    QString ExeName;        ///< the executable's file name
};

/// A process list in the platform's enumeration order.
using TProcList = QList<TProcInfo>;

/**
 * @brief The operating system's process operations. The Linux implementation reads /proc and
 * signals with SIGKILL; tests put a fake in its place.
 */
class ProcessPlatform
{
public:
    virtual ~ProcessPlatform() = default;

    /** @brief Fills list with every process; false when the platform refuses a snapshot. */
    virtual bool processList(TProcList& list) = 0;

    /** @brief Ends a process unconditionally; true when the platform accepted the request. */
    virtual bool terminate(uint32_t pid) = 0;

    /** @brief The full path of the process's executable, or empty when it cannot be read. */
    virtual QString imagePath(uint32_t pid) = 0;

    /** @brief When the process started, in ticks of the start clock; -1 when there is no such process. */
    virtual qint64 startTime(uint32_t pid) = 0;

    /** @brief The start clock now: a process that started later has a greater start time. */
    virtual qint64 startClockNow() = 0;

    /**
     * @brief Ends the process only while it is the one that started at startTime (an id can be reused
     * by a later process); true when it was signalled.
     */
    virtual bool terminateIfStartedAt(uint32_t pid, qint64 startTime) = 0;

    /** @brief The name of the user the process runs as (its number when it has no name); empty when unknown. */
    virtual QString userName(uint32_t pid)
    {
        Q_UNUSED(pid);
        return {};
    }
};

/** @brief Terminates a process; true when it was terminated. Ids 0 and above INT_MAX are refused. */
bool KillProcess(ProcessPlatform& platform, uint32_t pid);

/** @brief A new process list; empty when the platform refuses a snapshot. */
TProcList ProcessList(ProcessPlatform& platform);

/**
 * @brief Appends the ids of all descendants of pid to out, depth first (each process before its own
 * descendants, children in list order). Every process is visited once, so a process that is its own
 * parent or a cycle through reused ids cannot make it loop; pid itself is never appended.
 */
void CollectChildProcesses(const TProcList& list, uint32_t pid, QList<uint32_t>& out);

/** @brief Terminates a process only while it is the one that started at startTime; true when terminated. */
bool KillProcessIfStartedAt(ProcessPlatform& platform, uint32_t pid, qint64 startTime);

/**
 * @brief Terminates every descendant of pid, then pid itself; every one is tried, also after a
 * failure. True only when all were terminated. Refuses pid 0, whose descendants are every process.
 * The root is ended only while it started at rootStart (-1: whatever runs under pid now); each
 * descendant only while it is the process that was listed. When a process was refused because its
 * id now names another one, why says so.
 */
bool KillProcessTree(ProcessPlatform& platform, uint32_t pid, qint64 rootStart = -1, QString* why = nullptr);

/** @brief The refusal reason for a process id that no longer names the program it named. */
QString NoLongerText(uint32_t pid, const QString& name);

/** @brief The full path of the process's executable, or empty. */
QString ProcessImagePath(ProcessPlatform& platform, uint32_t pid);

/** @brief Asks the desktop's file manager to show the file selected. */
bool ShowInExplorer(UiSeam& seam, const QString& path);

/** @brief The folder part of a path with its trailing separator ("/opt/app/bin/x" gives "/opt/app/bin/"). */
QString ProcessFolderPart(const QString& path);
