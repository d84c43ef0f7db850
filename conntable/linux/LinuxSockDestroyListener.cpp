#include "LinuxSockDestroyListener.h"

#include "linux/SockDiag.h"
#include "linux/TcpInfo.h"

#include <QByteArray>
#include <QSocketNotifier>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <sys/socket.h>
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
    // A burst of short connections between two reads must not overflow the queue at once.
    const int buffer = 4 << 20;
    if (::setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer) != 0)
        ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    m_fd = std::move(fd);
    m_dropped = 0;
    m_pending.clear();
    m_notifier = std::make_unique<QSocketNotifier>(qintptr(m_fd.get()), QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] { readPending(); });
    return 0;
}

void LinuxSockDestroyListener::stop()
{
    m_notifier.reset();
    m_fd.reset();
    m_pending.clear();
}

std::vector<DestroyedSocket> LinuxSockDestroyListener::take()
{
    // What the kernel has queued already belongs to this take.
    readPending();
    std::vector<DestroyedSocket> out;
    out.swap(m_pending);
    return out;
}

void LinuxSockDestroyListener::readPending()
{
    if (!m_fd.valid())
        return;
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    const auto onRow = [this](const inet_diag_msg& row, SockDiagAttrs attrs) {
        if (m_pending.size() >= m_maxPending) {
            ++m_dropped;
            return;
        }
        DestroyedSocket d;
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
        m_pending.push_back(d);
    };
    // Bounded per call, so that a storm of notifications cannot hold the window; the notifier fires again.
    for (int reads = 0; reads < 4096; ++reads) {
        const ssize_t n = ::recv(m_fd.get(), buffer.data(), size_t(buffer.size()), MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == ENOBUFS) { // the kernel dropped some: go on with what follows
                ++m_dropped;
                continue;
            }
            break; // EAGAIN: all read
        }
        if (n == 0)
            break;
        SockDiagStatus status;
        ParseSockDiagDatagramWithAttrs(buffer.constData(), size_t(n), onRow, status);
    }
}
