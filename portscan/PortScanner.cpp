#include "PortScanner.h"

#include "CommonFunctions.h"
#include "KnownPorts.h"
#include "ScanPlatform.h"

#include <QElapsedTimer>
#include <QTime>

#include <algorithm>

namespace {

// Batches reach the window at most this often, so a long log grows in few large appends.
constexpr qint64 FlushIntervalMs = 40;
constexpr size_t FlushCount = 8192;
// Longest wait between two looks at the stop flag.
constexpr int StopCheckMs = 20;

struct InFlight
{
    int socket;
    int index;
    qint64 deadline;
};

QElapsedTimer& monotonic()
{
    thread_local QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer;
}

} // namespace

PortScanner::PortScanner(ScanPlatform& platform) : m_platform(platform) {}

bool PortScanner::run(const ScanPlan& plan, int timeoutMs, const std::atomic<bool>& stop, const Deliver& deliver)
{
    m_deliver = &deliver;
    m_pending.clear();
    m_lastFlush = monotonic().elapsed();
    bool completed = true;
    for (int h = 0; h < plan.hosts.size() && completed; ++h)
        completed = !stop.load() && scanHost(plan, h, timeoutMs, stop);
    if (completed)
        flush(true);
    m_deliver = nullptr;
    return completed;
}

void PortScanner::emitEvent(const ScanEvent& event)
{
    m_pending.push_back(event);
}

void PortScanner::flush(bool force)
{
    if (m_pending.empty())
        return;
    const qint64 now = monotonic().elapsed();
    if (!force && m_pending.size() < FlushCount && now - m_lastFlush < FlushIntervalMs)
        return;
    (*m_deliver)(m_pending);
    m_pending.clear();
    m_lastFlush = now;
}

bool PortScanner::scanHost(const ScanPlan& plan, int hostIndex, int timeoutMs, const std::atomic<bool>& stop)
{
    emitEvent({ScanEvent::HostStart, hostIndex, 0, 0});
    const int count = int(plan.ports.size());
    uint32_t address = 0;
    if (count > 0 && !m_platform.resolveIPv4(plan.hosts[hostIndex], address)) {
        emitEvent({ScanEvent::NotFound, hostIndex, 0, 0});
        emitEvent({ScanEvent::HostEnd, hostIndex, 0, 0});
        flush(false);
        return true;
    }

    const int limit = std::max(1, m_maxInFlight > 0 ? m_maxInFlight : m_platform.maxSockets());
    std::vector<ProbeState> results(size_t(count), ProbeState::Pending);
    std::vector<InFlight> inFlight;
    std::vector<int> sockets;
    std::vector<char> done;
    int next = 0;     // next index to start
    int reported = 0; // next index to report
    const auto finish = [&](const InFlight& probe, ProbeState state) {
        results[size_t(probe.index)] = state;
        m_platform.closeSocket(probe.socket);
    };
    const auto abandon = [&] {
        for (const InFlight& probe : inFlight)
            m_platform.closeSocket(probe.socket);
        m_pending.clear();
    };

    while (reported < count) {
        if (stop.load()) {
            abandon();
            return false;
        }
        while (int(inFlight.size()) < limit && next < count) {
            const int port = plan.ports[size_t(next)];
            ProbeState state = ProbeState::Closed;
            int socket = -1;
            // Ports beyond 16 bits pass the check but never connect.
            if (port >= 1 && port <= 65535)
                socket = m_platform.startConnect(address, uint16_t(port), state);
            if (socket >= 0)
                inFlight.push_back({socket, next, monotonic().elapsed() + timeoutMs});
            else
                results[size_t(next)] = state == ProbeState::Pending ? ProbeState::Closed : state;
            ++next;
            // A long run of instant answers must not hold back the reporting and the stop flag.
            if (next - reported >= int(FlushCount))
                break;
        }
        for (; reported < count && results[size_t(reported)] != ProbeState::Pending; ++reported) {
            const bool open = results[size_t(reported)] == ProbeState::Open;
            emitEvent({open ? ScanEvent::Open : ScanEvent::Closed, hostIndex, reported, plan.ports[size_t(reported)]});
        }
        flush(false);
        if (inFlight.empty())
            continue;

        const qint64 now = monotonic().elapsed();
        const qint64 earliest = std::min_element(inFlight.begin(), inFlight.end(), [](auto& a, auto& b) {
                                    return a.deadline < b.deadline;
                                })->deadline;
        const int wait = int(std::clamp<qint64>(earliest - now, 0, StopCheckMs));
        sockets.resize(inFlight.size());
        for (size_t i = 0; i < inFlight.size(); ++i)
            sockets[i] = inFlight[i].socket;
        m_platform.waitConnects(sockets, done, wait);
        const qint64 after = monotonic().elapsed();
        size_t kept = 0;
        for (size_t i = 0; i < inFlight.size(); ++i) {
            if (done[i])
                finish(inFlight[i], m_platform.connectOutcome(inFlight[i].socket));
            else if (after >= inFlight[i].deadline)
                finish(inFlight[i], ProbeState::Closed);
            else
                inFlight[kept++] = inFlight[i];
        }
        inFlight.resize(kept);
    }
    emitEvent({ScanEvent::HostEnd, hostIndex, 0, 0});
    flush(false);
    return true;
}

bool ScanEventLine(const ScanPlan& plan, const ScanEvent& event, bool showOnlyOpen, QString& line)
{
    switch (event.kind) {
    case ScanEvent::HostStart:
        line = QStringLiteral("Scan ") + plan.hosts[event.hostIndex];
        return true;
    case ScanEvent::Open:
        line = QStringLiteral("Port ") + QString::number(event.port) + KnownPortDescription(event.port) +
               QStringLiteral(" is openned.");
        return true;
    case ScanEvent::Closed:
        if (showOnlyOpen)
            return false;
        line = QStringLiteral("Port ") + QString::number(event.port) + KnownPortDescription(event.port) +
               QStringLiteral(" is closed.");
        return true;
    case ScanEvent::NotFound:
        line = QStringLiteral("Host: ") + plan.hosts[event.hostIndex] + QStringLiteral(" not found ");
        return true;
    case ScanEvent::HostEnd:
        line.clear();
        return true;
    }
    return false;
}

QString ScanTimeLine(qint64 elapsedMs)
{
    // A time of day: a scan of a day or more wraps, as a clock would.
    const QTime time = QTime(0, 0).addMSecs(int(elapsedMs % (24 * 3600 * 1000)));
    return QStringLiteral("Scan time: ") + time.toString(Formats().longTimeFormat);
}
