#pragma once

#include "TcpTraffic.h"


#include <array>
#include <cstdint>
#include <string>
#include <vector>

/// One row of a platform endpoint table, as the platform reports it.
struct RawEndpoint
{
    int state = 0;                       ///< TCP state in the 1..12 numbering; unused for UDP
    std::array<uint8_t, 16> localAddr{}; ///< IPv4 uses the first 4 bytes
    uint32_t localScope = 0;
    uint16_t localPort = 0; ///< host byte order
    std::array<uint8_t, 16> remoteAddr{};
    uint32_t remoteScope = 0;
    uint16_t remotePort = 0;
    uint32_t pid = 0;      ///< owning process, 0 when none is visible
    uint64_t socketId = 0; ///< identity of the socket while it lives (0 when the platform has none)
    double created = 0;    ///< creation time, days since 1899-12-30 local time; not positive when unknown
    TrafficSlot traffic;   ///< the kernel's figures of a TCP socket, when asked for (setTrafficWanted)
};

/// Which endpoint table.
enum class EndpointTable { Tcp4, Tcp6, Udp4, Udp6 };

/**
 * @brief The operating system's endpoint tables and owner queries. The Linux implementation reads
 * sock_diag netlink dumps (or /proc/net as fallback) and /proc for owners.
 */
class ConnPlatform
{
public:
    virtual ~ConnPlatform() = default;

    /** @brief Whether the table operations are available at all (loaded once, retried after a failure). */
    virtual bool load() = 0;

    /** @brief Fills rows with one table, sorted by local address, local port, remote address, remote port; 0 or an
     * error code. */
    virtual int table(EndpointTable which, std::vector<RawEndpoint>& rows) = 0;

    /** @brief The full path of a process's executable (the file system's bytes); 0 on success, otherwise an errno value. */
    virtual int ownerPath(uint32_t pid, std::string& path) = 0;

    /** @brief Marks the start and end of one snapshot, so that per-snapshot work (the owner scan) is done once. */
    virtual void beginSnapshot() {}
    virtual void endSnapshot() {}

    /**
     * @brief Keeps the owners one snapshot found for the next ones, looking them up again only when a table
     * shows a socket not seen in the previous snapshot (off by default: every snapshot looks them all up).
     * For a view refreshed often, where looking up every owner each time costs most of the refresh; an
     * owner that changes while its socket lives (a process that hands on its socket and ends) stays the
     * one first seen.
     */
    virtual void setOwnersKept(bool kept) { (void)kept; }

    /**
     * @brief Whether the endpoints of each snapshot are remembered, so a later snapshot can give the ones not seen
     * before their first-seen time (on by default). A program that takes one snapshot and ends has no later one
     * and saves the memory: without it, every snapshot is a first look and no endpoint gets a time.
     */
    virtual void setFirstSeenKept(bool kept) { (void)kept; }

    /** @brief Whether the TCP tables carry each socket's traffic figures (they cost time, so off by default). */
    virtual void setTrafficWanted(bool wanted) { m_trafficWanted = wanted; }
    bool trafficWanted() const { return m_trafficWanted; }

private:
    bool m_trafficWanted = false;
};
