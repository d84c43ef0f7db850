#pragma once

#include "ScanChecks.h"

#include <atomic>
#include <functional>
#include <vector>

class ScanPlatform;

/// One step of a scan, reported in the order of a one-at-a-time scan.
struct ScanEvent
{
    enum Kind : quint8 { HostStart, Open, Closed, NotFound, HostEnd };
    Kind kind = HostStart;
    int hostIndex = 0; ///< index into ScanPlan::hosts
    int portIndex = 0; ///< index into ScanPlan::ports (Open, Closed)
    int port = 0;
};

/**
 * @brief A TCP connect scan with many connects in flight that reports exactly what probing one port
 * after another would report, in the same order. Each host is resolved once.
 *
 * A refused connect is final at once. A connect that got no answer within the time-out is tried again
 * before its port is reported closed: at least `MinTries` times, more when this host's answers show
 * that packets get lost (a port that answered only on a later try), up to `MaxTries`.
 */
class PortScanner
{
public:
    using Deliver = std::function<void(const std::vector<ScanEvent>&)>;

    static constexpr int MinTries = 2;
    static constexpr int MaxTries = 10;

    explicit PortScanner(ScanPlatform& platform);

    /** @brief Limits the connects in flight (1 probes one port after another); 0 means the platform's limit. */
    void setMaxInFlight(int count) { m_maxInFlight = count; }

    /**
     * @brief Runs a planned scan on the calling thread, handing events to `deliver` in batches. Stops
     * at once when `stop` becomes true (nothing new starts, nothing more is delivered). Returns false when stopped
     * or when a probe could not start (then `error()` says why; what came before it has been delivered).
     */
    bool run(const ScanPlan& plan, int timeoutMs, const std::atomic<bool>& stop, const Deliver& deliver);

    /** @brief Why the last run failed; empty when it completed or was stopped. */
    const QString& error() const { return m_error; }

    /**
     * @brief How many tries a port that never answers gets, from what this host's answered ports needed:
     * `tries` of theirs in all, `lost` of them unanswered, and the highest try number that got an answer.
     */
    static int TriesForSilentPort(qint64 tries, qint64 lost, int latestAnsweredTry);

private:
    bool scanHost(const ScanPlan& plan, int hostIndex, int timeoutMs, const std::atomic<bool>& stop);
    void emitEvent(const ScanEvent& event);
    void flush(bool force);

    ScanPlatform& m_platform;
    int m_maxInFlight = 0;
    const Deliver* m_deliver = nullptr;
    std::vector<ScanEvent> m_pending;
    qint64 m_lastFlush = 0;
    QString m_error;
};

/** @brief The log line of an event; false when the event writes none (a closed port with `showOnlyOpen`). */
bool ScanEventLine(const ScanPlan& plan, const ScanEvent& event, bool showOnlyOpen, QString& line);

/** @brief The last log line: the elapsed time as a time of day in the long time format. */
QString ScanTimeLine(qint64 elapsedMs);
