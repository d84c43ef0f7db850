#pragma once

#include "ConnPlatform.h"

#include <QHash>

#include <array>

/**
 * @brief Remembers when this process first saw each endpoint of a table, for platforms that keep no
 * creation time. Endpoints present at the first look at a table get none (0); an endpoint is keyed
 * by its socket identity and addresses, so a new socket on the same addresses counts as new.
 */
class FirstSeenTracker
{
public:
    /** @brief Sets created of every row of one table; nowDays is the current local time in days. */
    void stamp(EndpointTable which, std::vector<RawEndpoint>& rows, double nowDays);
    /** @brief Whether the endpoints are remembered for the next look (default); without, every look is the first. */
    void setKept(bool kept);
    bool kept() const { return m_kept; }

private:
    struct Key
    {
        uint64_t socketId;
        std::array<uint8_t, 16> local;
        std::array<uint8_t, 16> remote;
        uint16_t localPort;
        uint16_t remotePort;
        bool operator==(const Key& o) const
        {
            return socketId == o.socketId && localPort == o.localPort && remotePort == o.remotePort &&
                   local == o.local && remote == o.remote;
        }
    };
    friend size_t qHash(const Key& k, size_t seed)
    {
        return qHashMulti(seed, k.socketId, k.localPort, k.remotePort,
                          qHashBits(k.local.data(), k.local.size(), 0), qHashBits(k.remote.data(), k.remote.size(), 0));
    }

    struct Table
    {
        bool seenBefore = false;
        QHash<Key, double> created;
    };
    std::array<Table, 4> m_tables;
    bool m_kept = true;
};
