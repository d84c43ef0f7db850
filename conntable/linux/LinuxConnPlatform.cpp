#include "LinuxConnPlatform.h"

#include "CommonFunctions.h"

#include <QDateTime>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Linux TCP states (include/net/tcp_states.h) in their kernel numbering.
enum : int {
    kEstablished = 1,
    kSynSent,
    kSynRecv,
    kFinWait1,
    kFinWait2,
    kTimeWait,
    kClose,
    kCloseWait,
    kLastAck,
    kListen,
    kClosing,
    kNewSynRecv,
};

// Every state from established to new-syn-recv; bound-only sockets (newer kernels) are no endpoints.
constexpr uint32_t kAllStates = ((1u << 13) - 1) & ~1u;
constexpr int kMaxDumpTries = 5;

class Fd
{
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

bool isLinkLocal(const uint8_t* a)
{
    return a[0] == 0xfe && (a[1] & 0xc0) == 0x80;
}

enum class DumpResult { Ok, Unavailable, Failed };

// One sock_diag dump of a family and protocol. Rows come unsorted, without owners; inodes beside them.
DumpResult netlinkDump(int family, int protocol, std::vector<RawEndpoint>& rows, std::vector<uint64_t>& inodes,
                       int& error)
{
    for (int attempt = 0; attempt < kMaxDumpTries; ++attempt) {
        rows.clear();
        inodes.clear();
        Fd sock(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
        if (sock.get() < 0)
            return DumpResult::Unavailable;
        struct
        {
            nlmsghdr nlh;
            inet_diag_req_v2 req;
        } request{};
        request.nlh.nlmsg_len = sizeof request;
        request.nlh.nlmsg_type = SOCK_DIAG_BY_FAMILY;
        request.nlh.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        request.nlh.nlmsg_seq = 1;
        request.req.sdiag_family = uint8_t(family);
        request.req.sdiag_protocol = uint8_t(protocol);
        request.req.idiag_states = kAllStates;
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        if (::sendto(sock.get(), &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
            return errno == EPROTONOSUPPORT || errno == EAFNOSUPPORT ? DumpResult::Unavailable : DumpResult::Failed;

        bool interrupted = false;
        bool done = false;
        alignas(nlmsghdr) static thread_local char buffer[256 * 1024];
        while (!done) {
            const ssize_t n = ::recv(sock.get(), buffer, sizeof buffer, 0);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                error = errno;
                return DumpResult::Failed;
            }
            if (n == 0)
                break;
            auto* h = reinterpret_cast<nlmsghdr*>(buffer);
            int len = int(n);
            for (; NLMSG_OK(h, len); h = NLMSG_NEXT(h, len)) {
                if (h->nlmsg_flags & NLM_F_DUMP_INTR)
                    interrupted = true;
                if (h->nlmsg_type == NLMSG_DONE) {
                    done = true;
                    break;
                }
                if (h->nlmsg_type == NLMSG_ERROR) {
                    const auto* e = static_cast<const nlmsgerr*>(NLMSG_DATA(h));
                    const int code = -e->error;
                    // No diag module for this protocol or family: the /proc tables may still have it.
                    if (code == ENOENT || code == EOPNOTSUPP || code == EPROTONOSUPPORT || code == EINVAL)
                        return DumpResult::Unavailable;
                    error = code;
                    return DumpResult::Failed;
                }
                if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY || h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
                    continue;
                const auto* m = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
                RawEndpoint r;
                const size_t addrLen = family == AF_INET6 ? 16 : 4;
                std::memcpy(r.localAddr.data(), m->id.idiag_src, addrLen);
                std::memcpy(r.remoteAddr.data(), m->id.idiag_dst, addrLen);
                r.localPort = ntohs(m->id.idiag_sport);
                r.remotePort = ntohs(m->id.idiag_dport);
                if (family == AF_INET6) {
                    if (isLinkLocal(r.localAddr.data()))
                        r.localScope = m->id.idiag_if;
                    if (isLinkLocal(r.remoteAddr.data()))
                        r.remoteScope = m->id.idiag_if;
                }
                r.state = protocol == IPPROTO_TCP ? LinuxTcpStateToNumber(m->idiag_state) : 0;
                r.socketId = uint64_t(m->id.idiag_cookie[1]) << 32 | m->id.idiag_cookie[0];
                rows.push_back(r);
                inodes.push_back(m->idiag_inode);
            }
        }
        if (!interrupted || attempt + 1 == kMaxDumpTries) {
            // A dump still interrupted after the last try is kept: each row is a real socket, at worst
            // one shows twice, which the de-duplication by socket identity below removes.
            if (interrupted) {
                std::vector<size_t> order(rows.size());
                for (size_t i = 0; i < order.size(); ++i)
                    order[i] = i;
                std::sort(order.begin(), order.end(),
                          [&](size_t a, size_t b) { return rows[a].socketId < rows[b].socketId; });
                std::vector<bool> drop(rows.size(), false);
                for (size_t i = 1; i < order.size(); ++i)
                    if (rows[order[i]].socketId != 0 && rows[order[i]].socketId == rows[order[i - 1]].socketId)
                        drop[order[i]] = true;
                size_t w = 0;
                for (size_t i = 0; i < rows.size(); ++i)
                    if (!drop[i]) {
                        rows[w] = rows[i];
                        inodes[w] = inodes[i];
                        ++w;
                    }
                rows.resize(w);
                inodes.resize(w);
            }
            return DumpResult::Ok;
        }
    }
    return DumpResult::Ok;
}

uint32_t parseHex32(std::string_view s, bool& ok)
{
    uint32_t v = 0;
    if (s.empty() || s.size() > 8) {
        ok = false;
        return 0;
    }
    for (char c : s) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else {
            ok = false;
            return 0;
        }
        v = v << 4 | uint32_t(d);
    }
    return v;
}

// "0100007F:0277" (IPv4) or 32 hex digits and a port (IPv6): words in the kernel's host order.
bool parseProcAddress(std::string_view field, bool ipv6, std::array<uint8_t, 16>& addr, uint16_t& port)
{
    const size_t colon = field.find(':');
    const size_t hexLen = ipv6 ? 32 : 8;
    if (colon != hexLen)
        return false;
    bool ok = true;
    for (size_t w = 0; w < hexLen / 8; ++w) {
        const uint32_t word = parseHex32(field.substr(w * 8, 8), ok);
        std::memcpy(addr.data() + w * 4, &word, 4);
    }
    const uint32_t p = parseHex32(field.substr(colon + 1), ok);
    port = uint16_t(p);
    return ok && p <= 0xffff;
}

std::vector<std::string_view> splitFields(std::string_view line)
{
    std::vector<std::string_view> fields;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        const size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            ++i;
        if (i > start)
            fields.push_back(line.substr(start, i - start));
    }
    return fields;
}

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

int LinuxTcpStateToNumber(int linuxState)
{
    switch (linuxState) {
    case kEstablished:
        return 5;
    case kSynSent:
        return 3;
    case kSynRecv:
    case kNewSynRecv:
        return 4;
    case kFinWait1:
        return 6;
    case kFinWait2:
        return 7;
    case kTimeWait:
        return 11;
    case kClose:
        return 1;
    case kCloseWait:
        return 8;
    case kLastAck:
        return 10;
    case kListen:
        return 2;
    case kClosing:
        return 9;
    default:
        return 0;
    }
}

bool ParseProcNetTable(std::string_view text, bool ipv6, bool tcp, std::vector<RawEndpoint>& rows,
                       std::vector<uint64_t>& inodes)
{
    size_t pos = text.find('\n'); // the first line is the column header
    if (pos == std::string_view::npos)
        return text.empty();
    ++pos;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        const std::vector<std::string_view> f = splitFields(line);
        if (f.empty())
            continue;
        if (f.size() < 10)
            return false;
        RawEndpoint r;
        if (!parseProcAddress(f[1], ipv6, r.localAddr, r.localPort) ||
            !parseProcAddress(f[2], ipv6, r.remoteAddr, r.remotePort))
            return false;
        bool ok = true;
        const int linuxState = int(parseHex32(f[3], ok));
        if (!ok)
            return false;
        if (tcp) {
            r.state = LinuxTcpStateToNumber(linuxState);
            if (r.state == 0)
                continue; // bound-only sockets are no endpoints
        }
        uint64_t inode = 0;
        for (char c : f[9]) {
            if (c < '0' || c > '9')
                return false;
            inode = inode * 10 + uint64_t(c - '0');
        }
        r.socketId = inode;
        rows.push_back(r);
        inodes.push_back(inode);
    }
    return true;
}

