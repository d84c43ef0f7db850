// A generator of short and long-lived loopback TCP connections that logs every connection it made, and the
// comparison of that log with what `linkwatch --watch` (and `ss -tn -E`) printed meanwhile.
//
//   churn run --rate N --seconds S --log FILE [--long-ms MS] [--ipv4-only]
//   churn compare LOG WATCH_TSV [SS_OUTPUT]
//
// Connection i: IPv4 or IPv6 by turns (::1 where it exists); every fourth is long-lived (closed after --long-ms),
// the others close at once; every third closes with a reset (SO_LINGER 0), the others with a FIN. The client sends
// 1000 bytes, the server answers 500, then the client closes; the server closes when it reads the end or the reset.
// Plain C++: it measures the program from outside.
#include "LoopbackSockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kUp = 1000, kDown = 500;

using Clock = std::chrono::steady_clock;

int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}


uint16_t localPort(int fd)
{
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
    return ntohs(ss.ss_family == AF_INET ? reinterpret_cast<sockaddr_in*>(&ss)->sin_port
                                         : reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
}

struct Conn
{
    bool server = false;
    bool listener = false;
    int family = AF_INET;
    size_t got = 0;
    bool replied = false;
    // client side
    bool connected = false;
    bool longLived = false;
    bool reset = false;
    uint16_t clientPort = 0, serverPort = 0;
};

struct Logged
{
    int family;
    uint16_t clientPort, serverPort;
    bool longLived, reset;
};

void closeWith(int fd, bool reset)
{
    if (reset) {
        const linger l{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    }
    ::close(fd);
}

int run(int rate, double seconds, int longMs, bool ipv4Only, const char* logPath)
{
    const int ep = ::epoll_create1(EPOLL_CLOEXEC);
    std::unordered_map<int, Conn> conns;
    uint16_t ports[2] = {0, 0};
    std::vector<int> families{AF_INET};
    if (!ipv4Only)
        families.push_back(AF_INET6);
    std::vector<int> usable;
    for (int f : families) {
        const int l = ::socket(f, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        socklen_t len;
        const sockaddr_storage a = LoopbackAddress(f, 0, len);
        if (l < 0 || ::bind(l, reinterpret_cast<const sockaddr*>(&a), len) != 0 || ::listen(l, 4096) != 0) {
            if (l >= 0)
                ::close(l);
            std::fprintf(stderr, "churn: no %s loopback, left out\n", f == AF_INET ? "IPv4" : "IPv6");
            continue;
        }
        ports[f == AF_INET ? 0 : 1] = localPort(l);
        Conn c;
        c.listener = true;
        c.family = f;
        conns[l] = c;
        epoll_event e{EPOLLIN, {.fd = l}};
        ::epoll_ctl(ep, EPOLL_CTL_ADD, l, &e);
        usable.push_back(f);
    }
    if (usable.empty())
        return 1;
    std::vector<Logged> log;
    std::deque<std::pair<int64_t, int>> closeAt; // long-lived clients, in the order they are due
    const int64_t start = nowMs();
    const int64_t end = start + int64_t(seconds * 1000);
    long made = 0, failed = 0;
    char buf[4096];
    std::memset(buf, 'x', sizeof buf);
    auto finishClient = [&](int fd, Conn& c) {
        log.push_back({c.family, c.clientPort, c.serverPort, c.longLived, c.reset});
        if (c.longLived) {
            closeAt.emplace_back(nowMs() + longMs, fd);
            ::epoll_ctl(ep, EPOLL_CTL_DEL, fd, nullptr);
        } else {
            ::epoll_ctl(ep, EPOLL_CTL_DEL, fd, nullptr);
            closeWith(fd, c.reset);
            conns.erase(fd);
        }
    };
    for (;;) {
        const int64_t now = nowMs();
        // New connections at the rate asked for, counted from the start.
        while (now < end && made < (now - start) * rate / 1000) {
            const long i = made++;
            const int f = usable[size_t(i) % usable.size()];
            const int fd = ::socket(f, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            socklen_t len;
            const uint16_t port = ports[f == AF_INET ? 0 : 1];
            const sockaddr_storage a = LoopbackAddress(f, port, len);
            if (fd < 0 || (::connect(fd, reinterpret_cast<const sockaddr*>(&a), len) != 0 && errno != EINPROGRESS)) {
                ++failed;
                if (fd >= 0)
                    ::close(fd);
                continue;
            }
            Conn c;
            c.family = f;
            c.longLived = i % 4 == 0;
            c.reset = i % 3 == 1;
            c.clientPort = localPort(fd);
            c.serverPort = port;
            conns[fd] = c;
            epoll_event e{EPOLLOUT | EPOLLIN, {.fd = fd}};
            ::epoll_ctl(ep, EPOLL_CTL_ADD, fd, &e);
        }
        while (!closeAt.empty() && closeAt.front().first <= now) {
            const int fd = closeAt.front().second;
            closeAt.pop_front();
            closeWith(fd, conns[fd].reset);
            conns.erase(fd);
        }
        size_t open = 0;
        for (const auto& [fd, c] : conns)
            open += c.listener ? 0 : 1;
        if (now >= end && closeAt.empty() && open == 0)
            break;
        if (now >= end + longMs + 10000) {
            std::fprintf(stderr, "churn: %zu connections did not finish\n", open);
            break;
        }
        epoll_event events[256];
        const int n = ::epoll_wait(ep, events, 256, 2);
        for (int k = 0; k < n; ++k) {
            const int fd = events[k].data.fd;
            const auto it = conns.find(fd);
            if (it == conns.end())
                continue;
            Conn& c = it->second;
            if (c.listener) {
                for (;;) {
                    const int s = ::accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                    if (s < 0)
                        break;
                    Conn sc;
                    sc.server = true;
                    sc.family = c.family;
                    conns[s] = sc;
                    epoll_event e{EPOLLIN, {.fd = s}};
                    ::epoll_ctl(ep, EPOLL_CTL_ADD, s, &e);
                }
            } else if (c.server) {
                // Reads the request, answers, then reads until the end or the reset and closes.
                for (;;) {
                    const ssize_t r = ::recv(fd, buf, sizeof buf, 0);
                    if (r > 0) {
                        c.got += size_t(r);
                        if (c.got >= kUp && !c.replied) {
                            c.replied = true;
                            if (::send(fd, buf, kDown, MSG_NOSIGNAL) != kDown)
                                ++failed;
                        }
                        continue;
                    }
                    if (r < 0 && (errno == EAGAIN || errno == EINTR))
                        break;
                    ::epoll_ctl(ep, EPOLL_CTL_DEL, fd, nullptr);
                    ::close(fd);
                    conns.erase(fd);
                    break;
                }
            } else {
                if (!c.connected && (events[k].events & (EPOLLOUT | EPOLLERR))) {
                    int error = 0;
                    socklen_t len = sizeof error;
                    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len);
                    if (error != 0) {
                        ++failed;
                        ::epoll_ctl(ep, EPOLL_CTL_DEL, fd, nullptr);
                        ::close(fd);
                        conns.erase(fd);
                        continue;
                    }
                    c.connected = true;
                    epoll_event e{EPOLLIN, {.fd = fd}};
                    ::epoll_ctl(ep, EPOLL_CTL_MOD, fd, &e);
                    if (::send(fd, buf, kUp, MSG_NOSIGNAL) != kUp)
                        ++failed;
                }
                if (events[k].events & EPOLLIN) {
                    const ssize_t r = ::recv(fd, buf, sizeof buf, 0);
                    if (r > 0)
                        c.got += size_t(r);
                    if (c.got >= kDown)
                        finishClient(fd, c);
                    else if (r == 0 || (r < 0 && errno != EAGAIN)) {
                        ++failed;
                        ::epoll_ctl(ep, EPOLL_CTL_DEL, fd, nullptr);
                        ::close(fd);
                        conns.erase(fd);
                    }
                }
            }
        }
    }
    std::FILE* f = std::fopen(logPath, "w");
    if (!f)
        return 1;
    std::fprintf(f, "# ports %u %u made %ld failed %ld\n", ports[0], ports[1], made, failed);
    for (const Logged& l : log)
        std::fprintf(f, "%d\t%u\t%u\t%s\t%s\n", l.family == AF_INET ? 4 : 6, l.clientPort, l.serverPort,
                     l.longLived ? "long" : "short", l.reset ? "rst" : "fin");
    std::fclose(f);
    std::printf("made %ld connections in %.1f s, %ld failed\n", made, double(nowMs() - start) / 1000, failed);
    return failed == 0 ? 0 : 1;
}

// "127.0.0.1:<40000>" or "[::1]:<40000>" -> 40000; 0 when it has no number.
uint16_t portOf(const std::string& cell)
{
    const size_t lt = cell.rfind(":<");
    if (lt == std::string::npos)
        return 0;
    return uint16_t(std::atoi(cell.c_str() + lt + 2));
}

std::vector<std::string> split(const std::string& line, char sep)
{
    std::vector<std::string> out;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, sep))
        out.push_back(field);
    if (!line.empty() && line.back() == sep)
        out.emplace_back();
    return out;
}

using EndKey = std::tuple<int, uint16_t, uint16_t>; // family, local port, remote port

int compare(const char* logPath, const char* watchPath, const char* ssPath)
{
    std::ifstream logIn(logPath);
    std::string line;
    std::set<uint16_t> serverPorts;
    struct End
    {
        bool client, longLived, reset;
    };
    // Loopback reuses a connection's addresses and ports soon (time-wait reuse): one key may stand for several
    // connections, one after the other.
    std::map<EndKey, std::vector<End>> ends;
    std::map<EndKey, std::vector<std::string>> told; // "opened", "closed sent/received", "short sent/received"
    while (std::getline(logIn, line)) {
        if (line.rfind("# ports", 0) == 0) {
            std::istringstream in(line.substr(7));
            unsigned a = 0, b = 0;
            in >> a >> b;
            for (unsigned p : {a, b})
                if (p)
                    serverPorts.insert(uint16_t(p));
            continue;
        }
        const auto f = split(line, '\t');
        if (f.size() < 5)
            continue;
        const int family = std::atoi(f[0].c_str());
        const uint16_t cp = uint16_t(std::atoi(f[1].c_str())), sp = uint16_t(std::atoi(f[2].c_str()));
        const bool longLived = f[3] == "long", reset = f[4] == "rst";
        ends[{family, cp, sp}].push_back(End{true, longLived, reset});
        ends[{family, sp, cp}].push_back(End{false, longLived, reset});
    }
    long strays = 0; // events on the generator's ports that belong to no connection end (a remnant, say)
    long ownerless = 0, longAsShort = 0, abortedEarly = 0;
    std::string ownerlessExamples;
    std::ifstream watchIn(watchPath);
    while (std::getline(watchIn, line)) {
        const auto f = split(line, '\t');
        if (f.size() < 10 || (f[1] != "opened" && f[1] != "closed" && f[1] != "short"))
            continue;
        const int family = f[2] == "TCP6" ? 6 : f[2] == "TCP" ? 4 : 0;
        const uint16_t lp = portOf(f[3]), rp = portOf(f[4]);
        if (!family || rp == 0 || (!serverPorts.count(lp) && !serverPorts.count(rp)))
            continue;
        const EndKey key{family, lp, rp};
        if (!ends.count(key)) {
            ++strays;
            continue;
        }
        told[key].push_back(f[1] == "opened" ? f[1] : f[1] + " " + f[8] + "/" + f[9]);
        // Every socket here is the generator's: a look that saw it knew its owner.
        if (f[1] != "short" && f[6].empty() && ++ownerless <= 3)
            ownerlessExamples += "  " + line + "\n";
    }
    long expected = 0, once = 0, missing = 0, duplicates = 0, wrong = 0, notReportable = 0, longEnds = 0, shortEnds = 0,
         shortOnce = 0, longOnce = 0, total = 0;
    std::string examples;
    for (const auto& [key, list] : ends) {
        const std::vector<std::string>& ev = told[key];
        // The client end of a connection it aborted before any look saw it: its notification has no peer left.
        auto unreportable = [](const End& e) { return !e.longLived && e.reset && e.client; };
        // The fewest events the connections from each one on need, so that one that may be silent is.
        std::vector<size_t> needed(list.size() + 1, 0);
        for (size_t k = list.size(); k-- > 0;)
            needed[k] = needed[k + 1] + (unreportable(list[k]) ? 0 : list[k].longLived ? 2 : 1);
        size_t j = 0;
        bool bad = false;
        for (size_t k = 0; k < list.size(); ++k) {
            const End& e = list[k];
            ++total;
            const std::string counts = e.client ? "1000/500" : "500/1000";
            const bool pair = j + 1 < ev.size() && ev[j] == "opened" && ev[j + 1].rfind("closed ", 0) == 0;
            const bool single = j < ev.size() && ev[j].rfind("short ", 0) == 0;
            if (unreportable(e) && (!pair || ev.size() - j - 2 < needed[k + 1])) {
                ++notReportable;
                continue;
            }
            ++expected;
            (e.longLived ? longEnds : shortEnds)++;
            // A long-lived one that no look saw (it lived less than an interval) is short, once, too.
            if (single && e.longLived)
                ++longAsShort;
            if (pair || single) {
                const std::string& last = ev[j + (pair ? 1 : 0)];
                j += pair ? 2 : 1;
                if (last.substr(last.find(' ') + 1) == counts) {
                    ++once;
                    (e.longLived ? longOnce : shortOnce)++;
                } else if (unreportable(e) && pair) {
                    // Aborted while its data still moved: the abort cleared the counters, the look's are all there is.
                    ++abortedEarly;
                    --expected;
                    --shortEnds;
                } else {
                    ++wrong;
                    bad = true;
                }
            } else {
                ++missing;
                bad = true;
            }
        }
        if (j < ev.size()) {
            duplicates += long(ev.size() - j);
            bad = true;
        }
        if (bad && examples.size() < 600) {
            examples += "  " + std::to_string(std::get<0>(key)) + " " + std::to_string(std::get<1>(key)) + "->" +
                        std::to_string(std::get<2>(key)) + ":";
            for (const End& e : list)
                examples += std::string(e.client ? " client " : " server ") + (e.longLived ? "long " : "short ") +
                            (e.reset ? "rst" : "fin");
            examples += " told";
            for (const auto& x : ev)
                examples += " [" + x + "]";
            examples += "\n";
        }
    }
    std::printf("connection ends expected %ld: exactly once with true counts %ld (long %ld/%ld, short %ld/%ld), "
                "missing %ld, events too many %ld, wrong counts %ld, stray events %ld; aborted short client ends "
                "not reportable %ld, with the counts of a look before their data was through %ld; opened or "
                "closed without an owner %ld; long-lived told as short %ld\n",
                expected, once, longOnce, longEnds, shortOnce, shortEnds, missing, duplicates, wrong, strays,
                notReportable, abortedEarly, ownerless, longAsShort);
    if (!examples.empty())
        std::printf("examples:\n%s", examples.c_str());
    if (!ownerlessExamples.empty())
        std::printf("without an owner:\n%s", ownerlessExamples.c_str());
    if (ssPath) {
        // ss -tn -E prints each destroyed socket: "<state> 0 0 <local>:<port> <peer>:<port>".
        std::ifstream ssIn(ssPath);
        std::map<EndKey, size_t> seen;
        while (std::getline(ssIn, line)) {
            std::istringstream in(line);
            std::vector<std::string> w;
            for (std::string x; in >> x;)
                w.push_back(x);
            if (w.size() < 5)
                continue;
            auto port = [](const std::string& a) { return uint16_t(std::atoi(a.c_str() + a.rfind(':') + 1)); };
            const int family =
                w[3].find('[') != std::string::npos || std::count(w[3].begin(), w[3].end(), ':') > 1 ? 6 : 4;
            const EndKey k{family, port(w[3]), port(w[4])};
            if (ends.count(k))
                ++seen[k];
        }
        size_t ended = 0;
        for (const auto& [k, n] : seen)
            ended += std::min(n, ends[k].size());
        std::printf("ss -tn -E saw the end of %zu of %ld connection ends (no counts, no opening)\n", ended, total);
    }
    return missing + duplicates + wrong + strays == 0 ? 0 : 3;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 4 && std::strcmp(argv[1], "compare") == 0)
        return compare(argv[2], argv[3], argc >= 5 ? argv[4] : nullptr);
    if (argc >= 2 && std::strcmp(argv[1], "run") == 0) {
        int rate = 50, longMs = 3000;
        double seconds = 10;
        bool ipv4Only = false;
        const char* log = nullptr;
        for (int i = 2; i < argc; ++i) {
            const std::string a = argv[i];
            if (a == "--rate" && i + 1 < argc)
                rate = std::atoi(argv[++i]);
            else if (a == "--seconds" && i + 1 < argc)
                seconds = std::atof(argv[++i]);
            else if (a == "--long-ms" && i + 1 < argc)
                longMs = std::atoi(argv[++i]);
            else if (a == "--log" && i + 1 < argc)
                log = argv[++i];
            else if (a == "--ipv4-only")
                ipv4Only = true;
            else
                log = nullptr, i = argc;
        }
        // Bounded whatever is asked: at most 5,000 a second for a minute.
        if (log && rate > 0 && rate <= 5000 && seconds > 0 && seconds <= 60 && longMs >= 0 && longMs <= 60000)
            return run(rate, seconds, longMs, ipv4Only, log);
    }
    std::fprintf(stderr, "usage: churn run --rate N --seconds S --log FILE [--long-ms MS] [--ipv4-only]\n"
                         "       churn compare LOG WATCH_TSV [SS_OUTPUT]\n");
    return 2;
}
