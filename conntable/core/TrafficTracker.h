#pragma once

#include "ConnInfo.h"

#include <unordered_map>
#include <vector>

class Clock;

/**
 * @brief Turns the byte counts of two refreshes of the same TCP socket (same identity) into rates per second of
 * the real time between them. A socket seen for the first time, or without identity or figures, has no rate.
 */
class TrafficTracker
{
public:
    explicit TrafficTracker(Clock& clock);

    /** @brief Sets Traffic->sendRate and receiveRate of every row, and remembers the counts for the next call. */
    void update(TConnRows& rows);

    /** @brief Forgets the counts, so the next update gives no rates (after a refresh that failed, say). */
    void reset();

private:
    struct Counts
    {
        uint64_t sent;
        uint64_t received;
    };
    Clock& m_clock;
    long long m_lastMs = 0;
    bool m_haveLast = false;
    std::unordered_map<uint64_t, Counts> m_last;
};

/// The figures of several TCP sockets added up.
struct TrafficTotals
{
    uint64_t bytesSent = 0;
    uint64_t bytesReceived = 0;
    uint64_t retransmits = 0;
    double sendRate = 0;    ///< over the sockets that have a rate
    double receiveRate = 0;
    int connections = 0;    ///< sockets with figures
    bool hasRate = false;   ///< whether any socket had a rate
};

/// The TCP state of a listening socket (ConnStateNames[2], "listening").
constexpr int32_t kTcpStateListening = 2;

/** @brief Whether the row carries traffic of its own: a TCP connection with figures, not a listener. */
bool hasOwnTraffic(const TConnInfo& row);

/** @brief The totals over every row with traffic of its own (listeners are left out). */
TrafficTotals SumTraffic(const TConnRows& rows);

/// The totals of one owner: the process column's text (identifier and name) and its sockets' figures.
struct ProcessTraffic
{
    uint32_t pid = 0;
    SharedText procName; ///< as in TConnInfo::ProcName
    TrafficTotals totals;
};

/** @brief The totals per owner (process identifier and executable) over the rows with traffic of their own, in
 * first-seen order. */
std::vector<ProcessTraffic> TrafficByProcess(const TConnRows& rows);
