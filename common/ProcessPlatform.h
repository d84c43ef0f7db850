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

/**
 * @brief Terminates every descendant of pid, then pid itself; every one is tried, also after a
 * failure. True only when all were terminated. Refuses pid 0, whose descendants are every process.
 */
bool KillProcessTree(ProcessPlatform& platform, uint32_t pid);

/** @brief The full path of the process's executable, or empty. */
QString ProcessImagePath(ProcessPlatform& platform, uint32_t pid);

/** @brief Asks the desktop's file manager to show the file selected. */
bool ShowInExplorer(UiSeam& seam, const QString& path);

/** @brief The folder part of a path with its trailing separator ("/opt/app/bin/x" gives "/opt/app/bin/"). */
QString ProcessFolderPart(const QString& path);
