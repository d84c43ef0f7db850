#pragma once

#include "SockDestroyListener.h"
#include "linux/UniqueFd.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

/**
 * @brief Destroyed TCP sockets from the kernel's sock_diag multicast groups (IPv4 and IPv6), read as they come by
 * a thread of the listener's own into a bounded queue, so that a burst between two takes neither overflows the
 * kernel's queue nor waits for the owner's event loop. A kernel that keeps the groups to CAP_NET_ADMIN refuses
 * others the subscription; start() then fails with EPERM.
 */
class LinuxSockDestroyListener final : public SockDestroyListener
{
public:
    /** @brief maxPending bounds what is kept between two takes; the rest is counted as lost. */
    explicit LinuxSockDestroyListener(size_t maxPending = 100000);
    ~LinuxSockDestroyListener() override;

    int start() override;
    void stop() override;
    bool isListening() const override { return m_fd.valid(); }
    std::vector<DestroyedSocket> take() override;
    uint64_t lost() const override { return m_lost.load(); }

private:
    void run();
    void readPending(char* buffer, size_t size);
    int remnantOf(const DestroyedSocket& d);

    size_t m_maxPending;
    UniqueFd m_fd;
    UniqueFd m_wake; ///< an eventfd that ends the reading thread
    UniqueFd m_query; ///< asks the kernel what it kept of a socket just ended (the reading thread's)
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<DestroyedSocket> m_pending; ///< guarded by m_mutex
    std::atomic<uint64_t> m_lost{0};
};
