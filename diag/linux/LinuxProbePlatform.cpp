// ICMP echo and UDP route probes on Linux sockets. Waits are poll() slices, so the caller's idle hook
// runs every few milliseconds and a window stays painted during a two-second trace.
#include "LinuxProbePlatform.h"

#include "SockAddr.h"
#include "linux/ProcFs.h"

#include <arpa/inet.h>
#include <linux/errqueue.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <random>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr int kSliceMs = 15;               // longest pause between two calls of the idle hook
constexpr int kTraceWindow = 16;           // hops probed at once
constexpr uint16_t kTraceBasePort = 33434; // first destination port of the UDP probes, one port per hop

QString errnoText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

int elapsedMs(SteadyClock::time_point since)
{
    return int(std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - since).count());
}

QString addressText(const sockaddr* sa)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (sa->sa_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, text, sizeof text);
    else if (sa->sa_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr, text, sizeof text);
    return QString::fromLatin1(text);
}

// Waits until one of the sockets has something or the deadline passes; 0 on the deadline.
int waitFor(std::vector<pollfd>& fds, SteadyClock::time_point deadline, const IdleHook& idle)
{
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
        if (left <= 0)
            return 0;
        const int wait = idle ? int(std::min<long long>(left, kSliceMs)) : int(left);
        const int n = ::poll(fds.data(), fds.size(), wait);
        if (n < 0 && errno == EINTR)
            continue;
        if (n != 0)
            return n;
        if (idle)
            idle();
    }
}

uint16_t internetChecksum(const unsigned char* data, size_t length)
{
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < length; i += 2)
        sum += uint32_t(data[i]) << 8 | data[i + 1];
    if (length % 2)
        sum += uint32_t(data[length - 1]) << 8;
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return uint16_t(~sum);
}

const QString& notPermittedText()
{
    static const QString text = QStringLiteral(
        "Sending ICMP echo requests is not permitted: allow ICMP datagram sockets for your group with "
        "sysctl -w net.ipv4.ping_group_range=\"0 2147483647\", or give the program the CAP_NET_RAW capability "
        "(setcap cap_net_raw+ep linkwatch)");
    return text;
}

std::atomic<uint16_t> g_sequence{1};

/// What one UDP probe learned from its error queue.
enum class ProbeAnswer { None, Hop, End };

ProbeAnswer readProbeError(int fd, bool v6, QString& from)
{
    char data[256];
    char control[512];
    sockaddr_storage name{};
    iovec iov{data, sizeof data};
    msghdr msg{};
    msg.msg_name = &name;
    msg.msg_namelen = sizeof name;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    if (::recvmsg(fd, &msg, MSG_ERRQUEUE | MSG_DONTWAIT) < 0) {
        // Only the socket's pending error is left: clear it so poll() does not report it again.
        int err = 0;
        socklen_t len = sizeof err;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
        return ProbeAnswer::None;
    }
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        const bool recverr = (c->cmsg_level == SOL_IP && c->cmsg_type == IP_RECVERR) ||
                             (c->cmsg_level == SOL_IPV6 && c->cmsg_type == IPV6_RECVERR);
        if (!recverr)
            continue;
        const auto* ee = reinterpret_cast<const sock_extended_err*>(CMSG_DATA(c));
        if (ee->ee_origin != uint8_t(SO_EE_ORIGIN_ICMP) && ee->ee_origin != uint8_t(SO_EE_ORIGIN_ICMP6))
            continue;
        from = addressText(SO_EE_OFFENDER(ee));
        // Time exceeded: a router on the way. Destination unreachable (port unreachable from the target,
        // or a router refusing): the trace ends there.
        if (ee->ee_type == (v6 ? 3 : 11))
            return ProbeAnswer::Hop;
        if (ee->ee_type == (v6 ? 1 : 3))
            return ProbeAnswer::End;
    }
    return ProbeAnswer::None;
}

} // namespace

