#include "PortScanner.h"

#include "CommonFunctions.h"
#include "KnownPorts.h"
#include "ScanPlatform.h"

#include <QElapsedTimer>
#include <QTime>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>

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
    m_error.clear();
    m_lastFlush = monotonic().elapsed();
    bool completed = true;
    for (int h = 0; h < plan.hosts.size() && completed; ++h)
        completed = !stop.load() && scanHost(plan, h, timeoutMs, stop);
    if (completed || !m_error.isEmpty())
        flush(true);
    m_deliver = nullptr;
    return completed;
}

int PortScanner::TriesForSilentPort(qint64 tries, qint64 lost, int latestAnsweredTry)
{
    double wanted = std::max(MinTries, latestAnsweredTry + 1);
    if (lost > 0 && tries > lost) {
        // Enough tries that an open port goes unseen at most once in 10,000 at the loss rate seen so far.
        const double rate = double(lost) / double(tries);
        wanted = std::max(wanted, std::ceil(std::log(1e-4) / std::log(rate)));
    }
    return int(std::min(wanted, double(MaxTries)));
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

    int limit = std::max(1, m_maxInFlight > 0 ? m_maxInFlight : m_platform.maxSockets());
    std::vector<ProbeState> results(size_t(count), ProbeState::Pending);
    std::vector<quint8> tries(size_t(count), 0);
    std::deque<int> retries; // ports whose last try went unanswered, in the order their time-outs ran out
    std::vector<InFlight> inFlight;
    std::vector<int> sockets;
    std::vector<char> done;
    int next = 0;     // next index to start
    int reported = 0; // next index to report
    // What this host's answers tell about loss: tries of answered ports, how many of them went unanswered.
    qint64 answeredTries = 0, lostTries = 0;
    int latestAnsweredTry = 0;

    const auto answered = [&](int index, ProbeState state) {
        results[size_t(index)] = state;
        const int n = tries[size_t(index)];
        answeredTries += n;
        lostTries += n - 1;
        latestAnsweredTry = std::max(latestAnsweredTry, n);
    };
    const auto closeAll = [&] {
        for (const InFlight& probe : inFlight)
            m_platform.closeSocket(probe.socket);
        inFlight.clear();
    };
    const auto report = [&] {
        for (; reported < count && results[size_t(reported)] != ProbeState::Pending; ++reported) {
            const bool open = results[size_t(reported)] == ProbeState::Open;
            emitEvent({open ? ScanEvent::Open : ScanEvent::Closed, hostIndex, reported, plan.ports[size_t(reported)]});
        }
    };
    enum class Start { Started, Ended, Deferred, Failed };
    // One try of the port of `index`.
    const auto startTry = [&](int index) {
        const int port = plan.ports[size_t(index)];
        // Ports beyond 16 bits pass the check but never connect.
        if (port < 1 || port > 65535) {
            results[size_t(index)] = ProbeState::Closed;
            return Start::Ended;
        }
        ProbeState state = ProbeState::Closed;
        int error = 0;
        const int socket = m_platform.startConnect(address, uint16_t(port), state, error);
        if (socket >= 0) {
            ++tries[size_t(index)];
            // Each try waits the whole time-out from its own start.
            inFlight.push_back({socket, index, monotonic().elapsed() + timeoutMs});
            return Start::Started;
        }
        if (state == ProbeState::Failed) {
            // Short of descriptors or local ports while connects wait: go on with fewer in flight.
            if (!inFlight.empty()) {
                limit = int(inFlight.size());
                return Start::Deferred;
            }
            m_error = QString::fromLocal8Bit(std::strerror(error));
            return Start::Failed;
        }
        ++tries[size_t(index)];
        answered(index, state == ProbeState::Pending ? ProbeState::Closed : state);
        return Start::Ended;
    };

    while (reported < count) {
        if (stop.load()) {
            closeAll();
            m_pending.clear();
            return false;
        }
        while (int(inFlight.size()) < limit) {
            const bool retry = !retries.empty();
            // A long run of instant answers must not hold back the reporting and the stop flag.
            if (!retry && (next >= count || next - reported >= int(FlushCount)))
                break;
            const int index = retry ? retries.front() : next;
            const Start started = startTry(index);
            if (started == Start::Failed) {
                closeAll();
                report();
                return false;
            }
            if (started == Start::Deferred)
                break;
            if (retry)
                retries.pop_front();
            else
                ++next;
        }
        report();
        flush(false);
        if (inFlight.empty())
            continue;

        const qint64 earliest = std::min_element(inFlight.begin(), inFlight.end(), [](auto& a, auto& b) {
                                    return a.deadline < b.deadline;
                                })->deadline;
        const int wait = int(std::clamp<qint64>(earliest - monotonic().elapsed(), 0, StopCheckMs));
        sockets.resize(inFlight.size());
        for (size_t i = 0; i < inFlight.size(); ++i)
            sockets[i] = inFlight[i].socket;
        m_platform.waitConnects(sockets, done, wait);
        const qint64 after = monotonic().elapsed();
        // Answers first, so that a time-out of the same round already weighs the loss they show.
        size_t kept = 0;
        for (size_t i = 0; i < inFlight.size(); ++i) {
            if (done[i]) {
                answered(inFlight[i].index, m_platform.connectOutcome(inFlight[i].socket));
                m_platform.closeSocket(inFlight[i].socket);
            } else {
                inFlight[kept++] = inFlight[i];
            }
        }
        inFlight.resize(kept);
        kept = 0;
        for (size_t i = 0; i < inFlight.size(); ++i) {
            const InFlight& probe = inFlight[i];
            if (after < probe.deadline) {
                inFlight[kept++] = probe;
                continue;
            }
            m_platform.closeSocket(probe.socket);
            if (tries[size_t(probe.index)] >= TriesForSilentPort(answeredTries, lostTries, latestAnsweredTry))
                results[size_t(probe.index)] = ProbeState::Closed;
            else
                retries.push_back(probe.index);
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
    return QStringLiteral("Scan time: ") + TimeText(time);
}