LinuxConnPlatform::LinuxConnPlatform(QString procRoot, bool useNetlink)
    : m_procRoot(std::move(procRoot)), m_useNetlink(useNetlink)
{
}

bool LinuxConnPlatform::load()
{
    if (m_loaded)
        return true;
    if (m_useNetlink) {
        Fd sock(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
        if (sock.get() >= 0)
            return m_loaded = true;
    }
    m_loaded = QFile::exists(m_procRoot + QStringLiteral("/net/tcp"));
    return m_loaded;
}

void LinuxConnPlatform::beginSnapshot()
{
    if (m_snapshotDepth++ == 0) {
        m_ownersValid = false;
        // The owner scan reads every process's descriptors; it starts now on a helper thread so it
        // runs while the tables are dumped.
        startOwnerScan();
    }
}

void LinuxConnPlatform::endSnapshot()
{
    if (m_snapshotDepth > 0 && --m_snapshotDepth == 0) {
        finishOwnerScan(); // never leave a helper thread running past the snapshot
        m_ownersValid = false;
        m_owners.clear();
    }
}

int LinuxConnPlatform::readProcTable(EndpointTable which, std::vector<RawEndpoint>& rows, std::vector<uint64_t>& inodes)
{
    static const char* const names[] = {"tcp", "tcp6", "udp", "udp6"};
    QFile file(m_procRoot + QStringLiteral("/net/") + QLatin1String(names[int(which)]));
    if (!file.exists())
        return ErrNotSupported; // neither netlink nor the /proc table: nothing to read this from
    if (!file.open(QIODevice::ReadOnly))
        return EACCES;
    const QByteArray bytes = file.readAll(); // /proc files report size 0: read to the end
    const bool ipv6 = which == EndpointTable::Tcp6 || which == EndpointTable::Udp6;
    const bool tcp = which == EndpointTable::Tcp4 || which == EndpointTable::Tcp6;
    rows.clear();
    inodes.clear();
    if (!ParseProcNetTable(std::string_view(bytes.constData(), size_t(bytes.size())), ipv6, tcp, rows, inodes))
        return EBADMSG;
    return 0;
}

int LinuxConnPlatform::table(EndpointTable which, std::vector<RawEndpoint>& rows)
{
    rows.clear();
    if (!load())
        return ErrNotSupported;
    const bool ipv6 = which == EndpointTable::Tcp6 || which == EndpointTable::Udp6;
    const bool tcp = which == EndpointTable::Tcp4 || which == EndpointTable::Tcp6;
    std::vector<uint64_t> inodes;
    DumpResult result = DumpResult::Unavailable;
    int error = 0;
    if (m_useNetlink)
        result = netlinkDump(ipv6 ? AF_INET6 : AF_INET, tcp ? IPPROTO_TCP : IPPROTO_UDP, rows, inodes, error);
    if (result == DumpResult::Failed)
        return error ? error : EIO;
    if (result == DumpResult::Unavailable) {
        const int rc = readProcTable(which, rows, inodes);
        if (rc != 0)
            return rc;
    }
    assignOwners(rows, inodes);

    // The order of the table: local address, local port, remote address, remote port; then owner and
    // identity, so equal endpoints (shared ports) come in a stable order. Addresses compare as
    // big-endian integers, which is their byte order.
    struct SortKey
    {
        unsigned __int128 local, remote;
        uint64_t ports; ///< local port above remote port
        uint64_t owner; ///< pid above the low bits of the socket identity
        uint64_t id;
        uint32_t index;
    };
    auto wide = [](const std::array<uint8_t, 16>& a) {
        unsigned __int128 v = 0;
        for (uint8_t b : a)
            v = v << 8 | b;
        return v;
    };
    std::vector<SortKey> keys(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const RawEndpoint& r = rows[i];
        keys[i] = {wide(r.localAddr), wide(r.remoteAddr), uint64_t(r.localPort) << 16 | r.remotePort, r.pid,
                   r.socketId,        uint32_t(i)};
    }
    std::sort(keys.begin(), keys.end(), [](const SortKey& a, const SortKey& b) {
        if (a.local != b.local)
            return a.local < b.local;
        if ((a.ports >> 16) != (b.ports >> 16))
            return (a.ports >> 16) < (b.ports >> 16);
        if (a.remote != b.remote)
            return a.remote < b.remote;
        if (a.ports != b.ports)
            return a.ports < b.ports;
        if (a.owner != b.owner)
            return a.owner < b.owner;
        return a.id < b.id;
    });
    std::vector<RawEndpoint> sorted;
    sorted.reserve(rows.size());
    for (const SortKey& k : keys)
        sorted.push_back(rows[k.index]);
    rows = std::move(sorted);
    m_firstSeen.stamp(which, rows, DateTimeToDays(QDateTime::currentDateTime()));
    return 0;
}

void LinuxConnPlatform::assignOwners(std::vector<RawEndpoint>& rows, const std::vector<uint64_t>& inodes)
{
    const bool any = std::any_of(inodes.begin(), inodes.end(), [](uint64_t i) { return i != 0; });
    if (!any)
        return;
    if (!m_ownersValid || m_snapshotDepth == 0) {
        if (!m_scan)
            startOwnerScan();
        finishOwnerScan();
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        if (inodes[i] == 0)
            continue;
        const auto it = m_owners.find(inodes[i]);
        if (it != m_owners.end())
            rows[i].pid = it->second;
    }
}

/// One scan of /proc/<pid>/fd: processes are handed out one at a time to whichever thread asks next.
struct LinuxConnPlatform::OwnerScan
{
    int procFd = -1;
    std::vector<uint32_t> pids;
    std::atomic<size_t> next{0};
    std::unordered_map<uint64_t, uint32_t> helperOwners;
    std::thread helper;

    ~OwnerScan()
    {
        if (helper.joinable())
            helper.join();
        if (procFd >= 0)
            ::close(procFd);
    }

    void work(std::unordered_map<uint64_t, uint32_t>& owners)
    {
        static constexpr char kPrefix[] = "socket:[";
        char link[64];
        char fdPath[32];
        for (size_t i = next++; i < pids.size(); i = next++) {
            const uint32_t pid = pids[i];
            std::snprintf(fdPath, sizeof fdPath, "%u/fd", pid);
            const int fdDirFd = ::openat(procFd, fdPath, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fdDirFd < 0)
                continue; // another user's process, or gone: its sockets stay without owner
            DIR* fds = ::fdopendir(fdDirFd);
            if (!fds) {
                ::close(fdDirFd);
                continue;
            }
            while (dirent* fe = ::readdir(fds)) {
                if (fe->d_name[0] == '.')
                    continue;
                const ssize_t n = ::readlinkat(fdDirFd, fe->d_name, link, sizeof link - 1);
                if (n <= ssize_t(sizeof kPrefix) || std::memcmp(link, kPrefix, sizeof kPrefix - 1) != 0)
                    continue;
                link[n] = 0;
                const uint64_t inode = std::strtoull(link + sizeof kPrefix - 1, nullptr, 10);
                // Several processes may hold one socket (fork, passing): the lowest pid is its owner.
                auto [it, inserted] = owners.try_emplace(inode, pid);
                if (!inserted && pid < it->second)
                    it->second = pid;
            }
            ::closedir(fds);
        }
    }
};

LinuxConnPlatform::~LinuxConnPlatform() = default;

void LinuxConnPlatform::startOwnerScan()
{
    finishOwnerScan();
    m_owners.clear();
    auto scan = std::make_unique<OwnerScan>();
    scan->procFd = ::open(m_procRoot.toLocal8Bit().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (scan->procFd < 0) {
        m_scan = std::move(scan);
        return;
    }
    if (DIR* proc = ::fdopendir(::dup(scan->procFd))) {
        while (dirent* pe = ::readdir(proc))
            if (isDigits(pe->d_name))
                scan->pids.push_back(uint32_t(std::strtoul(pe->d_name, nullptr, 10)));
        ::closedir(proc);
    }
    OwnerScan* raw = scan.get();
    try {
        raw->helper = std::thread([raw] { raw->work(raw->helperOwners); });
    } catch (const std::system_error&) {
        // No thread to be had: the calling thread does the whole scan when it needs the owners.
    }
    m_scan = std::move(scan);
}

void LinuxConnPlatform::finishOwnerScan()
{
    if (!m_scan)
        return;
    m_scan->work(m_owners); // take whatever the helper has not started yet
    if (m_scan->helper.joinable())
        m_scan->helper.join();
    for (const auto& [inode, pid] : m_scan->helperOwners) {
        auto [it, inserted] = m_owners.try_emplace(inode, pid);
        if (!inserted && pid < it->second)
            it->second = pid;
    }
    m_scan.reset();
    m_ownersValid = true;
}

int LinuxConnPlatform::ownerPath(uint32_t pid, QString& path)
{
    const QByteArray exe = (m_procRoot + QStringLiteral("/%1/exe").arg(pid)).toLocal8Bit();
    char buf[4096];
    const ssize_t n = ::readlink(exe.constData(), buf, sizeof buf - 1);
    if (n < 0)
        return errno;
    path = QString::fromLocal8Bit(buf, qsizetype(n));
    return 0;
}
