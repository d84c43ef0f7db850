#include "ConnectionRates.h"

#include <algorithm>

void ConnectionRates::clear()
{
    m_times.clear();
    m_histories.clear();
}

void ConnectionRates::update(const std::vector<RowTraffic>& rows, qint64 nowMs)
{
    m_times.push_back(nowMs);
    while (m_times.size() > kMaxSamples || nowMs - m_times.front() > kSpanMs)
        m_times.pop_front();
    const qint64 oldest = m_times.front();
    ++m_generation;
    for (const RowTraffic& t : rows) {
        if (t.socketId == 0 || !t.has(TrafficColumn::Sent))
            continue;
        History& h = m_histories[t.socketId];
        h.seen = m_generation;
        if (!t.has(TrafficColumn::SendRate))
            continue;
        if (h.firstMs < 0)
            h.firstMs = nowMs;
        if (t.sendRate > 0 || t.receiveRate > 0)
            h.moved.push_back({nowMs, t.sendRate, std::max(0.0, t.receiveRate)});
        if (!h.moved.empty() && h.moved.front().ms < oldest) {
            const auto keep =
                std::find_if(h.moved.begin(), h.moved.end(), [&](const RateSample& s) { return s.ms >= oldest; });
            h.moved.erase(h.moved.begin(), keep);
        }
    }
    for (auto it = m_histories.begin(); it != m_histories.end();)
        it = it->second.seen == m_generation ? std::next(it) : m_histories.erase(it);
}

std::deque<RateSample> ConnectionRates::samples(uint64_t socketId) const
{
    std::deque<RateSample> out;
    const auto it = m_histories.find(socketId);
    if (it == m_histories.end() || it->second.firstMs < 0)
        return out;
    const History& h = it->second;
    auto moved = h.moved.begin();
    for (qint64 ms : m_times) {
        if (ms < h.firstMs)
            continue;
        while (moved != h.moved.end() && moved->ms < ms)
            ++moved;
        if (moved != h.moved.end() && moved->ms == ms)
            out.push_back(*moved);
        else
            out.push_back({ms, 0, 0}); // it moved nothing in that refresh
    }
    return out;
}

size_t ConnectionRates::storedSampleCount() const
{
    size_t n = 0;
    for (const auto& [id, h] : m_histories)
        n += h.moved.size();
    return n;
}
