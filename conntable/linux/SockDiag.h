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

/** @brief Calls onRow for every socket row of one netlink datagram and notes in status what else it said. */
void ParseSockDiagDatagram(const char* data, size_t size, const SockDiagRowHandler& onRow, SockDiagStatus& status);

/** @brief A sock_diag netlink socket whose answers time out after two seconds; invalid (errno set) on failure. */
UniqueFd OpenSockDiag();

/** @brief Sends one inet_diag request of a type (a dump or SOCK_DESTROY) with its flags; 0 or an errno value. */
int SendSockDiag(int fd, uint16_t type, uint16_t flags, const inet_diag_req_v2& body);

/** @brief Reads the answer to the request sent last until its end; 0 or an errno value. */
int ReadSockDiag(int fd, const SockDiagRowHandler& onRow, SockDiagStatus& status);

/**
 * @brief One whole dump of the sockets of a family and protocol in the states of the mask; 0 or an errno
 * value (EPROTONOSUPPORT, ENOENT and the like when the kernel has no sock_diag for them).
 */
int SockDiagDump(uint8_t family, uint8_t protocol, uint32_t states, const SockDiagRowHandler& onRow,
                 SockDiagStatus& status);

/** @brief The socket's 64-bit identity (its cookie) of a row. */
inline uint64_t SockDiagCookie(const inet_diag_msg& row)
{
    return uint64_t(row.id.idiag_cookie[1]) << 32 | row.id.idiag_cookie[0];
}
