#pragma once

#include "DnsServerAddress.h"

#include <QByteArray>
#include <QDeadlineTimer>

#include <functional>
#include <memory>

/** @brief How one exchange with a DNS server ended. */
enum class DnsExchangeStatus {
    Answered, ///< `reply` holds the server's message
    Refused,  ///< nothing listens there: ICMP port unreachable (UDP) or a reset (TCP)
    TimedOut, ///< no acceptable reply before the deadline
    Failed    ///< a local socket error, in `error`
};

struct DnsExchangeResult
{
    DnsExchangeStatus status = DnsExchangeStatus::Failed;
    QByteArray reply;
    int error = 0; ///< errno of a Failed or Refused exchange
};

/** @brief Sends DNS messages to a server and waits for the reply, keeping the caller's thread responsive. */
class DnsTransport
{
public:
    virtual ~DnsTransport() = default;
    /** @brief Sends `query` in one UDP datagram (again now and then while none comes) and returns the first reply
     * that `accept` takes; others are dropped. */
    virtual DnsExchangeResult exchangeUdp(const DnsServerAddress& server, const QByteArray& query,
                                          const std::function<bool(const QByteArray&)>& accept,
                                          QDeadlineTimer deadline) = 0;
    /** @brief Sends `query` over a new TCP connection (two-byte length first) and returns the reply message. */
    virtual DnsExchangeResult exchangeTcp(const DnsServerAddress& server, const QByteArray& query,
                                          QDeadlineTimer deadline) = 0;
};

/**
 * @brief The transport on the system's sockets. While it waits it calls `idle` every few tens of milliseconds;
 * an empty `idle` processes the thread's pending events except user input, so windows keep painting.
 */
std::unique_ptr<DnsTransport> MakeLinuxDnsTransport(std::function<void()> idle = {});
