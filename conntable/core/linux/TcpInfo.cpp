#include "TcpInfo.h"

#include <cstdint>
#include <algorithm>
#include <cstring>

#include <linux/tcp.h>

namespace {

// Offsets in the kernel's record; the record only ever grows at its end, so they hold for every kernel.
constexpr size_t kRtt = 68, kRttVar = 72, kTotalRetrans = 100, kBytesAcked = 120, kBytesReceived = 128,
                 kSegsOut = 136, kSegsIn = 140, kDeliveryRate = 160, kBytesSent = 200, kBytesRetrans = 208;
static_assert(offsetof(tcp_info, tcpi_rtt) == kRtt && offsetof(tcp_info, tcpi_rttvar) == kRttVar);
static_assert(offsetof(tcp_info, tcpi_total_retrans) == kTotalRetrans);
static_assert(offsetof(tcp_info, tcpi_bytes_acked) == kBytesAcked &&
              offsetof(tcp_info, tcpi_bytes_received) == kBytesReceived);
static_assert(offsetof(tcp_info, tcpi_segs_out) == kSegsOut && offsetof(tcp_info, tcpi_segs_in) == kSegsIn);
static_assert(offsetof(tcp_info, tcpi_delivery_rate) == kDeliveryRate);
static_assert(offsetof(tcp_info, tcpi_bytes_sent) == kBytesSent && offsetof(tcp_info, tcpi_bytes_retrans) == kBytesRetrans);

template <typename T>
T at(const unsigned char* p, size_t offset)
{
    T v;
    std::memcpy(&v, p + offset, sizeof v);
    return v;
}

// Kernel TCP states (include/net/tcp_states.h) in which the peer's FIN has certainly been received. A socket's
// last record, in state close, may or may not count it: that is for its reader to decide (FinCountedAtEnd).
constexpr int kCloseWait = 8, kLastAck = 9, kClosing = 11;

} // namespace

bool ParseTcpInfo(const void* data, size_t size, int linuxState, TcpTraffic& out)
{
    out = TcpTraffic{};
    const auto* p = static_cast<const unsigned char*>(data);
    if (!p)
        return false;
    if (size >= kRttVar + 4) {
        out.rttUs = at<uint32_t>(p, kRtt);
        out.rttVarUs = at<uint32_t>(p, kRttVar);
        out.fields |= TcpTraffic::HasRtt;
    }
    if (size >= kTotalRetrans + 4) {
        out.retransmits = at<uint32_t>(p, kTotalRetrans);
        out.fields |= TcpTraffic::HasRetransmits;
    }
    if (size >= kBytesReceived + 8) {
        // The payload sent once (retransmissions left out); a kernel without that figure gives the bytes
        // acknowledged, where the SYN of an outgoing connection counts one.
        out.bytesSent = size >= kBytesRetrans + 8
                            ? at<uint64_t>(p, kBytesSent) - std::min(at<uint64_t>(p, kBytesSent), at<uint64_t>(p, kBytesRetrans))
                            : at<uint64_t>(p, kBytesAcked);
        // The peer's FIN counts one in the bytes received once it has come.
        const uint64_t received = at<uint64_t>(p, kBytesReceived);
        const bool finReceived = linuxState == kCloseWait || linuxState == kLastAck || linuxState == kClosing;
        out.bytesReceived = received - (finReceived && received > 0 ? 1 : 0);
        out.fields |= TcpTraffic::HasBytes;
    }
    if (size >= kSegsIn + 4) {
        out.segsOut = at<uint32_t>(p, kSegsOut);
        out.segsIn = at<uint32_t>(p, kSegsIn);
        out.fields |= TcpTraffic::HasSegments;
    }
    if (size >= kDeliveryRate + 8) {
        out.deliveryRate = at<uint64_t>(p, kDeliveryRate);
        out.fields |= TcpTraffic::HasDeliveryRate;
    }
    return out.fields != 0;
}

bool ParseTcpInfoBytesAcked(const void* data, size_t size, uint64_t& acked)
{
    acked = 0;
    if (!data || size < kBytesAcked + 8)
        return false;
    acked = at<uint64_t>(static_cast<const unsigned char*>(data), kBytesAcked);
    return true;
}
