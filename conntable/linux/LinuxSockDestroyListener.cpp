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
    std::lock_guard lock(m_mutex);
    for (DestroyedSocket& d : batch) {
        if (m_pending.size() >= m_maxPending) {
            ++m_lost;
            continue;
        }
        m_pending.push_back(std::move(d));
    }
}
