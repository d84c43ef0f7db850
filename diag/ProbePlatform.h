#pragma once

#include <QHostAddress>
#include <QString>

#include <functional>

/// Called now and then while a probe waits, so a window can keep painting; may be empty.
using IdleHook = std::function<void()>;

/// Outcome of one echo request.
struct EchoResult
{
    bool answered = false; ///< false when no reply came in time
    QString source; ///< address that answered; empty without a reply
    int timeMs = -1; ///< round trip in whole milliseconds; -1 without a reply
};

/// Limits of a trace.
struct TraceLimits
{
    int hopLimit = 30; ///< highest time-to-live probed
    int hopTimeoutMs = 1000; ///< wait for the answer of one probe
    int timeoutMs = 2000; ///< no new probe is sent after this long without any answer
};

/// One hop of a trace as the platform reports it.
struct TraceHop
{
    QString address; ///< answering address; empty when the hop stayed silent
    int timeMs = -1; ///< round trip in whole milliseconds; -1 when the hop stayed silent
};

/**
 * @brief The sockets behind ping and traceroute. The Linux implementation sends ICMP echo requests
 * (ICMP datagram socket, or raw socket with CAP_NET_RAW) and UDP probes read back through IP_RECVERR.
 * Error codes are errno values, or 1000 + the resolver's code for names; the description says what failed.
 */
class ProbePlatform
{
public:
    virtual ~ProbePlatform() = default;

    /** @brief Turns a host text (address or name) into an address; 0 or an error code with its description. */
    virtual int resolve(const QString& host, QHostAddress& address, QString& error) = 0;

    /** @brief Sends one echo request with `payloadSize` data bytes and waits up to `timeoutMs`; 0 or an error code. */
    virtual int echo(const QHostAddress& target, int payloadSize, int timeoutMs, const IdleHook& idle,
                     EchoResult& result, QString& error) = 0;

    /**
     * @brief Traces the route to `target`, several hops at once, calling `onHop(hopIndex, hop)` in hop order
     * from index 0 and stopping after the destination; 0 or an error code (hops reported so far stay reported).
     */
    virtual int trace(const QHostAddress& target, const TraceLimits& limits, const IdleHook& idle,
                      const std::function<void(int hopIndex, const TraceHop& hop)>& onHop, QString& error) = 0;
};
