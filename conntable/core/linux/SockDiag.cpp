#include "SockDiag.h"

#include <cerrno>
#include <cstring>
#include <iterator>

#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

int LinuxTcpStateToNumber(int linuxState)
{
    // Kernel order (include/net/tcp_states.h): ESTABLISHED, SYN_SENT, SYN_RECV, FIN_WAIT1, FIN_WAIT2,
    // TIME_WAIT, CLOSE, CLOSE_WAIT, LAST_ACK, LISTEN, CLOSING, NEW_SYN_RECV.
    static const int table[] = {0, 5, 3, 4, 6, 7, 11, 1, 8, 10, 2, 9, 4};
    return linuxState > 0 && linuxState < int(std::size(table)) ? table[linuxState] : 0;
}

void ParseSockDiagDatagram(const char* data, size_t size, const SockDiagRowHandler& onRow, SockDiagStatus& status)
{
    ParseSockDiagDatagramWithAttrs(data, size, [&onRow](const inet_diag_msg& row, SockDiagAttrs) { onRow(row); },
                                   status);
}

const char* FindSockDiagAttr(SockDiagAttrs attrs, uint16_t type, size_t& size)
{
    size = 0;
    const char* p = attrs.data;
    size_t left = attrs.data ? attrs.size : 0;
    while (left >= sizeof(nlattr)) {
        nlattr a;
        std::memcpy(&a, p, sizeof a);
        if (a.nla_len < sizeof a || a.nla_len > left)
            return nullptr;
        if ((a.nla_type & NLA_TYPE_MASK) == type) {
            size = a.nla_len - NLA_HDRLEN;
            return p + NLA_HDRLEN;
        }
        const size_t step = NLA_ALIGN(a.nla_len);
        if (step >= left)
            return nullptr;
        p += step;
        left -= step;
    }
    return nullptr;
}

void ParseSockDiagDatagramWithAttrs(const char* data, size_t size, const SockDiagRowAttrHandler& onRow,
                                    SockDiagStatus& status)
{
    size_t left = size;
    while (left >= sizeof(nlmsghdr)) {
        nlmsghdr header;
        std::memcpy(&header, data, sizeof header);
        if (header.nlmsg_len < sizeof header || header.nlmsg_len > left)
            break;
        if (header.nlmsg_flags & NLM_F_DUMP_INTR)
            status.interrupted = true;
        if (header.nlmsg_type == NLMSG_DONE) {
            status.done = true;
            return;
        }
        if (header.nlmsg_type == NLMSG_ERROR) {
            // Also the acknowledgement of a request: an error message whose code is 0.
            nlmsgerr err{};
            if (header.nlmsg_len >= NLMSG_LENGTH(sizeof err)) {
                std::memcpy(&err, data + NLMSG_HDRLEN, sizeof err);
                status.error = err.error <= 0 ? -err.error : EIO;
            } else {
                status.error = EIO;
            }
            status.done = true;
            return;
        }
        if (header.nlmsg_type == SOCK_DIAG_BY_FAMILY && header.nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
            inet_diag_msg row;
            std::memcpy(&row, data + NLMSG_HDRLEN, sizeof row);
            const size_t rowEnd = NLMSG_LENGTH(NLMSG_ALIGN(sizeof row));
            const size_t attrSize = header.nlmsg_len > rowEnd ? header.nlmsg_len - rowEnd : 0;
            onRow(row, SockDiagAttrs{attrSize ? data + rowEnd : nullptr, attrSize});
        }
        const size_t step = NLMSG_ALIGN(header.nlmsg_len);
        if (step >= left)
            break;
        data += step;
        left -= step;
    }
}

UniqueFd OpenSockDiag()
{
    UniqueFd fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (fd.valid()) {
        // A kernel that never answers cannot hang a snapshot or the window.
        const timeval timeout{2, 0};
        ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    return fd;
}

inet_diag_req_v2 SockDiagExactRequest(bool ipv6, const uint8_t* local, const uint8_t* remote, uint16_t localPort,
                                      uint16_t remotePort, uint32_t ifIndex, uint64_t cookie)
{
    inet_diag_req_v2 body{};
    body.sdiag_family = ipv6 ? AF_INET6 : AF_INET;
    body.sdiag_protocol = IPPROTO_TCP; // never anything else: UDP has no connection to cut
    body.idiag_states = ~0U;
    const size_t addrLen = ipv6 ? 16 : 4;
    std::memcpy(body.id.idiag_src, local, addrLen);
    std::memcpy(body.id.idiag_dst, remote, addrLen);
    body.id.idiag_sport = htons(localPort);
    body.id.idiag_dport = htons(remotePort);
    body.id.idiag_if = ifIndex;
    body.id.idiag_cookie[0] = cookie ? uint32_t(cookie) : INET_DIAG_NOCOOKIE;
    body.id.idiag_cookie[1] = cookie ? uint32_t(cookie >> 32) : INET_DIAG_NOCOOKIE;
    return body;
}

int SendSockDiag(int fd, uint16_t type, uint16_t flags, const inet_diag_req_v2& body)
{
    struct
    {
        nlmsghdr header;
        inet_diag_req_v2 body;
    } request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = type;
    request.header.nlmsg_flags = flags;
    request.header.nlmsg_seq = 1;
    request.body = body;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &request, sizeof request, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) < 0)
        return errno;
    return 0;
}

int ReadSockDiag(int fd, const SockDiagRowHandler& onRow, SockDiagStatus& status)
{
    return ReadSockDiagWithAttrs(fd, [&onRow](const inet_diag_msg& row, SockDiagAttrs) { onRow(row); }, status);
}

int ReadSockDiagWithAttrs(int fd, const SockDiagRowAttrHandler& onRow, SockDiagStatus& status)
{
    alignas(nlmsghdr) static thread_local char buffer[256 * 1024];
    while (!status.done) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return EIO; // the answer ended without its end
        ParseSockDiagDatagramWithAttrs(buffer, size_t(n), onRow, status);
    }
    return status.error;
}

int SockDiagDump(uint8_t family, uint8_t protocol, uint32_t states, const SockDiagRowHandler& onRow,
                 SockDiagStatus& status)
{
    return SockDiagDumpWithAttrs(family, protocol, states, 0,
                                 [&onRow](const inet_diag_msg& row, SockDiagAttrs) { onRow(row); }, status);
}

int SockDiagDumpWithAttrs(uint8_t family, uint8_t protocol, uint32_t states, uint8_t extensions,
                          const SockDiagRowAttrHandler& onRow, SockDiagStatus& status)
{
    const UniqueFd sock = OpenSockDiag();
    if (!sock.valid())
        return errno;
    inet_diag_req_v2 body{};
    body.sdiag_family = family;
    body.sdiag_protocol = protocol;
    body.idiag_states = states;
    body.idiag_ext = extensions;
    if (const int rc = SendSockDiag(sock.get(), SOCK_DIAG_BY_FAMILY, NLM_F_REQUEST | NLM_F_DUMP, body))
        return rc;
    return ReadSockDiagWithAttrs(sock.get(), onRow, status);
}
