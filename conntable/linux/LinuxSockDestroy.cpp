#include "LinuxSockDestroy.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <iterator>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// A netlink socket for sock_diag that closes itself; answers time out so a silent kernel cannot hang the window.
class DiagSocket
{
public:
    DiagSocket()
    {
        m_fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
        if (m_fd >= 0) {
            const timeval timeout{2, 0};
            ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        }
    }
    ~DiagSocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    DiagSocket(const DiagSocket&) = delete;
    DiagSocket& operator=(const DiagSocket&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd = -1;
};

struct Request
{
    nlmsghdr header;
    inet_diag_req_v2 body;
};

Request makeRequest(uint16_t type, uint16_t flags, bool ipv6)
{
    Request req{};
    req.header.nlmsg_len = sizeof req;
    req.header.nlmsg_type = type;
    req.header.nlmsg_flags = flags;
    req.header.nlmsg_seq = 1;
    req.body.sdiag_family = ipv6 ? AF_INET6 : AF_INET;
    req.body.sdiag_protocol = IPPROTO_TCP;
    req.body.idiag_states = ~0U;
    return req;
}

int sendRequest(int fd, const Request& req)
{
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &req, sizeof req, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) < 0)
        return errno;
    return 0;
}

} // namespace

int TcpStateFromKernel(int kernelState)
{
    // Kernel order: ESTABLISHED, SYN_SENT, SYN_RECV, FIN_WAIT1, FIN_WAIT2, TIME_WAIT, CLOSE,
    // CLOSE_WAIT, LAST_ACK, LISTEN, CLOSING, NEW_SYN_RECV.
    static const int table[] = {0, 5, 3, 4, 6, 7, 11, 1, 8, 10, 2, 9, 4};
    return kernelState > 0 && kernelState < int(std::size(table)) ? table[kernelState] : 0;
}

void ParseSockDiagDatagram(const QByteArray& datagram, std::vector<TcpSocketEntry>& rows, bool& done, int& error)
{
    const auto* data = reinterpret_cast<const uint8_t*>(datagram.constData());
    size_t left = size_t(datagram.size());
    while (left >= sizeof(nlmsghdr)) {
        nlmsghdr header;
        std::memcpy(&header, data, sizeof header);
        if (header.nlmsg_len < sizeof header || header.nlmsg_len > left)
            break;
        if (header.nlmsg_type == NLMSG_DONE) {
            done = true;
            return;
        }
        if (header.nlmsg_type == NLMSG_ERROR) {
            // Also the acknowledgement of a request: an error message whose code is 0.
            nlmsgerr err{};
            if (header.nlmsg_len >= NLMSG_LENGTH(sizeof err)) {
                std::memcpy(&err, data + NLMSG_HDRLEN, sizeof err);
                error = err.error <= 0 ? err.error : -EIO;
            } else {
                error = -EIO;
            }
            done = true;
            return;
        }
        if (header.nlmsg_type == SOCK_DIAG_BY_FAMILY && header.nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
            inet_diag_msg msg;
            std::memcpy(&msg, data + NLMSG_HDRLEN, sizeof msg);
            TcpSocketEntry row;
            row.ipv6 = msg.idiag_family == AF_INET6;
            row.state = TcpStateFromKernel(msg.idiag_state);
            const size_t addrLen = row.ipv6 ? 16 : 4;
            std::memcpy(row.localAddr.data(), msg.id.idiag_src, addrLen);
            std::memcpy(row.remoteAddr.data(), msg.id.idiag_dst, addrLen);
            row.localPort = ntohs(msg.id.idiag_sport);
            row.remotePort = ntohs(msg.id.idiag_dport);
            row.ifIndex = msg.id.idiag_if;
            row.cookie = uint64_t(msg.id.idiag_cookie[1]) << 32 | msg.id.idiag_cookie[0];
            row.inode = msg.idiag_inode;
            rows.push_back(row);
        }
        const size_t step = NLMSG_ALIGN(header.nlmsg_len);
        if (step >= left)
            break;
        data += step;
        left -= step;
    }
}

int LinuxSockDestroy::tcpTable(bool ipv6, std::vector<TcpSocketEntry>& rows)
{
    rows.clear();
    DiagSocket sock;
    if (sock.fd() < 0)
        return errno;
    if (const int rc = sendRequest(sock.fd(), makeRequest(SOCK_DIAG_BY_FAMILY, NLM_F_REQUEST | NLM_F_DUMP, ipv6)))
        return rc;
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    bool done = false;
    int error = 0;
    while (!done) {
        const ssize_t n = ::recv(sock.fd(), buffer.data(), size_t(buffer.size()), 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            rows.clear();
            return errno;
        }
        if (n == 0)
            break;
        ParseSockDiagDatagram(QByteArray::fromRawData(buffer.constData(), n), rows, done, error);
    }
    if (error != 0 || !done) {
        rows.clear();
        return error != 0 ? -error : EIO;
    }
    return 0;
}

int LinuxSockDestroy::processSockets(uint32_t pid, QSet<uint64_t>& inodes)
{
    if (pid == 0 || pid > uint32_t(INT_MAX))
        return ESRCH;
    const QByteArray dirPath = "/proc/" + QByteArray::number(pid) + "/fd";
    DIR* dir = ::opendir(dirPath.constData());
    if (!dir)
        return errno;
    char target[64];
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        const QByteArray link = dirPath + '/' + entry->d_name;
        const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
        if (n <= 0)
            continue;
        target[n] = 0;
        unsigned long long inode = 0;
        if (std::sscanf(target, "socket:[%llu]", &inode) == 1)
            inodes.insert(inode);
    }
    ::closedir(dir);
    return 0;
}

int LinuxSockDestroy::destroy(const TcpSocketEntry& entry)
{
    DiagSocket sock;
    if (sock.fd() < 0)
        return errno;
    Request req = makeRequest(SOCK_DESTROY, NLM_F_REQUEST | NLM_F_ACK, entry.ipv6);
    const size_t addrLen = entry.ipv6 ? 16 : 4;
    std::memcpy(req.body.id.idiag_src, entry.localAddr.data(), addrLen);
    std::memcpy(req.body.id.idiag_dst, entry.remoteAddr.data(), addrLen);
    req.body.id.idiag_sport = htons(entry.localPort);
    req.body.id.idiag_dport = htons(entry.remotePort);
    req.body.id.idiag_if = entry.ifIndex;
    // Without a cookie the kernel finds the socket by its addresses and ports alone.
    req.body.id.idiag_cookie[0] = entry.cookie ? uint32_t(entry.cookie) : INET_DIAG_NOCOOKIE;
    req.body.id.idiag_cookie[1] = entry.cookie ? uint32_t(entry.cookie >> 32) : INET_DIAG_NOCOOKIE;
    if (const int rc = sendRequest(sock.fd(), req))
        return rc;
    char buffer[1024];
    for (;;) {
        const ssize_t n = ::recv(sock.fd(), buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        std::vector<TcpSocketEntry> ignored;
        bool done = false;
        int error = 0;
        ParseSockDiagDatagram(QByteArray::fromRawData(buffer, n), ignored, done, error);
        return done ? -error : EIO;
    }
}
