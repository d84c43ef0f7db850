#include "TrafficTracker.h"

#include "Clock.h"

#include <map>
#include <string_view>
#include <cmath>
#include <cstdlib>

TrafficTracker::TrafficTracker(Clock& clock) : m_clock(clock) {}

void TrafficTracker::reset()
{
    m_haveLast = false;
    m_last.clear();
}

void TrafficTracker::update(TConnRows& rows)
{
    const long long now = m_clock.nowMs();
    const double seconds = m_haveLast ? double(now - m_lastMs) / 1000.0 : 0;
    std::unordered_map<uint64_t, Counts> next;
    next.reserve(rows.size());
    for (TConnInfo& c : rows) {
        if (!c.Traffic) // a row without figures reads as one without rates
            continue;
        TcpTraffic& t = c.Traffic.edit();
        t.sendRate = t.receiveRate = -1;
        if (!t.has(TcpTraffic::HasBytes) || c.SocketId == 0)
            continue;
        next.emplace(c.SocketId, Counts{t.bytesSent, t.bytesReceived});
        if (seconds <= 0)
            continue;
        const auto it = m_last.find(c.SocketId);
        // Counts only grow over a socket's life; a smaller one is another socket that got the same identity.
        if (it == m_last.end() || t.bytesSent < it->second.sent || t.bytesReceived < it->second.received)
            continue;
        t.sendRate = double(t.bytesSent - it->second.sent) / seconds;
        t.receiveRate = double(t.bytesReceived - it->second.received) / seconds;
    }
    m_last = std::move(next);
    m_lastMs = now;
    m_haveLast = true;
}

namespace {

void add(TrafficTotals& s, const TcpTraffic& t)
{
    s.bytesSent += t.bytesSent;
    s.bytesReceived += t.bytesReceived;
    s.retransmits += t.retransmits;
    if (t.sendRate >= 0) {
        s.sendRate += t.sendRate;
        s.receiveRate += std::max(0.0, t.receiveRate);
        s.hasRate = true;
    }
    ++s.connections;
}

} // namespace

bool hasOwnTraffic(const TConnInfo& row)
{
    // A listener only accepts: what its connections carry is theirs, and it is no connection to count.
    return row.Traffic && row.Traffic->fields != 0 && row.State != kTcpStateListening;
}

TrafficTotals SumTraffic(const TConnRows& rows)
{
    TrafficTotals s;
    for (const TConnInfo& c : rows)
        if (hasOwnTraffic(c))
            add(s, *c.Traffic);
    return s;
}

std::vector<ProcessTraffic> TrafficByProcess(const TConnRows& rows)
{
    std::vector<ProcessTraffic> out;
    std::map<std::pair<uint32_t, std::string_view>, size_t> index; // the names live in rows
    for (const TConnInfo& c : rows) {
        if (!hasOwnTraffic(c))
            continue;
        const auto [it, added] = index.try_emplace({c.ProcessID, c.ProcName.view()}, out.size());
        if (added)
            out.push_back(ProcessTraffic{c.ProcessID, c.ProcName, {}});
        add(out[it->second].totals, *c.Traffic);
    }
    return out;
}
