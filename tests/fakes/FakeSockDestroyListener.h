#pragma once

#include "SockDestroyListener.h"

#include <arpa/inet.h>
#include <cstring>

/// Destroy notifications as a test queues them; start() answers with startError.
class FakeSockDestroyListener : public SockDestroyListener
{
public:
    int startError = 0;
    bool listening = false;
    int starts = 0;
    uint64_t lostCount = 0; ///< what lost() answers
    std::vector<DestroyedSocket> queued;

    int start() override
    {
        ++starts;
        if (startError)
            return startError;
        listening = true;
        return 0;
    }
    void stop() override
    {
        listening = false;
        queued.clear();
    }
    bool isListening() const override { return listening; }
    std::vector<DestroyedSocket> take() override
    {
        std::vector<DestroyedSocket> out;
        out.swap(queued);
        return out;
    }

    uint64_t lost() const override { return lostCount; }

    /** @brief A destroyed socket from address texts (IPv4 dotted or IPv6 hex) and ports. */
    static DestroyedSocket socket(const char* local, uint16_t lport, const char* remote, uint16_t rport)
    {
        DestroyedSocket d;
        d.ipv6 = std::strchr(local, ':') != nullptr;
        inet_pton(d.ipv6 ? AF_INET6 : AF_INET, local, d.localAddr.data());
        inet_pton(d.ipv6 ? AF_INET6 : AF_INET, remote, d.remoteAddr.data());
        d.localPort = lport;
        d.remotePort = rport;
        return d;
    }
};
