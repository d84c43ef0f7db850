#include "LinuxSockDestroyListener.h"

#include "linux/SockDiag.h"
#include "linux/TcpInfo.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#ifndef SOL_NETLINK
#define SOL_NETLINK 270
#endif

LinuxSockDestroyListener::LinuxSockDestroyListener(size_t maxPending) : m_maxPending(maxPending) {}

LinuxSockDestroyListener::~LinuxSockDestroyListener()
{
    stop();
}

int LinuxSockDestroyListener::start()
{
    if (m_fd.valid())
        return 0;
    UniqueFd fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (!fd.valid())
        return errno;
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
        return errno;
    // A kernel that keeps the destroy groups to CAP_NET_ADMIN refuses the join here.
    for (int group : {int(SKNLGRP_INET_TCP_DESTROY), int(SKNLGRP_INET6_TCP_DESTROY)}) {
        if (::setsockopt(fd.get(), SOL_NETLINK, NETLINK_ADD_MEMBERSHIP, &group, sizeof group) != 0)
            return errno;
    }
    // The thread reads as they come; the kernel's queue only has to hold a moment's burst.
    const int buffer = 4 << 20;
    if (::setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer) != 0)
        ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake.valid())
        return errno;
    m_query = OpenSockDiag();
    if (m_query.valid()) {
        // A look-up answers at once; the thread must not hang on a kernel that does not.
        const timeval timeout{0, 200000};
        ::setsockopt(m_query.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    m_fd = std::move(fd);
    m_wake = std::move(wake);
    m_lost = 0;
    {
        std::lock_guard lock(m_mutex);
        m_pending.clear();
    }
    // The thread takes no signals: a program that waits for SIGINT or SIGTERM on a descriptor (the watch) must get
    // them there, not have them end it through a thread that does not block them.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    m_thread = std::thread([this] { run(); });
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return 0;
}

void LinuxSockDestroyListener::stop()
{
    if (m_thread.joinable()) {
        const uint64_t one = 1;
        (void)!::write(m_wake.get(), &one, sizeof one);
        m_thread.join();
    }
    m_fd.reset();
    m_wake.reset();
    m_query.reset();
    std::lock_guard lock(m_mutex);
    m_pending.clear();
}

std::vector<DestroyedSocket> LinuxSockDestroyListener::take()
{
    std::vector<DestroyedSocket> out;
    std::lock_guard lock(m_mutex);
    out.swap(m_pending);
    return out;
}

void LinuxSockDestroyListener::run()
{
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        pollfd p[2] = {{m_fd.get(), POLLIN, 0}, {m_wake.get(), POLLIN, 0}};
        const int n = ::poll(p, 2, -1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || (p[1].revents & POLLIN))
            return;
        if (p[0].revents & (POLLIN | POLLERR))
            readPending(buffer.data(), buffer.size());
    }
}

void LinuxSockDestroyListener::readPending(char* buffer, size_t size)
{
    std::vector<DestroyedSocket> batch;
    const auto onRow = [&batch](const inet_diag_msg& row, SockDiagAttrs attrs) {
        DestroyedSocket& d = batch.emplace_back();
        d.ipv6 = row.idiag_family == AF_INET6;
        const size_t length = d.ipv6 ? 16 : 4;
        std::memcpy(d.localAddr.data(), row.id.idiag_src, length);
        std::memcpy(d.remoteAddr.data(), row.id.idiag_dst, length);
        d.localPort = ntohs(row.id.idiag_sport);
        d.remotePort = ntohs(row.id.idiag_dport);
        d.cookie = SockDiagCookie(row);
        // The notification carries the socket's last figures: the final byte counts of its connection.
        size_t infoSize = 0;
        const char* info = FindSockDiagAttr(attrs, INET_DIAG_INFO, infoSize);
        ParseTcpInfo(info, infoSize, row.idiag_state, d.traffic);
        ParseTcpInfoBytesAcked(info, infoSize, d.bytesAcked);
    };
    for (;;) {
        const ssize_t n = ::recv(m_fd.get(), buffer, size, MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == ENOBUFS) { // the kernel dropped some (it does not say how many): go on with what follows
                ++m_lost;
                continue;
            }
            break; // EAGAIN: all read
        }
        if (n == 0)
            break;
        SockDiagStatus status;
        ParseSockDiagDatagramWithAttrs(buffer, size_t(n), onRow, status);
        if (batch.size() >= 256)
            break; // hand these over before reading on
    }
    if (batch.empty())
        return;
    // Whether the peer's FIN is in a connection's last counts depends on how it ended: one that left in fin_wait2
    // (closed first, orphaned) had not received it. What the kernel kept of it says so now; by the next look the
    // peer may have closed too.
    for (DestroyedSocket& d : batch)
        if (d.localPort != 0 && d.remotePort != 0 && d.traffic.has(TcpTraffic::HasBytes))
            d.remnantAtEnd = remnantOf(d);
    std::lock_guard lock(m_mutex);
    for (DestroyedSocket& d : batch) {
        if (m_pending.size() >= m_maxPending) {
            ++m_lost;
            continue;
        }
        m_pending.push_back(std::move(d));
    }
}

int LinuxSockDestroyListener::remnantOf(const DestroyedSocket& d)
{
    if (!m_query.valid())
        return -1;
    inet_diag_req_v2 body{};
    body.sdiag_family = d.ipv6 ? AF_INET6 : AF_INET;
    body.sdiag_protocol = IPPROTO_TCP;
    body.idiag_states = ~0u;
    body.id.idiag_sport = htons(d.localPort);
    body.id.idiag_dport = htons(d.remotePort);
    std::memcpy(body.id.idiag_src, d.localAddr.data(), d.ipv6 ? 16 : 4);
    std::memcpy(body.id.idiag_dst, d.remoteAddr.data(), d.ipv6 ? 16 : 4);
    body.id.idiag_cookie[0] = body.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE; // the remnant has a cookie of its own
    if (SendSockDiag(m_query.get(), SOCK_DIAG_BY_FAMILY, NLM_F_REQUEST, body) != 0)
        return -1;
    // One answer: the socket's row, or an error (ENOENT: nothing kept).
    alignas(nlmsghdr) char buffer[8192];
    ssize_t n;
    do
        n = ::recv(m_query.get(), buffer, sizeof buffer, 0);
    while (n < 0 && errno == EINTR);
    if (n <= 0)
        return -1;
    int state = -1;
    SockDiagStatus status;
    ParseSockDiagDatagram(buffer, size_t(n), [&state](const inet_diag_msg& row) { state = row.idiag_state; }, status);
    if (state < 0)
        return status.error == ENOENT ? 0 : -1;
    // A new connection may have taken the addresses and ports already (time-wait reuse): that is no remnant.
    const int number = LinuxTcpStateToNumber(state);
    return number == 7 || number == 11 ? number : 0;
}
