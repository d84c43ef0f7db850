#pragma once

#include "DisconnectPlatform.h"

class HelperClient;

/// TCP sockets from sock_diag netlink dumps, cut with SOCK_DESTROY (needs CAP_NET_ADMIN), owners from /proc.
class LinuxSockDestroy final : public DisconnectPlatform
{
public:
    /**
     * @brief Connections of other users' processes are found and cut through the privileged helper while
     * it serves; nullptr: only what this program may do itself.
     */
    void setHelper(HelperClient* helper) { m_helper = helper; }

    int tcpTable(bool ipv6, std::vector<TcpSocketEntry>& rows) override;
    int processSockets(uint32_t pid, QSet<uint64_t>& inodes) override;
    int destroy(const TcpSocketEntry& entry) override;

private:
    int destroyDirectly(const TcpSocketEntry& entry);

    HelperClient* m_helper = nullptr;
};
