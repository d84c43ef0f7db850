#pragma once

#include <QSet>

#include <array>
#include <cstdint>
#include <vector>

/// One TCP socket as the disconnect platform reports it.
struct TcpSocketEntry
{
    bool ipv6 = false;                   ///< an AF_INET6 socket (its IPv4 peers appear as ::ffff:a.b.c.d)
    int state = 0;                       ///< TCP state in the 1..12 numbering of the endpoint tables
    std::array<uint8_t, 16> localAddr{}; ///< network byte order; IPv4 uses the first 4 bytes
    std::array<uint8_t, 16> remoteAddr{};
    uint16_t localPort = 0; ///< host byte order
    uint16_t remotePort = 0;
    uint32_t ifIndex = 0; ///< bound interface, 0 for none
    uint64_t cookie = 0;  ///< the socket's identity while it lives; 0 when unknown
    uint64_t inode = 0;   ///< the socket's inode, matched against a process's open files
};

/// TCP state numbers of the endpoint tables that the disconnect rules look at.
enum : int { TcpStateListen = 2 };

/**
 * @brief The operating system's TCP tables and connection deletion. The Linux implementation dumps
 * sockets with sock_diag netlink and cuts them with SOCK_DESTROY; tests put a fake in its place.
 */
class DisconnectPlatform
{
public:
    virtual ~DisconnectPlatform() = default;

    /** @brief Fills rows with every TCP socket of one family; 0 or an errno value. */
    virtual int tcpTable(bool ipv6, std::vector<TcpSocketEntry>& rows) = 0;

    /** @brief The inodes of the sockets a process holds open; 0 or an errno value. */
    virtual int processSockets(uint32_t pid, QSet<uint64_t>& inodes) = 0;

    /** @brief Cuts one connection; 0 when the platform cut it, otherwise an errno value. */
    virtual int destroy(const TcpSocketEntry& entry) = 0;
};
