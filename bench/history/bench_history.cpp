// The history recorder's costs: recording short connections at a steady rate (CPU per second of load and bytes of
// file per connection, batched against a transaction per event), and filtered page queries on a large file.
// Usage: bench_history [ROWS]   (rows of the query file, default 1,000,000)
#include "BenchMedian.h"
#include "HistoryStore.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

using namespace history;

namespace {

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double nowMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A short loopback connection as the change stream reports it: a new ephemeral port each time, final counts.
ConnEvent shortConnection(uint64_t n, int64_t timeMs, const std::string& process)
{
    ConnEvent e;
    e.kind = ConnEvent::Kind::Short;
    e.cookie = 0x100000000ull + n;
    e.timeMs = timeMs;
    e.protocol = 6;
    e.family = n % 2 ? 6 : 4;
    e.localAddress = e.family == 6 ? "::1" : "127.0.0.1";
    e.localPort = uint16_t(32768 + n % 28000);
    e.remoteAddress = e.localAddress;
    e.remotePort = 8080;
    e.state = 7;
    e.pid = 4242;
    e.processName = process;
    e.executable = "/usr/local/bin/" + process;
    e.user = "bench";
    e.bytesSent = 120 + n % 900;
    e.bytesReceived = 2000 + n % 30000;
    return e;
}

struct Recorded
{
    double cpu = 0;
    double wall = 0;
    uint64_t fileBytes = 0;
};

// events short connections, committed every batch events (0: one transaction each).
Recorded record(const std::string& path, uint64_t events, size_t batch, int64_t startMs)
{
    std::filesystem::remove(path);
    std::filesystem::remove(path + "-wal");
    StoreOptions o;
    o.commitEvents = batch == 0 ? 1 : batch;
    o.commitInterval = std::chrono::hours(1);
    HistoryStore store;
    std::string why;
    if (!store.open(path, HistoryStore::Mode::Record, o, why)) {
        std::fprintf(stderr, "%s\n", why.c_str());
        std::exit(1);
    }
    Recorded r;
    double c0 = cpuSeconds(), w0 = nowMs();
    for (uint64_t i = 0; i < events; ++i) {
        if (!store.add(shortConnection(i, startMs + int64_t(i), "churn"), why)) {
            std::fprintf(stderr, "%s\n", why.c_str());
            std::exit(1);
        }
    }
    store.close(); // the last batch, and the journal folded into the file
    r.cpu = cpuSeconds() - c0;
    r.wall = (nowMs() - w0) / 1000;
    r.fileBytes = std::filesystem::file_size(path);
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // each figure as soon as it is known
    const uint64_t queryRows = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
    char tmpl[] = "/tmp/lw-bench-history-XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    const std::string dir = tmpl;
    const int64_t start = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::system_clock::now().time_since_epoch()).count() - 20ll * 24 * 3600 * 1000;

    // Ten minutes at 1,000 short connections a second, committed every 3 s (3,000 events) as the recorder does.
    const uint64_t rate = 1000, seconds = 600;
    Recorded batched = record(dir + "/rec.db3", rate * seconds, 3000, start);
    // The same events, a transaction each: what batching saves (a sample, scaled to the same count).
    const uint64_t sample = 3000;
    Recorded single = record(dir + "/single.db3", sample, 0, start);
    std::printf("recording %llu short connections (%llu/s for %llu s of load), file in %s\n",
                (unsigned long long)(rate * seconds), (unsigned long long)rate, (unsigned long long)seconds,
                dir.c_str());
    std::printf("%-34s %14s %14s %10s\n", "", "batched (3000)", "one per event", "goal");
    std::printf("%-34s %14.3f %14.3f\n", "CPU seconds for the whole load", batched.cpu,
                single.cpu * double(rate * seconds) / double(sample));
    std::printf("%-34s %13.2f%% %13.2f%% %9s\n", "share of one core at this rate", 100 * batched.cpu / double(seconds),
                100 * single.cpu * double(rate * seconds) / double(sample) / double(seconds), "<= 5%");
    std::printf("%-34s %14.1f %14s %10s\n", "bytes of file per short connection",
                double(batched.fileBytes) / double(rate * seconds), "", "<= 150");
    std::printf("(one per event measured on %llu events; its CPU scaled; wall %.2f s batched)\n\n",
                (unsigned long long)sample, batched.wall);

