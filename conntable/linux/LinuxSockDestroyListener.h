#pragma once

#include "SockDestroyListener.h"
#include "linux/ProcFs.h"

#include <cstdint>
#include <memory>

class QSocketNotifier;

/**
 * @brief Destroyed TCP sockets from the kernel's sock_diag multicast groups (IPv4 and IPv6), read on the
 * owning thread through a socket notifier. A kernel that keeps the groups to CAP_NET_ADMIN refuses others the
 * subscription; start() then fails with EPERM.
 */
class LinuxSockDestroyListener final : public SockDestroyListener
{
public:
    /** @brief maxPending bounds what is kept between two takes; the rest is counted as dropped. */
    explicit LinuxSockDestroyListener(size_t maxPending = 100000);
    ~LinuxSockDestroyListener() override;

    int start() override;
    void stop() override;
    bool isListening() const override { return m_fd.valid(); }
    std::vector<DestroyedSocket> take() override;

    /** @brief Notifications lost since start: too many pending, or the kernel's queue overflowed. */
    uint64_t dropped() const { return m_dropped; }

private:
    void readPending();

    size_t m_maxPending;
    UniqueFd m_fd;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::vector<DestroyedSocket> m_pending;
    uint64_t m_dropped = 0;
};
