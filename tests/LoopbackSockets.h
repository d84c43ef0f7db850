// Loopback socket helpers for tests that open real endpoints (IPv4 127.0.0.1 or IPv6 ::1 only).
#pragma once

#include <arpa/inet.h>
#include <cstdint>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

/** @brief The loopback address of a family with a port, as a socket address. */
inline sockaddr_storage LoopbackAddress(int family, uint16_t port, socklen_t& len)
{
    sockaddr_storage ss{};
    if (family == AF_INET) {
        auto* a = reinterpret_cast<sockaddr_in*>(&ss);
        a->sin_family = AF_INET;
        a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a->sin_port = htons(port);
        len = sizeof *a;
    } else {
        auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
        a->sin6_family = AF_INET6;
        a->sin6_addr = in6addr_loopback;
        a->sin6_port = htons(port);
        len = sizeof *a;
    }
    return ss;
}

inline bool BindLoopback(int fd, int family, uint16_t port = 0)
{
    socklen_t len;
    const sockaddr_storage a = LoopbackAddress(family, port, len);
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&a), len) == 0;
}

inline bool ConnectLoopback(int fd, int family, uint16_t port)
{
    socklen_t len;
    const sockaddr_storage a = LoopbackAddress(family, port, len);
    return ::connect(fd, reinterpret_cast<const sockaddr*>(&a), len) == 0;
}

/** @brief The local port a socket is bound to. */
inline uint16_t BoundPort(int fd)
{
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
    return ntohs(ss.ss_family == AF_INET ? reinterpret_cast<sockaddr_in*>(&ss)->sin_port
                                         : reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
}
