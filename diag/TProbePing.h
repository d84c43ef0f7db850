#pragma once

#include "ProbeErrors.h"
#include "ProbePlatform.h"

#include <QString>

/**
 * @brief ICMP echo engine: one synchronous echo per PingHost(), on the caller's thread. Failures to send
 * raise EProbePing; a missing reply is no failure (ResponseTime is then negative).
 */
class TProbePing
{
public:
    explicit TProbePing(ProbePlatform& platform) : m_platform(platform) {}

    /** @brief Data bytes per echo request. */
    int PacketSize() const { return m_packetSize; }
    void setPacketSize(int size) { m_packetSize = size; }
    /** @brief Wait for a reply, in seconds. */
    int Timeout() const { return m_timeout; }
    void setTimeout(int seconds) { m_timeout = seconds; }

    /** @brief Sends one echo request to `host` and returns when its reply or the time-out has come. */
    void PingHost(const QString& host);

    /** @brief Round trip of the last echo in milliseconds; negative when no reply came. */
    int ResponseTime() const { return m_responseTime; }
    /** @brief Address that answered the last echo; empty when none did. */
    QString ResponseSource() const { return m_responseSource; }
    /** @brief Host of the last request as it was asked. */
    QString RemoteHost() const { return m_remoteHost; }

    /// Runs while an echo waits (a window keeps painting through it); may be empty.
    IdleHook Idle;

private:
    ProbePlatform& m_platform;
    int m_packetSize = 32;
    int m_timeout = 2;
    int m_responseTime = -1;
    QString m_responseSource;
    QString m_remoteHost;
};
