#include "Handlers.h"

#include "Audit.h"
#include "Caps.h"
#include "SockDiag.h"
#include "linux/ProcOwners.h"
#include "linux/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr uint32_t kKernelThread = 0x00200000; // PF_KTHREAD
constexpr int kTcpListen = 10;                 // the kernel's TCP_LISTEN

// /proc/<pid>/stat of the process, read whole; false when it is gone.
bool readStat(const char* procRoot, uint32_t pid, char* buf, size_t cap, size_t& size)
{
    char path[64];
    std::snprintf(path, sizeof path, "%s/%u/stat", procRoot, pid);
    const UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        return false;
    size = 0;
    while (size < cap) {
        const ssize_t n = ::read(fd.get(), buf + size, cap - size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        size += size_t(n);
    }
    return size > 0;
}

std::string readExe(const char* procRoot, uint32_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "%s/%u/exe", procRoot, pid);
    char buf[helperproto::kMaxExeLength + 1];
    const ssize_t n = ::readlink(path, buf, sizeof buf);
    if (n <= 0 || size_t(n) > helperproto::kMaxExeLength)
        return {};
    return std::string(buf, size_t(n));
}

std::string addressText(bool ipv6, const std::array<uint8_t, 16>& a, uint16_t port)
{
    char text[INET6_ADDRSTRLEN] = "?";
    inet_ntop(ipv6 ? AF_INET6 : AF_INET, a.data(), text, sizeof text);
    char out[INET6_ADDRSTRLEN + 10];
    std::snprintf(out, sizeof out, ipv6 ? "[%s]:%u" : "%s:%u", text, unsigned(port));
    return out;
}

// Control characters of a process name stay out of the log.
std::string printable(std::string s)
{
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    return s;
}

} // namespace

bool ParseStatFields(const char* text, size_t size, uint64_t& start, uint32_t& flags, std::string* name)
{
    // "<pid> (<name>) <state> <ppid> ...": the name may hold blanks and ")", so it ends at the last ")".
    const char* open = static_cast<const char*>(std::memchr(text, '(', size));
    const char* close = nullptr;
    for (size_t i = size; i > 0; --i)
        if (text[i - 1] == ')') {
            close = text + i - 1;
            break;
        }
    if (!open || !close || close < open)
        return false;
    if (name)
        *name = std::string(open + 1, close);
    // Fields after the name, counted from 0: the state is 0, the flags 6, the start time 19.
    const char* p = close + 1;
    const char* end = text + size;
    bool haveFlags = false;
    for (int field = 0; field <= 19; ++field) {
        while (p < end && *p == ' ')
            ++p;
        const char* b = p;
        uint64_t v = 0;
        bool digits = true;
        while (p < end && *p != ' ' && *p != '\n') {
            if (*p < '0' || *p > '9' || v > (UINT64_MAX - 9) / 10)
                digits = false;
            else
                v = v * 10 + uint64_t(*p - '0');
            ++p;
        }
        if (p == b)
            return false;
        if (field == 6) {
            if (!digits || v > UINT32_MAX)
                return false;
            flags = uint32_t(v);
            haveFlags = true;
        } else if (field == 19) {
            if (!digits)
                return false;
            start = v;
            return haveFlags;
        }
    }
    return false;
}

helperproto::OwnersReply CollectOwners(const char* procRoot)
{
    helperproto::OwnersReply reply;
    SocketOwnerMap owners;
    std::unordered_map<uint32_t, size_t> index; // pid -> its record
    // Other users' descriptor folders need both: reading the folder, and following its links.
    const RaisedCapabilities raised{CAP_DAC_READ_SEARCH, CAP_SYS_PTRACE};
    {
        ProcOwnerScan scan(procRoot);
        reply.error = scan.finish(owners);
    }
    for (const auto& [inode, pid] : owners) {
        auto [it, added] = index.try_emplace(pid, reply.processes.size());
        if (added) {
            helperproto::ProcessOwners& p = reply.processes.emplace_back();
            p.pid = pid;
        }
        reply.processes[it->second].inodes.push_back(inode);
    }
    for (helperproto::ProcessOwners& p : reply.processes) {
        char stat[1024];
        size_t size = 0;
        uint32_t flags = 0;
        if (!readStat(procRoot, p.pid, stat, sizeof stat, size) || !ParseStatFields(stat, size, p.start, flags))
            p.start = UINT64_MAX;
        p.exe = readExe(procRoot, p.pid);
    }
    return reply;
}

namespace {

// An action is done only once its record is written; else it is refused, and said so on the error output
// too, where the program's user may see it.
bool recordBefore(Audit& audit, const std::string& line)
{
    if (audit.record(line))
        return true;
    const std::string text = "linkwatch-helper: refused, as no log takes its record (" + audit.failure() + "): " + line;
    std::fprintf(stderr, "%s\n", text.c_str());
    return false;
}

std::string who(uid_t caller)
{
    return "uid " + std::to_string(caller) + ": ";
}

} // namespace

