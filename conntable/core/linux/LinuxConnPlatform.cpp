#include "LinuxConnPlatform.h"

#include "CoreDates.h"
#include "CoreErrors.h"
#include "ProcExe.h"
#include "ProcOwners.h"
#include "SockDiag.h"
#include "TcpInfo.h"
#include "Utf8Text.h"
#include "linux/HelperClient.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Every state from established to new-syn-recv; bound-only sockets (newer kernels) are no endpoints.
constexpr uint32_t kAllStates = ((1u << 13) - 1) & ~1u;
constexpr int kMaxDumpTries = 5;

bool isLinkLocal(const uint8_t* a)
{
    return a[0] == 0xfe && (a[1] & 0xc0) == 0x80;
}

// Errors that say this kernel (or this sandbox) has no sock_diag for the family or protocol: the
// /proc tables may still have it. Any other error, running out of descriptors above all, is reported.
bool sockDiagUnavailable(int code)
{
    return code == ENOENT || code == EOPNOTSUPP || code == EPROTONOSUPPORT || code == EAFNOSUPPORT || code == EINVAL ||
           code == EACCES || code == EPERM;
}

// A table read while the kernel's tables change may list one socket twice: each row is a real socket,
// so only the later copies of an identity (cookie or inode; 0 is none) go.
void dropDuplicateIds(std::vector<RawEndpoint>& rows, std::vector<uint64_t>& inodes)
{
    std::vector<size_t> order(rows.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return rows[a].socketId != rows[b].socketId ? rows[a].socketId < rows[b].socketId : a < b;
    });
    std::vector<bool> drop(rows.size(), false);
    bool any = false;
    for (size_t i = 1; i < order.size(); ++i)
        if (rows[order[i]].socketId != 0 && rows[order[i]].socketId == rows[order[i - 1]].socketId)
            any = drop[order[i]] = true;
    if (!any)
        return;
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

// One sock_diag dump of a family and protocol, with the TCP traffic figures when asked. Rows come unsorted,
// without owners; inodes beside them. 0, or an errno value.
int netlinkDump(int family, int protocol, bool withInfo, std::vector<RawEndpoint>& rows, std::vector<uint64_t>& inodes)
{
    withInfo = withInfo && protocol == IPPROTO_TCP;
    for (int attempt = 0;; ++attempt) {
        rows.clear();
        inodes.clear();
        SockDiagStatus status;
        const size_t addrLen = family == AF_INET6 ? 16 : 4;
        const int rc = SockDiagDumpWithAttrs(
            uint8_t(family), uint8_t(protocol), kAllStates, withInfo ? uint8_t(1u << (INET_DIAG_INFO - 1)) : 0,
            [&](const inet_diag_msg& m, SockDiagAttrs attrs) {
                RawEndpoint& r = rows.emplace_back();
                std::memcpy(r.localAddr.data(), m.id.idiag_src, addrLen);
                std::memcpy(r.remoteAddr.data(), m.id.idiag_dst, addrLen);
                r.localPort = ntohs(m.id.idiag_sport);
                r.remotePort = ntohs(m.id.idiag_dport);
                if (family == AF_INET6) {
                    if (isLinkLocal(r.localAddr.data()))
                        r.localScope = m.id.idiag_if;
                    if (isLinkLocal(r.remoteAddr.data()))
                        r.remoteScope = m.id.idiag_if;
                }
                r.state = protocol == IPPROTO_TCP ? LinuxTcpStateToNumber(m.idiag_state) : 0;
                r.socketId = SockDiagCookie(m);
                if (withInfo) {
                    size_t infoSize = 0;
                    const char* info = FindSockDiagAttr(attrs, INET_DIAG_INFO, infoSize);
                    ParseTcpInfo(info, infoSize, m.idiag_state, r.traffic.edit());
                }
                inodes.push_back(m.idiag_inode);
            },
            status);
        if (rc != 0)
            return rc;
        // A dump still interrupted after the last try is kept, without the sockets it showed twice.
        if (!status.interrupted || attempt + 1 == kMaxDumpTries) {
            if (status.interrupted)
                dropDuplicateIds(rows, inodes);
            return 0;
        }
    }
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

} // namespace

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

LinuxConnPlatform::LinuxConnPlatform(std::string procRoot, bool useNetlink)
    : m_procRoot(std::move(procRoot)), m_useNetlink(useNetlink)
{
}

bool LinuxConnPlatform::load()
{
    if (m_loaded)
        return true;
    if (m_useNetlink && OpenSockDiag().valid())
        return m_loaded = true;
    m_loaded = ::access((m_procRoot + "/net/tcp").c_str(), F_OK) == 0;
    return m_loaded;
}

void LinuxConnPlatform::beginSnapshot()
{
    if (m_snapshotDepth++ == 0) {
        m_seenInodes.clear();
        m_scannedNow = false;
        // Kept owners from a complete earlier look serve until a socket not seen before shows up.
        if (m_keepOwners && m_ownersValid && m_ownerError == 0)
            return;
        m_ownersValid = false;
        // The owner scan reads every process's descriptors; it starts now (on a worker thread, or in
        // the privileged helper) so it runs while the tables are dumped.
        startOwnerScan();
        m_scannedNow = true;
    }
}

void LinuxConnPlatform::endSnapshot()
{
    if (m_snapshotDepth > 0 && --m_snapshotDepth == 0) {
        finishOwnerScan(); // never leave a scan running past the snapshot
        if (m_keepOwners) {
            m_knownInodes.swap(m_seenInodes);
            m_seenInodes.clear();
            return;
        }
        m_ownersValid = false;
        m_owners.clear();
        m_exes.clear();
    }
}

