#pragma once

#include "DisconnectPlatform.h"

#include <QHash>

#include <arpa/inet.h>

#include <cerrno>
#include <cstring>
#include <functional>

/// Disconnect platform over fixed tables; records the deletions it is asked for.
class FakeDisconnectPlatform : public DisconnectPlatform
{
public:
    std::vector<TcpSocketEntry> v4, v6;
    QHash<uint32_t, QSet<uint64_t>> owners; ///< pid -> socket inodes
    std::vector<TcpSocketEntry> destroyed;
    int socketsError = 0;    ///< processSockets answers this errno value when set
    QSet<uint16_t> refused;  ///< local ports whose cut is refused with EPERM (another user's connection)
    std::function<void()> beforeDestroy; ///< runs as each cut starts (a slow helper, a table that changes)

    int tcpTable(bool ipv6, std::vector<TcpSocketEntry>& rows) override
    {
        rows = ipv6 ? v6 : v4;
        return 0;
    }
    int processSockets(uint32_t pid, QSet<uint64_t>& inodes) override
    {
        if (socketsError != 0)
            return socketsError;
        inodes = owners.value(pid);
        return 0;
    }
    int destroy(const TcpSocketEntry& entry) override
    {
        if (beforeDestroy)
            beforeDestroy();
        if (refused.contains(entry.localPort))
            return EPERM;
        destroyed.push_back(entry);
        return 0;
    }

    /** @brief An established connection row; addresses as text of either family. */
    static TcpSocketEntry row(const char* local, uint16_t localPort, const char* remote, uint16_t remotePort,
                              uint64_t inode = 0, int state = 5)
    {
        TcpSocketEntry e;
        e.ipv6 = std::strchr(local, ':') != nullptr;
        const int family = e.ipv6 ? AF_INET6 : AF_INET;
        inet_pton(family, local, e.localAddr.data());
        inet_pton(family, remote, e.remoteAddr.data());
        e.localPort = localPort;
        e.remotePort = remotePort;
        e.inode = inode;
        e.state = state;
        return e;
    }
};
