#pragma once

#include "ConnPlatform.h"

#include <array>
#include <unordered_map>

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
    // The socket's identity exactly, its addresses and ports as a 64-bit digest: 16 bytes a key, where tens of
    // thousands of endpoints are remembered between refreshes. Two keys could only meet wrongly if the same
    // socket identity came with two tuples whose digests collide.
    struct Key
    {
        uint64_t socketId;
        uint64_t tuple;
        bool operator==(const Key& o) const { return socketId == o.socketId && tuple == o.tuple; }
    };
    struct KeyHash
    {
        size_t operator()(const Key& k) const { return size_t(k.socketId * 0x9e3779b97f4a7c15ULL ^ k.tuple); }
    };
    static Key keyOf(const RawEndpoint& r);

    struct Table
    {
        bool seenBefore = false;
        std::unordered_map<Key, double, KeyHash> created;
    };
    std::array<Table, 4> m_tables;
    bool m_kept = true;
};
