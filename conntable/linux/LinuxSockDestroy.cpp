#include "LinuxSockDestroy.h"

#include "ProcOwners.h"
#include "SockDiag.h"
#include "linux/HelperClient.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>

int LinuxSockDestroy::tcpTable(bool ipv6, std::vector<TcpSocketEntry>& rows)
{
    rows.clear();
    SockDiagStatus status;
    const int rc = SockDiagDump(
        ipv6 ? AF_INET6 : AF_INET, IPPROTO_TCP, ~0U,
        [&rows](const inet_diag_msg& msg) {
            TcpSocketEntry row;
            row.ipv6 = msg.idiag_family == AF_INET6;
            row.state = LinuxTcpStateToNumber(msg.idiag_state);
            const size_t addrLen = row.ipv6 ? 16 : 4;
            std::memcpy(row.localAddr.data(), msg.id.idiag_src, addrLen);
            std::memcpy(row.remoteAddr.data(), msg.id.idiag_dst, addrLen);
            row.localPort = ntohs(msg.id.idiag_sport);
            row.remotePort = ntohs(msg.id.idiag_dport);
            row.ifIndex = msg.id.idiag_if;
            row.cookie = SockDiagCookie(msg);
            row.inode = msg.idiag_inode;
            rows.push_back(row);
        },
        status);
    if (rc != 0)
        rows.clear();
    return rc;
}

int LinuxSockDestroy::processSockets(uint32_t pid, QSet<uint64_t>& inodes)
{
    if (pid == 0 || pid > uint32_t(INT_MAX))
        return ESRCH;
    const UniqueFd proc(::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!proc.valid())
        return errno;
    const int rc = ScanProcessSockets(proc.get(), pid, [&inodes](uint64_t inode) { inodes.insert(inode); });
    if ((rc != EACCES && rc != EPERM) || !m_helper || !m_helper->canScanOwners())
        return rc;
    // Another user's process: its sockets as the helper's owner scan attributes them (a socket shared
    // with a lower pid goes to that one, as in the endpoint table).
    helperproto::OwnersReply owners;
    if (m_helper->sendOwners() != 0 || m_helper->receiveOwners(owners) != 0)
        return rc;
    for (const helperproto::ProcessOwners& p : owners.processes)
        if (p.pid == pid)
            for (uint64_t inode : p.inodes)
                inodes.insert(inode);
    return 0;
}

int LinuxSockDestroy::destroy(const TcpSocketEntry& entry)
{
    int rc = destroyDirectly(entry);
    if ((rc != EPERM && rc != EACCES) || !m_helper || !m_helper->canDestroy())
        return rc;
    // The helper looks the connection up by its addresses itself and never cuts a listener.
    helperproto::DestroyRequest r;
    r.ipv6 = entry.ipv6;
    r.local = entry.localAddr;
    r.remote = entry.remoteAddr;
    r.localPort = entry.localPort;
    r.remotePort = entry.remotePort;
    r.ifIndex = entry.ifIndex;
    return m_helper->destroy(r);
}

int LinuxSockDestroy::destroyDirectly(const TcpSocketEntry& entry)
{
    const UniqueFd sock = OpenSockDiag();
    if (!sock.valid())
        return errno;
    // Without a cookie the kernel finds the socket by its addresses and ports alone.
    const inet_diag_req_v2 body =
        SockDiagExactRequest(entry.ipv6, entry.localAddr.data(), entry.remoteAddr.data(), entry.localPort,
                             entry.remotePort, entry.ifIndex, entry.cookie);
    if (const int rc = SendSockDiag(sock.get(), SOCK_DESTROY, NLM_F_REQUEST | NLM_F_ACK, body))
        return rc;
    SockDiagStatus status;
    return ReadSockDiag(
        sock.get(), [](const inet_diag_msg&) {}, status);
}
