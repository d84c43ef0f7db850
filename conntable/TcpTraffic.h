#pragma once

#include <cstdint>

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