void LinuxConnPlatform::setOwnersKept(bool kept)
{
    if (kept == m_keepOwners)
        return;
    m_keepOwners = kept;
    m_knownInodes.clear();
    m_seenInodes.clear();
    if (m_snapshotDepth == 0) {
        m_ownersValid = false;
        m_owners.clear();
        m_exes.clear();
    }
}

int LinuxConnPlatform::readProcTable(EndpointTable which, std::vector<RawEndpoint>& rows, std::vector<uint64_t>& inodes)
{
    static const char* const names[] = {"tcp", "tcp6", "udp", "udp6"};
    const std::string path = m_procRoot + "/net/" + names[int(which)];
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        // Neither netlink nor the /proc table: nothing to read this from.
        return errno == ENOENT ? ErrNotSupported : errno;
    // /proc files report size 0: read to the end.
    std::string bytes;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            break;
        bytes.append(buf, size_t(n));
    }
    const bool ipv6 = which == EndpointTable::Tcp6 || which == EndpointTable::Udp6;
    const bool tcp = which == EndpointTable::Tcp4 || which == EndpointTable::Tcp6;
    rows.clear();
    inodes.clear();
    if (!ParseProcNetTable(bytes, ipv6, tcp, rows, inodes))
        return EBADMSG;
    // The text is made while the table changes, and may show one socket twice.
    dropDuplicateIds(rows, inodes);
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
    int rc = ENOENT;
    if (m_useNetlink)
        rc = netlinkDump(ipv6 ? AF_INET6 : AF_INET, tcp ? IPPROTO_TCP : IPPROTO_UDP, trafficWanted(), rows, inodes);
    if (rc != 0 && !sockDiagUnavailable(rc))
        return rc;
    if (rc != 0 && (rc = readProcTable(which, rows, inodes)) != 0)
        return rc;
    if ((rc = assignOwners(rows, inodes)) != 0) {
        rows.clear();
        return rc;
    }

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
        sorted.push_back(std::move(rows[k.index]));
    rows = std::move(sorted);
    // The local time costs a time-zone lookup, which a snapshot that keeps nothing does without.
    m_firstSeen.stamp(which, rows, m_firstSeen.kept() ? DaysNow() : 0);
    return 0;
}

int LinuxConnPlatform::assignOwners(std::vector<RawEndpoint>& rows, const std::vector<uint64_t>& inodes)
{
    const bool any = std::any_of(inodes.begin(), inodes.end(), [](uint64_t i) { return i != 0; });
    if (!any)
        return 0;
    const bool keeping = m_keepOwners && m_snapshotDepth > 0;
    bool lookUp = !m_ownersValid || m_snapshotDepth == 0;
    if (keeping && !lookUp && !m_scannedNow)
        lookUp = std::any_of(inodes.begin(), inodes.end(), [this](uint64_t i) {
            return i != 0 && !m_knownInodes.count(i) && !m_owners.contains(i);
        });
    if (lookUp) {
        if (!m_scan && !m_helperAsked)
            startOwnerScan();
        finishOwnerScan();
        m_scannedNow = true;
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        if (inodes[i] == 0)
            continue;
        if (keeping)
            m_seenInodes.insert(inodes[i]);
        if (const uint32_t pid = m_owners.find(inodes[i]))
            rows[i].pid = pid;
    }
    return m_ownerError;
}

LinuxConnPlatform::~LinuxConnPlatform() = default;

void LinuxConnPlatform::startOwnerScan()
{
    finishOwnerScan();
    m_owners.clear();
    m_exes.clear();
    // The helper scans in its own process meanwhile; its answer is read when the owners are needed.
    if (m_helper && m_helper->offersOwners() && m_helper->sendOwners() == 0) {
        m_helperAsked = true;
        return;
    }
    m_scan = std::make_unique<ProcOwnerScan>(m_procRoot.c_str());
}

void LinuxConnPlatform::finishOwnerScan()
{
    if (m_helperAsked) {
        m_helperAsked = false;
        helperproto::OwnersReply reply;
        if (m_helper->receiveOwners(reply) == 0) {
            for (const helperproto::ProcessOwners& p : reply.processes) {
                for (uint64_t inode : p.inodes)
                    m_owners.add(inode, p.pid);
                if (!p.exe.empty())
                    m_exes.emplace(p.pid, p.exe);
            }
            m_owners.seal();
            m_ownerError = reply.error;
            m_ownersValid = true;
            return;
        }
        // The helper failed (the client stopped it and says why): this user's own processes, then.
        m_owners.clear();
        m_exes.clear();
        m_scan = std::make_unique<ProcOwnerScan>(m_procRoot.c_str());
    }
    if (!m_scan)
        return;
    m_ownerError = m_scan->finish(m_owners);
    m_scan.reset();
    m_ownersValid = true;
}

namespace {

// Every text of a row is UTF-8: a path of other bytes shows U+FFFD for each, as a text read by the toolkit would.
void makeWellFormed(std::string& path)
{
    if (!IsWellFormedUtf8(path))
        path = WellFormedUtf8(path);
}

} // namespace

int LinuxConnPlatform::ownerPath(uint32_t pid, std::string& path)
{
    // Within a snapshot served by the helper it has read every owner's executable already.
    if (const auto it = m_exes.find(pid); it != m_exes.end()) {
        path = it->second;
        makeWellFormed(path);
        return 0;
    }
    const int rc = ReadProcessExePath(m_procRoot, pid, path);
    if (rc == 0)
        makeWellFormed(path);
    return rc;
}