int KillIfStartedAt(const helperproto::KillRequest& r, uid_t caller, Audit& audit)
{
    const std::string process = "process " + std::to_string(r.pid);
    if (r.pid <= 1 || r.pid > uint32_t(INT_MAX)) {
        audit.record(who(caller) + "refused to kill " + process);
        return EPERM;
    }
    // A process descriptor holds on to the process it was opened for: checked after opening, the signal
    // can only reach the process that was checked.
    const UniqueFd pidfd(int(::syscall(SYS_pidfd_open, pid_t(r.pid), 0u)));
    char stat[1024];
    size_t size = 0;
    if (!pidfd.valid()) {
        // A thread's id other than its process's names no process to end, though /proc shows it.
        const int err = errno;
        const bool thread = err != ESRCH && readStat("/proc", r.pid, stat, sizeof stat, size);
        audit.record(who(caller) + "could not kill " + process + ": " +
                     (thread ? "a thread's id, not a process's" : std::strerror(err)));
        return thread ? ESRCH : err;
    }
    uint64_t start = 0;
    uint32_t flags = 0;
    std::string name;
    if (!readStat("/proc", r.pid, stat, sizeof stat, size) || !ParseStatFields(stat, size, start, flags, &name)) {
        audit.record(who(caller) + "could not kill " + process + ": " + std::strerror(ESRCH));
        return ESRCH;
    }
    const std::string named = process + " (" + printable(name) + ")";
    if (flags & kKernelThread) {
        audit.record(who(caller) + "refused to kill kernel thread " + std::to_string(r.pid) + " (" + printable(name) +
                     ")");
        return EPERM;
    }
    if (start != r.start) {
        audit.record(who(caller) + "refused to kill " + named + ": it started at " + std::to_string(start) +
                     ", not " + std::to_string(r.start));
        return ESTALE;
    }
    if (!recordBefore(audit, who(caller) + "kills " + named))
        return helperproto::kStatusNotRecorded;
    int rc;
    {
        const RaisedCapabilities raised{CAP_KILL};
        rc = syscall(SYS_pidfd_send_signal, pidfd.get(), SIGKILL, nullptr, 0u) == 0 ? 0 : errno;
    }
    if (rc != 0)
        audit.record(who(caller) + "could not kill " + named + ": " + std::strerror(rc));
    return rc;
}

int DestroyConnection(const helperproto::DestroyRequest& r, uid_t caller, Audit& audit)
{
    const std::string what = "connection " + addressText(r.ipv6, r.local, r.localPort) + " - " +
                             addressText(r.ipv6, r.remote, r.remotePort);
    inet_diag_req_v2 body = SockDiagExactRequest(r.ipv6, r.local.data(), r.remote.data(), r.localPort, r.remotePort,
                                                 r.ifIndex, 0);

    // First the one socket these addresses name, as it is now: the kernel's lookup by addresses also
    // finds a listener, which is refused. The acknowledgement ends the answer at once, found or not.
    const UniqueFd query = OpenSockDiag();
    if (!query.valid())
        return errno;
    if (const int rc = SendSockDiag(query.get(), SOCK_DIAG_BY_FAMILY, NLM_F_REQUEST | NLM_F_ACK, body))
        return rc;
    SockDiagStatus status;
    bool found = false, exact = false;
    inet_diag_msg row{};
    const int rc = ReadSockDiag(
        query.get(),
        [&](const inet_diag_msg& m) {
            if (!found) {
                row = m;
                found = true;
            }
        },
        status);
    if (found)
        exact = std::memcmp(row.id.idiag_src, body.id.idiag_src, 16) == 0 &&
                std::memcmp(row.id.idiag_dst, body.id.idiag_dst, 16) == 0 &&
                row.id.idiag_sport == body.id.idiag_sport && row.id.idiag_dport == body.id.idiag_dport;
    if (found && exact && row.idiag_state == kTcpListen) {
        audit.record(who(caller) + "refused to cut listener " + addressText(r.ipv6, r.local, r.localPort));
        return EPERM;
    }
    if (!found || !exact) {
        const int missing = rc != 0 && rc != ENOENT ? rc : ENOENT;
        audit.record(who(caller) + "could not cut " + what + ": " +
                     (missing == ENOENT ? "no such connection" : std::strerror(missing)));
        return missing;
    }
    if (!recordBefore(audit, who(caller) + "cuts " + what))
        return helperproto::kStatusNotRecorded;
    // Cut by its identity, so the socket cut is the one just checked.
    body.id.idiag_cookie[0] = row.id.idiag_cookie[0];
    body.id.idiag_cookie[1] = row.id.idiag_cookie[1];
    int result;
    {
        const RaisedCapabilities raised{CAP_NET_ADMIN};
        const UniqueFd sock = OpenSockDiag();
        if (!sock.valid())
            result = errno;
        else if ((result = SendSockDiag(sock.get(), SOCK_DESTROY, NLM_F_REQUEST | NLM_F_ACK, body)) == 0) {
            SockDiagStatus ack;
            result = ReadSockDiag(
                sock.get(), [](const inet_diag_msg&) {}, ack);
        }
    }
    if (result != 0)
        audit.record(who(caller) + "could not cut " + what + ": " + std::strerror(result));
    return result;
}
