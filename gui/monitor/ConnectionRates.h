#pragma once

#include "TrafficColumns.h"

#include <QtGlobal>

#include <deque>
#include <unordered_map>
#include <vector>

/// One point of a rate graph.
struct RateSample
{
    qint64 ms;   ///< clock time of the refresh
    double send; ///< bytes per second
    double receive;
};

/**
 * @brief The send and receive rates of each TCP connection over the last minutes, by socket identity, for the
 * graph of one selected connection. Bounded: at most kMaxSamples refreshes within kSpanMs are kept, a
 * connection is forgotten at the first refresh it is no longer in, and a refresh in which a connection moved
 * nothing costs it no memory (an idle connection is one small entry).
 */
class ConnectionRates
{
public:
    static constexpr qint64 kSpanMs = 5 * 60 * 1000;
    static constexpr size_t kMaxSamples = 300;

    /** @brief Takes one refresh's rows at clock time nowMs; connections not among them are forgotten. */
    void update(const std::vector<RowTraffic>& rows, qint64 nowMs);
    /** @brief Forgets everything. */
    void clear();

    /** @brief Whether the connection was in the last refresh with figures. */
    bool knows(uint64_t socketId) const { return m_histories.count(socketId) != 0; }
    /** @brief The connection's rates at each kept refresh since its first rate, oldest first; empty when none. */
    std::deque<RateSample> samples(uint64_t socketId) const;
    /** @brief Connections held. */
    size_t connectionCount() const { return m_histories.size(); }
    /** @brief Samples held over every connection (the refreshes it moved something in). */
    size_t storedSampleCount() const;

private:
    struct History
    {
        qint64 firstMs = -1;           ///< the refresh of its first rate; -1 while it has none
        uint32_t seen = 0;             ///< the update that last saw it
        std::vector<RateSample> moved; ///< the refreshes with a rate above zero, oldest first
    };
    std::deque<qint64> m_times; ///< the refreshes kept, oldest first
    std::unordered_map<uint64_t, History> m_histories;
    uint32_t m_generation = 0;
};
