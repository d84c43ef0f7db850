#pragma once

// Plain C++ without Qt: the privileged helper compiles this unit too.

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

/**
 * @brief Calls onInode for every socket among a process's open files (its /proc/<pid>/fd links), with
 * procFd an open descriptor of the /proc folder. 0, or the errno of opening the process's fd folder.
 */
int ScanProcessSockets(int procFd, uint32_t pid, const std::function<void(uint64_t inode)>& onInode);

/// Socket inode -> the lowest pid holding it.
using SocketOwnerMap = std::unordered_map<uint64_t, uint32_t>;

/**
 * @brief Socket inode -> the lowest pid holding it, as one sorted array: 16 bytes a socket where a hash map
 * takes about 40, which counts with tens of thousands of sockets. Filled with add() in any order, then
 * seal() before lookups.
 */
class SocketOwners
{
public:
    struct Entry
    {
        uint64_t inode;
        uint32_t pid;
    };

    void add(uint64_t inode, uint32_t pid) { m_entries.push_back({inode, pid}); }
    /** @brief Appends another table's entries (sealed or not). */
    void addAll(const SocketOwners& other);
    /** @brief Sorts by inode and keeps the lowest pid of each; lookups need it after the last add(). */
    void seal();
    /** @brief The owner of a socket, or 0 when none is known (pid 0 owns nothing). */
    uint32_t find(uint64_t inode) const;
    bool contains(uint64_t inode) const { return find(inode) != 0; }
    void clear() { std::vector<Entry>().swap(m_entries); }
    bool empty() const { return m_entries.empty(); }
    const std::vector<Entry>& entries() const { return m_entries; }

private:
    std::vector<Entry> m_entries;
};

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
    int finish(SocketOwners& owners);
    /** @brief finish() into a map (the lowest pid wins there too). */
    int finish(SocketOwnerMap& owners);

private:
    struct State;
    std::unique_ptr<State> m;
};
