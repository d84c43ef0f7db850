#include "ProcOwners.h"

#include "linux/UniqueFd.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

bool isDigits(const char* s)
{
    if (!*s)
        return false;
    for (; *s; ++s)
        if (*s < '0' || *s > '9')
            return false;
    return true;
}

} // namespace

int ScanProcessSockets(int procFd, uint32_t pid, const std::function<void(uint64_t)>& onInode)
{
    static constexpr char kPrefix[] = "socket:[";
    char fdPath[32];
    std::snprintf(fdPath, sizeof fdPath, "%u/fd", pid);
    const int fdDirFd = ::openat(procFd, fdPath, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fdDirFd < 0)
        return errno;
    DIR* fds = ::fdopendir(fdDirFd);
    if (!fds) {
        const int code = errno;
        ::close(fdDirFd);
        return code;
    }
    char link[64];
    while (const dirent* fe = ::readdir(fds)) {
        if (fe->d_name[0] == '.')
            continue;
        // A descriptor closed meanwhile simply has no link any more.
        const ssize_t n = ::readlinkat(fdDirFd, fe->d_name, link, sizeof link - 1);
        if (n <= ssize_t(sizeof kPrefix) || std::memcmp(link, kPrefix, sizeof kPrefix - 1) != 0)
            continue;
        link[n] = 0;
        onInode(std::strtoull(link + sizeof kPrefix - 1, nullptr, 10));
    }
    ::closedir(fds);
    return 0;
}

void SocketOwners::addAll(const SocketOwners& other)
{
    m_entries.insert(m_entries.end(), other.m_entries.begin(), other.m_entries.end());
}

void SocketOwners::seal()
{
    // Several processes may hold one socket (fork, passing): the lowest pid is its owner.
    std::sort(m_entries.begin(), m_entries.end(),
              [](const Entry& a, const Entry& b) { return a.inode != b.inode ? a.inode < b.inode : a.pid < b.pid; });
    m_entries.erase(std::unique(m_entries.begin(), m_entries.end(),
                                [](const Entry& a, const Entry& b) { return a.inode == b.inode; }),
                    m_entries.end());
}

uint32_t SocketOwners::find(uint64_t inode) const
{
    const auto it = std::lower_bound(m_entries.begin(), m_entries.end(), inode,
                                     [](const Entry& e, uint64_t i) { return e.inode < i; });
    return it != m_entries.end() && it->inode == inode ? it->pid : 0;
}

/// Processes are handed out one at a time to whichever thread asks next.
struct ProcOwnerScan::State
{
    UniqueFd procFd;
    std::vector<uint32_t> pids;
    std::atomic<size_t> next{0};
    std::atomic<int> error{0}; ///< the first failure that is not another user's or a gone process
    SocketOwners workerOwners;
    std::thread worker;

    ~State()
    {
        if (worker.joinable())
            worker.join();
    }

    void work(SocketOwners& owners)
    {
        for (size_t i = next++; i < pids.size(); i = next++) {
            const uint32_t pid = pids[i];
            const int rc =
                ScanProcessSockets(procFd.get(), pid, [&owners, pid](uint64_t inode) { owners.add(inode, pid); });
            // Another user's process, or one that ended: its sockets stay without owner. Anything else
            // (no descriptors left, no memory) would make owners silently go missing.
            fail(rc);
        }
    }

    void fail(int rc)
    {
        if (rc != 0 && rc != EACCES && rc != EPERM && rc != ENOENT && rc != ESRCH) {
            int none = 0;
            error.compare_exchange_strong(none, rc);
        }
    }
};

ProcOwnerScan::ProcOwnerScan(const char* procRoot) : m(std::make_unique<State>())
{
    m->procFd.reset(::open(procRoot, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!m->procFd.valid()) {
        m->fail(errno);
        return;
    }
    const int listFd = ::dup(m->procFd.get());
    DIR* proc = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (proc) {
        while (dirent* pe = ::readdir(proc))
            if (isDigits(pe->d_name))
                m->pids.push_back(uint32_t(std::strtoul(pe->d_name, nullptr, 10)));
        ::closedir(proc);
    } else {
        m->fail(errno);
        if (listFd >= 0)
            ::close(listFd);
    }
    State* raw = m.get();
    try {
        raw->worker = std::thread([raw] { raw->work(raw->workerOwners); });
    } catch (const std::system_error&) {
        // No thread to be had: the calling thread does the whole scan in finish().
    }
}

ProcOwnerScan::~ProcOwnerScan() = default;

int ProcOwnerScan::finish(SocketOwners& owners)
{
    m->work(owners); // take whatever the worker has not started yet
    if (m->worker.joinable())
        m->worker.join();
    owners.addAll(m->workerOwners);
    m->workerOwners.clear();
    owners.seal();
    return m->error;
}

int ProcOwnerScan::finish(SocketOwnerMap& owners)
{
    SocketOwners found;
    const int rc = finish(found);
    for (const SocketOwners::Entry& e : found.entries()) {
        auto [it, inserted] = owners.try_emplace(e.inode, e.pid);
        if (!inserted && e.pid < it->second)
            it->second = e.pid;
    }
    return rc;
}
