#pragma once

#include "SharedText.h"
#include "TcpTraffic.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

/// Address-family codes shared by the selectors, the snapshot and the socket-address records: the system's own
/// AF_INET and AF_INET6 (nothing stored or exported carries them).
enum : int { AfAny = 0, AfIPv4 = 2, AfIPv6 = 10 };

/// Protocol-type codes of a snapshot request.
enum : int { ConnTypeAll = 0, ConnTypeTcp = 1, ConnTypeUdp = 2 };

/// An address in the IPv6 socket-address layout (28 bytes); IPv4 keeps its 4 bytes right after the port.
struct TSockAddr
{
    uint16_t family = 0; ///< AfAny (none), AfIPv4 or AfIPv6
    uint16_t port = 0; ///< always 0 in a snapshot
    uint32_t flowInfo = 0;
    std::array<uint8_t, 16> addr{}; ///< IPv6 only; an IPv4 address sits in the flow-info slot, see ipv4Bytes()
    uint32_t scopeId = 0;

    /** @brief The four IPv4 bytes, first byte in memory first. */
    const uint8_t* ipv4Bytes() const { return reinterpret_cast<const uint8_t*>(&flowInfo); }
    uint8_t* ipv4Bytes() { return reinterpret_cast<uint8_t*>(&flowInfo); }

    static TSockAddr fromIPv4(const uint8_t bytes[4]);
    static TSockAddr fromIPv6(const uint8_t bytes[16], uint32_t scope);
};
static_assert(sizeof(TSockAddr) == 28, "socket-address record is 28 bytes");

/// One endpoint of a connection snapshot.
struct TConnInfo
{
    // The numbers first, then the texts: no padding between fields (every row of a large snapshot counts).
    int32_t State = 0; ///< TCP state 1..12, -1 for UDP
    int32_t LocalPort = 0;
    int32_t RemotePort = 0;
    uint32_t ProcessID = 0;
    uint64_t SocketId = 0; ///< identity of the socket while it lives (0 when the platform has none)
    // Texts in UTF-8, shared between the rows that repeat them.
    SharedText Protocol; ///< "TCP", "TCP6", "UDP" or "UDP6"
    SharedText LocalAddr;
    SharedText RemoteAddr;
    SharedText LocalPortDesc;
    SharedText RemotePortDesc;
    SharedText ProcName; ///< executable path, "Err: " and a reason, or empty
    double CreateDT = 0; ///< days since 1899-12-30, local; not positive when unknown
    TSockAddr LocSockAddr;
    TSockAddr RemSockAddr;
    TrafficSlot Traffic; ///< the kernel's figures of a TCP socket when the snapshot asked for them; none otherwise
};

using TConnRows = std::vector<TConnInfo>;

/// TCP state names indexed by State (0 is the empty text).
extern const std::array<std::string_view, 13> ConnStateNames;

/** @brief The text of an address: dotted decimal for IPv4, RFC 5952-like compressed hex for IPv6. */
std::string AddrToText(const TSockAddr& addr);