int LinuxProbePlatform::resolve(const QString& host, QHostAddress& address, QString& error)
{
    QString text = host.trimmed();
    if (text.startsWith(QLatin1Char('[')) && text.endsWith(QLatin1Char(']')))
        text = text.mid(1, text.size() - 2);
    QHostAddress numeric;
    if (numeric.setAddress(text)) {
        // An IPv4 client seen on an IPv6 socket is reached over IPv4.
        bool mapped = false;
        const quint32 v4 = numeric.toIPv4Address(&mapped);
        address = mapped && numeric.protocol() == QAbstractSocket::IPv6Protocol ? QHostAddress(v4) : numeric;
        return 0;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* list = nullptr;
    const int rc = ::getaddrinfo(text.toUtf8().constData(), nullptr, &hints, &list);
    if (rc != 0 || !list) {
        error = QStringLiteral("Cannot resolve %1: %2").arg(host, QString::fromLocal8Bit(gai_strerror(rc)));
        return 1000 + std::abs(rc);
    }
    address.setAddress(list->ai_addr);
    ::freeaddrinfo(list);
    return 0;
}

int LinuxProbePlatform::echo(const QHostAddress& target, int payloadSize, int timeoutMs, const IdleHook& idle,
                             EchoResult& result, QString& error)
{
    result = EchoResult();
    const bool v6 = target.protocol() == QAbstractSocket::IPv6Protocol;
    const int family = v6 ? AF_INET6 : AF_INET;
    const int protocol = v6 ? int(IPPROTO_ICMPV6) : int(IPPROTO_ICMP);
    // The ICMP datagram socket needs no privilege where ping_group_range allows the group; the raw socket
    // needs CAP_NET_RAW.
    bool raw = false;
    UniqueFd fd(::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, protocol));
    if (fd.get() < 0) {
        fd = UniqueFd(::socket(family, SOCK_RAW | SOCK_CLOEXEC, protocol));
        if (fd.get() < 0) {
            const int code = errno;
            error = code == EPERM || code == EACCES ? notPermittedText() : errnoText(code);
            return code;
        }
        raw = true;
    }
    payloadSize = std::clamp(payloadSize, 0, 65000);
    const uint16_t sequence = g_sequence++;
    const uint16_t id = raw ? uint16_t(std::random_device()()) : 0; // the kernel picks it for datagram sockets
    std::vector<unsigned char> packet(8 + size_t(payloadSize));
    packet[0] = v6 ? 128 : 8; // echo request
    packet[4] = id >> 8;
    packet[5] = id & 0xff;
    packet[6] = sequence >> 8;
    packet[7] = sequence & 0xff;
    for (int i = 0; i < payloadSize; ++i)
        packet[8 + size_t(i)] = 'a' + i % 23;
    if (!v6) {
        const uint16_t sum = internetChecksum(packet.data(), packet.size());
        packet[2] = sum >> 8;
        packet[3] = sum & 0xff;
    }
    sockaddr_storage to{};
    const socklen_t toLength = ToSockaddr(target, 0, to);
    const auto sent = SteadyClock::now();
    if (::sendto(fd.get(), packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), toLength) < 0) {
        const int code = errno;
        error = errnoText(code);
        return code;
    }
    const auto deadline = sent + std::chrono::milliseconds(timeoutMs);
    std::vector<pollfd> fds{{fd.get(), POLLIN, 0}};
    std::vector<unsigned char> reply(packet.size() + 128);
    while (waitFor(fds, deadline, idle) > 0) {
        sockaddr_storage from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n = ::recvfrom(fd.get(), reply.data(), reply.size(), MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0)
            continue; // a pending socket error or a spurious wake-up; keep waiting for the reply
        size_t offset = 0;
        if (raw && !v6) // raw IPv4 sockets see the IP header too
            offset = size_t(reply[0] & 0x0f) * 4;
        if (size_t(n) < offset + 8)
            continue;
        const unsigned char* icmp = reply.data() + offset;
        if (icmp[0] != (v6 ? 129 : 0))
            continue; // not an echo reply (our own request on loopback, other ICMP traffic)
        if ((uint16_t(icmp[6] << 8 | icmp[7])) != sequence)
            continue;
        if (raw && (uint16_t(icmp[4] << 8 | icmp[5])) != id)
            continue;
        result.answered = true;
        result.timeMs = elapsedMs(sent);
        result.source = addressText(reinterpret_cast<sockaddr*>(&from));
        return 0;
    }
    return 0;
}

