#pragma once

#include "ProbeErrors.h"
#include "ProbePlatform.h"

#include <QString>

#include <functional>

/**
 * @brief Route tracing engine: TraceTo() probes several hops at once with a growing time-to-live and reports
 * each hop in order through OnHop before it returns. Failures raise EProbeTraceRoute.
 */
class TProbeTraceRoute
{
public:
    /// (sender, HopNumber counted from 0, HostAddress (empty when silent), Duration in ms or -1 when silent)
    using HopHandler = std::function<void(TProbeTraceRoute& sender, int hopNumber, const QString& hostAddress,
                                          int duration)>;

    explicit TProbeTraceRoute(ProbePlatform& platform, int hopLimit = 30, int hopTimeout = 1, int timeout = 2)
        : m_platform(platform), m_hopLimit(hopLimit), m_hopTimeout(hopTimeout), m_timeout(timeout)
    {
    }

    /** @brief Highest hop probed. */
    int HopLimit() const { return m_hopLimit; }
    /** @brief Wait for one hop's answer, in seconds. */
    int HopTimeout() const { return m_hopTimeout; }
    /** @brief No new hop is probed after this many seconds without any answer. */
    int Timeout() const { return m_timeout; }

    /** @brief Traces the route to `host`; returns when the trace has ended. */
    void TraceTo(const QString& host);

    /// Fires once per hop, in hop order, inside TraceTo().
    HopHandler OnHop;
    /// Runs while the trace waits; may be empty.
    IdleHook Idle;

private:
    ProbePlatform& m_platform;
    int m_hopLimit;
    int m_hopTimeout;
    int m_timeout;
};