    // A large file: rows spread over 30 days, 300 processes (a few busy ones), 5,000 remote addresses.
    const std::string big = dir + "/big.db3";
    {
        StoreOptions o;
        o.commitEvents = 50000;
        o.commitInterval = std::chrono::hours(1);
        o.maxBytes = INT64_MAX; // the whole file, whatever its size (ten million rows take about 1.5 GB)
        HistoryStore store;
        std::string why;
        if (!store.open(big, HistoryStore::Mode::Record, o, why)) {
            std::fprintf(stderr, "%s\n", why.c_str());
            return 1;
        }
        std::mt19937_64 rng(7);
        const int64_t span = 30ll * 24 * 3600 * 1000;
        double g0 = nowMs();
        for (uint64_t i = 0; i < queryRows; ++i) {
            // Process p takes a share falling with p: "proc-0" is the busiest, "proc-299" rare.
            uint64_t p = std::min<uint64_t>(299, uint64_t(std::exponential_distribution<double>(0.05)(rng)));
            ConnEvent e = shortConnection(i, start + int64_t(double(span) * double(i) / double(queryRows)),
                                          "proc-" + std::to_string(p));
            e.remoteAddress = "10." + std::to_string(rng() % 20) + "." + std::to_string(rng() % 250) + ".1";
            e.family = 4;
            e.localAddress = "10.0.0.2";
            e.remotePort = uint16_t(rng() % 2 ? 443 : 1024 + rng() % 60000);
            if (!store.add(e, why)) {
                std::fprintf(stderr, "%s\n", why.c_str());
                return 1;
            }
        }
        store.close();
        std::printf("query file: %llu rows, %.1f MB, made in %.1f s\n", (unsigned long long)queryRows,
                    double(std::filesystem::file_size(big)) / 1e6, (nowMs() - g0) / 1000);
    }
    HistoryStore reader;
    std::string why;
    if (!reader.open(big, HistoryStore::Mode::ReadOnly, StoreOptions{}, why)) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 1;
    }
    const int64_t day = 24ll * 3600 * 1000;
    struct Q { const char* name; HistoryFilter f; };
    auto mk = [&](const char* process, int64_t fromDay, int64_t toDay, const char* remote, int port) {
        HistoryFilter f;
        if (process)
            f.processName = process;
        f.sinceMs = start + fromDay * day;
        f.untilMs = start + toDay * day;
        if (remote)
            f.remoteAddress = remote;
        if (port)
            f.port = uint16_t(port);
        return f;
    };
    const Q queries[] = {
        {"busy process, 7 days", mk("proc-0", 20, 27, nullptr, 0)},
        {"rare process, 7 days", mk("proc-60", 20, 27, nullptr, 0)},
        {"absent process, 30 days", mk("proc-none", 0, 30, nullptr, 0)},
        {"remote address, 30 days", mk(nullptr, 0, 30, "10.3.77.1", 0)},
        {"port 443, 1 day", mk(nullptr, 10, 11, nullptr, 443)},
        {"everything, 30 days", mk(nullptr, 0, 30, nullptr, 0)},
    };
    std::printf("%-28s %16s %16s %8s %10s\n", "filtered page of 100", "first page ms", "page 50 ms", "rows", "goal");
    for (const Q& q : queries) {
        std::vector<double> first, later;
        size_t got = 0;
        for (int run = 0; run < 5; ++run) {
            std::vector<HistoryRow> rows;
            double t0 = nowMs();
            reader.query(q.f, 100, std::nullopt, rows, why);
            first.push_back(nowMs() - t0);
            got = rows.size();
            // Page 50 by its key (the keys of the pages before taken once, outside the timing).
            std::optional<PageKey> key;
            for (int page = 0; page < 49 && !rows.empty(); ++page) {
                key = PageKey{rows.back().firstSeenMs, rows.back().id};
                reader.query(q.f, 100, key, rows, why);
            }
            if (!rows.empty())
                key = PageKey{rows.back().firstSeenMs, rows.back().id};
            t0 = nowMs();
            reader.query(q.f, 100, key, rows, why);
            later.push_back(nowMs() - t0);
        }
        std::printf("%-28s %16.2f %16.2f %8zu %10s\n", q.name, median(first), median(later), got, "<= 50");
    }
    {
        std::vector<double> t;
        std::vector<ProcessSummary> sums;
        for (int run = 0; run < 3; ++run) {
            double t0 = nowMs();
            reader.summary(mk(nullptr, 20, 21, nullptr, 0), sums, why);
            t.push_back(nowMs() - t0);
        }
        std::printf("%-28s %16.2f %16s %8zu\n", "summary per process, 1 day", median(t), "", sums.size());
    }
    reader.close();
    std::filesystem::remove_all(dir);
    return 0;
}
