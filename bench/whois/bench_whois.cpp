// Whois client figures against servers on loopback addresses, each on a thread of its own with blocking sockets:
// the referral walk against two plain blocking exchanges, peak memory against an endless answer, and CPU time
// while a server holds the connection open.
#include "BenchMedian.h"
#include "TAsyncDnsLookup.h"
#include "TWhoisCli.h"
#include "whois/WhoisTestServers.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <netinet/in.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

enum class Mode { Answer, Stream, Hold };

// One listening socket served by a thread: each connection gets the query line read, then the mode's answer.
class ServerThread
{
public:
    ServerThread(const char* address, uint16_t port, Mode mode, std::string answer = {})
        : m_mode(mode), m_answer(std::move(answer))
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        inet_pton(AF_INET, address, &a.sin_addr);
        m_ok = ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(m_fd, 16) == 0;
        socklen_t len = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        if (m_ok)
            m_thread = std::thread([this] { run(); });
    }
    ~ServerThread()
    {
        m_stop = true;
        ::shutdown(m_fd, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_fd);
    }
    bool ok() const { return m_ok; }
    uint16_t port() const { return m_port; }
    long long streamed() const { return m_streamed; }

private:
    void run()
    {
        while (!m_stop) {
            const int c = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                return;
            char buf[512];
            std::string line;
            while (line.find("\r\n") == std::string::npos) {
                const ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                line.append(buf, size_t(n));
            }
            if (m_mode == Mode::Answer) {
                ::send(c, m_answer.data(), m_answer.size(), MSG_NOSIGNAL);
            } else if (m_mode == Mode::Stream) {
                static const std::string block(64 * 1024, 'x');
                // Bounded at 256 MiB in case the client never stops reading.
                for (int i = 0; i < 4096 && !m_stop; ++i) {
                    const ssize_t n = ::send(c, block.data(), block.size(), MSG_NOSIGNAL);
                    if (n <= 0)
                        break;
                    m_streamed += n;
                }
            } else {
                while (!m_stop && ::recv(c, buf, sizeof buf, 0) > 0) {
                }
            }
            ::close(c);
        }
    }

    int m_fd = -1;
    bool m_ok = false;
    uint16_t m_port = 0;
    Mode m_mode;
    std::string m_answer;
    std::atomic<bool> m_stop{false};
    std::atomic<long long> m_streamed{0};
    std::thread m_thread;
};

long statusKiB(const char* key)
{
    std::ifstream f("/proc/self/status");
    std::string k;
    long v = 0;
    while (f >> k) {
        if (k == key) {
            f >> v;
            return v;
        }
        f.ignore(4096, '\n');
    }
    return 0;
}

