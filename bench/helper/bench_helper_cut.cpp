// Cuts N loopback connections one at a time through the privileged helper (started once, directly) and
// prints the median and longest time of one cut in milliseconds, then the time `ss -K` takes for one
// connection, run once per connection the same way.
// Usage: bench_helper_cut HELPER N
#include "linux/HelperClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Pair
{
    int client, server;
    uint16_t clientPort;
};

uint16_t portOf(int fd)
{
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

std::vector<Pair> connect(int listener, int n)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(portOf(listener));
    std::vector<Pair> pairs;
    for (int i = 0; i < n; ++i) {
        const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(c, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0)
            break;
        pairs.push_back({c, ::accept(listener, nullptr, nullptr), portOf(c)});
    }
    return pairs;
}

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

void report(const char* what, std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    std::printf("%-34s %6zu %10.2f %10.2f\n", what, times.size(), times.empty() ? 0 : times[times.size() / 2],
                times.empty() ? 0 : times.back());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_helper_cut HELPER N\n");
        return 2;
    }
    const int n = std::atoi(argv[2]);
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 || ::listen(listener, n + 8) != 0)
        return 1;
    const uint16_t port = portOf(listener);

    HelperClient helper(argv[1]);
    std::string why;
    if (!helper.start(false, why) || helper.waitReady(5000) != HelperClient::State::Ready) {
        std::fprintf(stderr, "the helper did not start: %s\n", helper.lostReason().c_str());
        return 1;
    }
    std::printf("%-34s %6s %10s %10s\n", "one cut", "count", "median ms", "max ms");
    std::vector<double> times;
    int failed = 0;
    for (const Pair& p : connect(listener, n)) {
        helperproto::DestroyRequest r;
        const uint32_t lo = htonl(INADDR_LOOPBACK);
        std::memcpy(r.local.data(), &lo, 4);
        std::memcpy(r.remote.data(), &lo, 4);
        r.localPort = p.clientPort;
        r.remotePort = port;
        const auto t0 = Clock::now();
        failed += helper.destroy(r) != 0;
        times.push_back(ms(Clock::now() - t0));
        ::close(p.client);
        ::close(p.server);
    }
    report("linkwatch-helper", times);
    // A made-up peer: the look-up finds nothing.
    times.clear();
    for (int i = 0; i < std::min(n, 20); ++i) {
        helperproto::DestroyRequest r;
        const uint32_t lo = htonl(INADDR_LOOPBACK);
        std::memcpy(r.local.data(), &lo, 4);
        std::memcpy(r.remote.data(), &lo, 4);
        r.localPort = port;
        r.remotePort = uint16_t(9 + i);
        const auto t0 = Clock::now();
        helper.destroy(r);
        times.push_back(ms(Clock::now() - t0));
    }
    report("linkwatch-helper, no such peer", times);
    times.clear();
    for (const Pair& p : connect(listener, n)) {
        const std::string command = "ss -K -t src 127.0.0.1 sport = :" + std::to_string(p.clientPort) +
                                    " dport = :" + std::to_string(port) + " >/dev/null";
        const auto t0 = Clock::now();
        failed += std::system(command.c_str()) != 0;
        times.push_back(ms(Clock::now() - t0));
        ::close(p.client);
        ::close(p.server);
    }
    report("ss -K (one process per cut)", times);
    if (failed)
        std::printf("%d cuts failed\n", failed);
    return failed ? 1 : 0;
}
