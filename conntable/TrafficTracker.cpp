#include "TrafficTracker.h"

#include "Clock.h"

#include <QHash>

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
    const qint64 now = m_clock.nowMs();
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
    QHash<QPair<uint32_t, QString>, size_t> index;
    for (const TConnInfo& c : rows) {
        if (!hasOwnTraffic(c))
            continue;
        const auto key = qMakePair(c.ProcessID, c.ProcName);
        auto it = index.constFind(key);
        if (it == index.cend()) {
            it = index.insert(key, out.size());
            out.push_back(ProcessTraffic{c.ProcessID, c.ProcName, {}});
        }
        add(out[*it].totals, *c.Traffic);
    }
    return out;
}

namespace {

// A magnitude below 1000 with three significant digits ("1.23", "12.3", "123"). A value that rounds up to the
// next power of ten gives up a decimal ("9.996" is "10.0", not "10.00"); one that rounds to 1000 has no
// such text here (false), and the caller takes the next unit.
bool threeDigits(double value, QString* text)
{
    const double magnitude = std::fabs(value);
    for (int decimals = magnitude < 10 ? 2 : magnitude < 100 ? 1 : 0; decimals >= 0; --decimals) {
        const QString digits = QString::number(magnitude, 'f', decimals);
        const qsizetype whole = decimals > 0 ? digits.indexOf(QLatin1Char('.')) : digits.size();
        if (whole + decimals <= 3) {
            *text = (value < 0 ? QStringLiteral("-") : QString()) + digits;
            return true;
        }
    }
    return false;
}

} // namespace

QString HumanBytes(double bytes)
{
    static const char* const units[] = {"B", "kB", "MB", "GB", "TB", "PB", "EB"};
    constexpr int lastUnit = 6;
    int unit = 0;
    while (std::fabs(bytes) >= 1000 && unit < lastUnit) {
        bytes /= 1000;
        ++unit;
    }
    if (unit == 0) {
        const qint64 whole = std::llround(bytes);
        if (std::llabs(whole) < 1000)
            return QString::number(whole) + QLatin1String(" B");
        bytes /= 1000; // 999.5 B and more round to "1.00 kB"
        unit = 1;
    }
    QString text;
    while (!threeDigits(bytes, &text)) {
        if (unit == lastUnit)
            return QString::number(bytes, 'f', 0) + QLatin1Char(' ') + QLatin1String(units[unit]);
        bytes /= 1000;
        ++unit;
    }
    return text + QLatin1Char(' ') + QLatin1String(units[unit]);
}

QString HumanRate(double bytesPerSecond)
{
    return HumanBytes(bytesPerSecond) + QLatin1String("/s");
}

QString HumanRtt(uint32_t microseconds)
{
    // Below a millisecond the microseconds are exact; from 999.5 ms on, seconds.
    const double ms = microseconds / 1000.0;
    if (ms < 1)
        return QString::number(ms, 'f', 3) + QLatin1String(" ms");
    QString text;
    if (threeDigits(ms, &text))
        return text + QLatin1String(" ms");
    const double s = ms / 1000;
    return (threeDigits(s, &text) ? text : QString::number(s, 'f', 0)) + QLatin1String(" s");
}
