#pragma once

#include "linux/UniqueFd.h"

#include <cstddef>
#include <cstdint>
#include <functional>

#include <linux/inet_diag.h>

/** @brief The 1..12 state number of the endpoint tables for a Linux kernel TCP state; 0 for states that have none. */
int LinuxTcpStateToNumber(int linuxState);

/// What a sock_diag answer said besides its rows.
struct SockDiagStatus
{
    bool done = false;        ///< the end of the answer (the end of a dump, or an acknowledgement) was seen
    bool interrupted = false; ///< the kernel's tables changed during the dump, so a socket may show twice
    int error = 0;            ///< the errno value the kernel answered with; 0 for none
};

using SockDiagRowHandler = std::function<void(const inet_diag_msg& row)>;

/// The attributes that follow a row (INET_DIAG_INFO and the like) as the kernel sent them.
struct SockDiagAttrs
{
    const char* data = nullptr;
    size_t size = 0;
};

using SockDiagRowAttrHandler = std::function<void(const inet_diag_msg& row, SockDiagAttrs attrs)>;

/** @brief Calls onRow for every socket row of one netlink datagram and notes in status what else it said. */
void ParseSockDiagDatagram(const char* data, size_t size, const SockDiagRowHandler& onRow, SockDiagStatus& status);

/** @brief ParseSockDiagDatagram that also hands out each row's attributes. */
void ParseSockDiagDatagramWithAttrs(const char* data, size_t size, const SockDiagRowAttrHandler& onRow,
                                    SockDiagStatus& status);

/** @brief The payload of the first attribute of a type among a row's attributes; nullptr (size 0) when absent. */
const char* FindSockDiagAttr(SockDiagAttrs attrs, uint16_t type, size_t& size);

/** @brief A sock_diag netlink socket whose answers time out after two seconds; invalid (errno set) on failure. */
UniqueFd OpenSockDiag();

/**
 * @brief The request that names one TCP socket by its addresses (network byte order; IPv4 in the first four
 * bytes), ports (host byte order) and interface, and by its cookie when not 0; without a cookie the kernel
 * goes by the addresses alone. For a look-up of the socket (SOCK_DIAG_BY_FAMILY) or its cut (SOCK_DESTROY).
 */
inet_diag_req_v2 SockDiagExactRequest(bool ipv6, const uint8_t* local, const uint8_t* remote, uint16_t localPort,
                                      uint16_t remotePort, uint32_t ifIndex, uint64_t cookie);

/** @brief Sends one inet_diag request of a type (a dump or SOCK_DESTROY) with its flags; 0 or an errno value. */
int SendSockDiag(int fd, uint16_t type, uint16_t flags, const inet_diag_req_v2& body);

/** @brief Reads the answer to the request sent last until its end; 0 or an errno value. */
int ReadSockDiag(int fd, const SockDiagRowHandler& onRow, SockDiagStatus& status);
int ReadSockDiagWithAttrs(int fd, const SockDiagRowAttrHandler& onRow, SockDiagStatus& status);

/**
 * @brief One whole dump of the sockets of a family and protocol in the states of the mask; 0 or an errno
 * value (EPROTONOSUPPORT, ENOENT and the like when the kernel has no sock_diag for them).
 */
int SockDiagDump(uint8_t family, uint8_t protocol, uint32_t states, const SockDiagRowHandler& onRow,
                 SockDiagStatus& status);

/** @brief SockDiagDump asking for the extensions (a mask of 1 << (INET_DIAG_INFO - 1) and the like), which come
 * as each row's attributes. */
int SockDiagDumpWithAttrs(uint8_t family, uint8_t protocol, uint32_t states, uint8_t extensions,
                          const SockDiagRowAttrHandler& onRow, SockDiagStatus& status);

/** @brief The socket's 64-bit identity (its cookie) of a row. */
inline uint64_t SockDiagCookie(const inet_diag_msg& row)
{
    return uint64_t(row.id.idiag_cookie[1]) << 32 | row.id.idiag_cookie[0];
}
