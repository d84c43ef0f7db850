#pragma once

#include <cstdint>
#include <memory>

/// The kernel's traffic figures of one TCP socket, and the rates between two refreshes.
struct TcpTraffic
{
    /// Which figures the kernel gave (an older kernel gives a shorter record).
    enum Field : uint32_t {
        HasRtt = 1u << 0,          ///< rttUs, rttVarUs
        HasRetransmits = 1u << 1,  ///< retransmits
        HasBytes = 1u << 2,        ///< bytesSent, bytesReceived
        HasSegments = 1u << 3,     ///< segsOut, segsIn
        HasDeliveryRate = 1u << 4, ///< deliveryRate
    };

    uint32_t fields = 0;        ///< the Field bits of the figures present; 0 for no figures (UDP, a time-wait socket)
    uint64_t bytesSent = 0;     ///< payload bytes the peer acknowledged
    uint64_t bytesReceived = 0; ///< payload bytes received in order
    uint32_t segsOut = 0;
    uint32_t segsIn = 0;
    uint32_t rttUs = 0;         ///< smoothed round-trip time, microseconds
    uint32_t rttVarUs = 0;      ///< its variation, microseconds
    uint32_t retransmits = 0;   ///< segments retransmitted over the socket's life
    uint64_t deliveryRate = 0;  ///< the kernel's estimate of the delivery rate, bytes per second
    double sendRate = -1;       ///< bytes per second since the previous refresh; negative when not known yet
    double receiveRate = -1;

    bool has(Field f) const { return (fields & f) != 0; }
};

/// A socket's traffic figures kept out of line: a row without figures (every row unless they were asked for)
/// costs one pointer instead of the whole record. Reads of an empty slot see a record without figures.
class TrafficSlot
{
public:
    TrafficSlot() = default;
    TrafficSlot(const TrafficSlot& o) : m_p(o.m_p ? std::make_unique<TcpTraffic>(*o.m_p) : nullptr) {}
    TrafficSlot(TrafficSlot&&) noexcept = default;
    TrafficSlot& operator=(const TrafficSlot& o)
    {
        if (this != &o)
            m_p = o.m_p ? std::make_unique<TcpTraffic>(*o.m_p) : nullptr;
        return *this;
    }
    TrafficSlot& operator=(TrafficSlot&&) noexcept = default;
    TrafficSlot& operator=(const TcpTraffic& t)
    {
        edit() = t;
        return *this;
    }

    /** @brief Whether the slot holds a record. */
    explicit operator bool() const { return m_p != nullptr; }
    const TcpTraffic& operator*() const { return m_p ? *m_p : none(); }
    const TcpTraffic* operator->() const { return &**this; }
    /** @brief The record to write, made on first use. */
    TcpTraffic& edit()
    {
        if (!m_p)
            m_p = std::make_unique<TcpTraffic>();
        return *m_p;
    }

private:
    static const TcpTraffic& none()
    {
        static const TcpTraffic empty;
        return empty;
    }

    std::unique_ptr<TcpTraffic> m_p;
};
