#pragma once

#include "DisconnectPlatform.h"

/// TCP sockets from sock_diag netlink dumps, cut with SOCK_DESTROY (needs CAP_NET_ADMIN), owners from /proc.
class LinuxSockDestroy final : public DisconnectPlatform
{
public:
    int tcpTable(bool ipv6, std::vector<TcpSocketEntry>& rows) override;
    int processSockets(uint32_t pid, QSet<uint64_t>& inodes) override;
    int destroy(const TcpSocketEntry& entry) override;
};