double cpuMs()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// One query to its end; returns the error code (or -1 after 30 s).
int runQuery(TWhoisCli& cli, const QString& query)
{
    QEventLoop loop;
    int code = -1;
    cli.setOnQueryDone([&](QObject*, quint16 c) {
        code = c;
        loop.quit();
    });
    cli.setQuery(query);
    cli.StartAutoQuery();
    if (code < 0) {
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return code;
}

// Two plain blocking exchanges: connect, send, read to the end, twice.
bool blockingExchange(const char* address, uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, address, &a.sin_addr);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ok = ok && ::send(fd, "EXAMPLE.COM\r\n", 13, MSG_NOSIGNAL) == 13;
    char buf[10000];
    while (ok) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
    }
    ::close(fd);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    auto resolver = std::make_shared<LoopbackResolver>();
    resolver->set(QStringLiteral("whois.iana.org"), QStringLiteral("127.0.0.2"));
    resolver->set(QStringLiteral("whois.verisign-grs.com"), QStringLiteral("127.0.0.3"));
    resolver->set(QStringLiteral("whois.nic.io"), QStringLiteral("127.0.0.4"));
    resolver->set(QStringLiteral("whois.nic.it"), QStringLiteral("127.0.0.5"));
    auto pool = std::make_shared<TAsyncDnsLookup>(resolver);

    // 1. Referral walk: root server refers to the suffix's server.
    const std::string root = "% root\n\ndomain: COM\nwhois: whois.verisign-grs.com\nstatus: ACTIVE\n";
    const std::string suffix = "Domain Name: EXAMPLE.COM\r\nRegistrar: Example\r\nName Server: NS1.EXAMPLE.NET\r\n";
    ServerThread first("127.0.0.2", 0, Mode::Answer, root);
    ServerThread second("127.0.0.3", first.port(), Mode::Answer, suffix);
    if (!first.ok() || !second.ok()) {
        std::fprintf(stderr, "bench_whois: cannot listen on 127.0.0.2/3\n");
        return 1;
    }
    TWhoisCli cli(pool);
    cli.setPort(first.port());
    const int rounds = 300;
    std::vector<double> walk, plain;
    for (int i = 0; i < 20; ++i) // warm-up: resolver workers started, code paged in
        runQuery(cli, QStringLiteral("EXAMPLE.COM"));
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        if (runQuery(cli, QStringLiteral("EXAMPLE.COM")) != 0 ||
            !cli.WhoisResp().contains(QLatin1String("Secondary"))) {
            std::fprintf(stderr, "bench_whois: referral walk failed:\n%s\n", qPrintable(cli.WhoisResp()));
            return 1;
        }
        walk.push_back(t.nsecsElapsed() / 1e3);
        t.restart();
        blockingExchange("127.0.0.2", first.port());
        blockingExchange("127.0.0.3", first.port());
        plain.push_back(t.nsecsElapsed() / 1e3);
    }
    // The same walk with both server names skipped (LINKWATCH_WHOIS_CONNECT): what the two look-ups cost.
    std::vector<double> direct;
    {
        TWhoisCli redirected(pool);
        redirected.setConnectOverride(QStringLiteral("127.0.0.2:%1").arg(first.port()));
        for (int i = 0; i < rounds + 20; ++i) {
            QElapsedTimer t;
            t.start();
            runQuery(redirected, QStringLiteral("EXAMPLE.COM"));
            if (i >= 20)
                direct.push_back(t.nsecsElapsed() / 1e3);
        }
    }
    std::printf("referral walk (2 servers, %d rounds): median %.0f us (%.0f us without the two name look-ups); "
                "two blocking connect+query+answer exchanges: median %.0f us; ratio %.2f (%.2f)\n",
                rounds, median(walk), median(direct), median(plain), median(walk) / median(plain),
                median(direct) / median(plain));

    // 2. Memory against a server that never stops sending.
    {
        ServerThread endless("127.0.0.4", first.port(), Mode::Stream);
        const long before = statusKiB("VmRSS:");
        for (int i = 0; i < 3; ++i) {
            if (runQuery(cli, QStringLiteral("example.io")) != 0 ||
                !cli.WhoisResp().endsWith(QLatin1String("Whois answer cut at 1 MiB\r\n"))) {
                std::fprintf(stderr, "bench_whois: no cut\n");
                return 1;
            }
        }
        std::printf("endless answer, 3 queries: text kept %lld bytes each; RSS before %ld KiB, peak %ld KiB "
                    "(+%ld KiB)\n",
                    static_cast<long long>(cli.LastResp().toUtf8().size()), before, statusKiB("VmHWM:"),
                    statusKiB("VmHWM:") - before);
    }

    // 3. CPU while a server accepts and never answers, until Abort.
    {
        ServerThread silent("127.0.0.5", first.port(), Mode::Hold);
        QEventLoop loop;
        int done = 0;
        cli.setOnQueryDone([&](QObject*, quint16) { ++done; });
        cli.setQuery(QStringLiteral("example.it"));
        cli.StartAutoQuery();
        QTimer::singleShot(200, &loop, &QEventLoop::quit); // connected and waiting by then
        loop.exec();
        const double cpu0 = cpuMs();
        QElapsedTimer t;
        t.start();
        QTimer::singleShot(3000, &loop, &QEventLoop::quit);
        loop.exec();
        const double cpu = cpuMs() - cpu0;
        const qint64 wall = t.elapsed();
        const bool waiting = done == 0 && cli.isBusy();
        cli.Abort();
        std::printf("held connection: %lld ms waiting, %.1f ms CPU (process, all threads); still waiting: %s; "
                    "completions after Abort: %d\n",
                    static_cast<long long>(wall), cpu, waiting ? "yes" : "no", done);
    }
    return 0;
}
