#pragma once

// Plain C++ without Qt: the privileged helper compiles this unit too.

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>

/**
 * @brief Calls onInode for every socket among a process's open files (its /proc/<pid>/fd links), with
 * procFd an open descriptor of the /proc folder. 0, or the errno of opening the process's fd folder.
 */
int ScanProcessSockets(int procFd, uint32_t pid, const std::function<void(uint64_t inode)>& onInode);

/// Socket inode -> the lowest pid holding it.
using SocketOwnerMap = std::unordered_map<uint64_t, uint32_t>;

/**
 * @brief One scan of every process's open files for sockets. It starts at construction (the process
 * list is read and a worker thread begins), so it can run while the endpoint tables are dumped;
 * finish() completes it on the calling thread. Any thread it uses must start within the scan: the
 * privileged helper raises its capabilities on the calling thread just before, and a thread inherits
 * them only when it is created.
 */
class ProcOwnerScan
{
public:
    /** @brief procRoot is where /proc is (tests point it at a prepared folder). */
    explicit ProcOwnerScan(const char* procRoot);
    ~ProcOwnerScan(); ///< waits for the worker thread
    ProcOwnerScan(const ProcOwnerScan&) = delete;
    ProcOwnerScan& operator=(const ProcOwnerScan&) = delete;

    /**
     * @brief Completes the scan and adds its owners to owners (the lowest pid wins). 0, or the first
     * failure that is not another user's or a gone process (an incomplete scan). Call once.
     */
    int finish(SocketOwnerMap& owners);

private:
    struct State;
    std::unique_ptr<State> m;
};
