// Loopback socket helpers for tests that open real endpoints (IPv4 127.0.0.1 or IPv6 ::1 only).
#pragma once

#include <algorithm>
#include <arpa/inet.h>
#include <cstddef>
#include <cstdint>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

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

/** @brief A socket (or any descriptor) closed when it goes out of scope. */
struct Fd
{
    int fd;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    void reset()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};

/** @brief Sends n bytes on a connected socket; false when the connection fails first. */
inline bool SendBytes(int fd, size_t n)
{
    std::vector<char> buf(64 * 1024, 'x');
    while (n > 0) {
        const ssize_t w = ::send(fd, buf.data(), std::min(n, buf.size()), 0);
        if (w <= 0)
            return false;
        n -= size_t(w);
    }
    return true;
}

/** @brief Receives exactly n bytes from a connected socket; false when it ends or fails first. */
inline bool ReceiveBytes(int fd, size_t n)
{
    std::vector<char> buf(64 * 1024);
    while (n > 0) {
        const ssize_t r = ::recv(fd, buf.data(), std::min(n, buf.size()), 0);
        if (r <= 0)
            return false;
        n -= size_t(r);
    }
    return true;
}
