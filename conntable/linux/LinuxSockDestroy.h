#pragma once

#include "DisconnectPlatform.h"

#include <QByteArray>

/// TCP sockets from sock_diag netlink dumps, cut with SOCK_DESTROY (needs CAP_NET_ADMIN), owners from /proc.
class LinuxSockDestroy final : public DisconnectPlatform
{
public:
    int tcpTable(bool ipv6, std::vector<TcpSocketEntry>& rows) override;
    int processSockets(uint32_t pid, QSet<uint64_t>& inodes) override;
    int destroy(const TcpSocketEntry& entry) override;
};

/**
 * @brief Appends the inet_diag_msg rows of one netlink datagram to rows. done becomes true at the end
 * of the dump; error receives a negative errno the kernel reported (0 otherwise).
 */
void ParseSockDiagDatagram(const QByteArray& datagram, std::vector<TcpSocketEntry>& rows, bool& done, int& error);

/** @brief The TCP state of the endpoint tables (1..12) for a Linux kernel TCP state. */
int TcpStateFromKernel(int kernelState);