int LinuxProbePlatform::trace(const QHostAddress& target, const TraceLimits& limits, const IdleHook& idle,
                              const std::function<void(int hopIndex, const TraceHop& hop)>& onHop, QString& error)
{
    const bool v6 = target.protocol() == QAbstractSocket::IPv6Protocol;
    struct Probe
    {
        UniqueFd fd;
        int ttl;
        SteadyClock::time_point sent;
    };
    const int limit = std::max(1, limits.hopLimit);
    std::vector<std::optional<TraceHop>> hops(size_t(limit) + 1); // by time-to-live
    std::vector<Probe> inFlight;
    int destination = limit + 1; // lowest time-to-live known to end the trace
    int nextTtl = 1;
    int nextReport = 1;
    auto lastAnswer = SteadyClock::now();
    const char payload[32] = {};
    for (;;) {
        // Keep up to a window of hops in flight, none past the end of the route.
        while (nextTtl <= limit && nextTtl < destination && int(inFlight.size()) < kTraceWindow &&
               elapsedMs(lastAnswer) < limits.timeoutMs) {
            UniqueFd fd(::socket(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
            const int on = 1;
            sockaddr_storage to{};
            const socklen_t toLength = ToSockaddr(target, uint16_t(kTraceBasePort + nextTtl - 1), to);
            const bool ok = fd.get() >= 0 &&
                            (v6 ? ::setsockopt(fd.get(), SOL_IPV6, IPV6_RECVERR, &on, sizeof on) == 0 &&
                                      ::setsockopt(fd.get(), SOL_IPV6, IPV6_UNICAST_HOPS, &nextTtl, sizeof nextTtl) == 0
                                : ::setsockopt(fd.get(), SOL_IP, IP_RECVERR, &on, sizeof on) == 0 &&
                                      ::setsockopt(fd.get(), SOL_IP, IP_TTL, &nextTtl, sizeof nextTtl) == 0) &&
                            ::connect(fd.get(), reinterpret_cast<sockaddr*>(&to), toLength) == 0 &&
                            ::send(fd.get(), payload, sizeof payload, 0) >= 0;
            if (!ok) {
                const int code = errno;
                error = errnoText(code);
                return code;
            }
            inFlight.push_back({std::move(fd), nextTtl, SteadyClock::now()});
            ++nextTtl;
        }
        // Report every hop whose predecessors are all known.
        while (nextReport <= limit && nextReport <= destination && hops[size_t(nextReport)]) {
            onHop(nextReport - 1, *hops[size_t(nextReport)]);
            if (nextReport++ == destination)
                return 0;
        }
        if (inFlight.empty())
            return 0;

        std::vector<pollfd> fds;
        auto deadline = SteadyClock::time_point::max();
        for (const Probe& p : inFlight) {
            fds.push_back({p.fd.get(), POLLIN, 0});
            deadline = std::min(deadline, p.sent + std::chrono::milliseconds(limits.hopTimeoutMs));
        }
        waitFor(fds, deadline, idle);
        const auto now = SteadyClock::now();
        for (size_t i = 0; i < inFlight.size(); ++i) {
            Probe& p = inFlight[i];
            TraceHop hop;
            bool done = false;
            if (fds[i].revents & POLLERR) {
                const ProbeAnswer answer = readProbeError(p.fd.get(), v6, hop.address);
                if (answer != ProbeAnswer::None) {
                    done = true;
                    if (answer == ProbeAnswer::End)
                        destination = std::min(destination, p.ttl);
                }
            } else if (fds[i].revents & POLLIN) {
                // Something at the target answered the probe itself: the destination.
                char data[64];
                ::recv(p.fd.get(), data, sizeof data, MSG_DONTWAIT);
                hop.address = target.toString();
                done = true;
                destination = std::min(destination, p.ttl);
            }
            if (done) {
                hop.timeMs = int(std::chrono::duration_cast<std::chrono::milliseconds>(now - p.sent).count());
                lastAnswer = now;
            } else if (now - p.sent >= std::chrono::milliseconds(limits.hopTimeoutMs)) {
                done = true; // silent hop
            }
            if (done)
                hops[size_t(p.ttl)] = hop;
        }
        std::erase_if(inFlight, [&](const Probe& p) { return hops[size_t(p.ttl)] || p.ttl > destination; });
    }
}
