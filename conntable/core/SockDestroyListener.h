#pragma once

#include "TcpTraffic.h"

#include <array>
#include <cstdint>
#include <vector>

/// A TCP socket the kernel reported destroyed.
struct DestroyedSocket
{
    bool ipv6 = false;
    std::array<uint8_t, 16> localAddr{}; ///< network byte order; IPv4 uses the first 4 bytes
    std::array<uint8_t, 16> remoteAddr{};
    uint16_t localPort = 0; ///< host byte order
    uint16_t remotePort = 0;
    uint64_t cookie = 0; ///< the socket's identity while it lived; 0 when unknown
    TcpTraffic traffic;  ///< its final figures, when the notification carried them (the peer's FIN may count one)
    uint64_t bytesAcked = 0; ///< the kernel's bytes acknowledged, where its own SYN and FIN count one each
    /// What the kernel kept of it just after its end, in the tables' state numbering: 7 (fin_wait2: the peer's FIN
    /// had not come), 11 (time_wait), 0 nothing; -1 when not looked at.
    int remnantAtEnd = -1;
};

/**
 * @brief Notifications of destroyed TCP sockets (IPv4 and IPv6), so that connections born and closed
 * between two refreshes can still be shown. Notifications are collected while the listener runs, into a
 * bounded queue, and handed out by take() on the thread that owns the listener. The Linux implementation subscribes to the sock_diag multicast
 * groups, which a kernel may refuse to a process without CAP_NET_ADMIN.
 */
class SockDestroyListener
{
public:
    virtual ~SockDestroyListener() = default;

    /** @brief Starts collecting (again); 0 on success or when already running, otherwise an errno value. */
    virtual int start() = 0;

    /** @brief Stops collecting and drops what was not taken. */
    virtual void stop() = 0;

    /** @brief Whether notifications are being collected. */
    virtual bool isListening() const = 0;

    /** @brief The sockets destroyed since the last call (or since start), oldest first. */
    virtual std::vector<DestroyedSocket> take() = 0;

    /** @brief Notifications lost since start (the queue was full, or the kernel's overflowed): at least that many. */
    virtual uint64_t lost() const { return 0; }
};
