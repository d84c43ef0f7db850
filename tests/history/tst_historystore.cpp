// The history file: recording and reading back, batching, retention, two recorders, damaged files, a recorder
// killed in the middle of a batch.
#include "FileSizeLimit.h"
#include "HistoryStore.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QTemporaryDir>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

using namespace history;

namespace {

constexpr int64_t kDay = 24ll * 3600 * 1000;

StoreOptions quickOptions()
{
    StoreOptions o;
    o.commitInterval = std::chrono::hours(1); // only the event count or flush() commits
    o.commitEvents = 100000;
    o.wallClockMs = [] { return int64_t(200) * 24 * 3600 * 1000; }; // day 200 since the epoch
    o.maxAge = std::chrono::hours(24 * 365 * 100);                   // keeps the small times used here
    return o;
}

ConnEvent event(ConnEvent::Kind kind, uint64_t cookie, int64_t timeMs, const std::string& process,
                const std::string& remote, uint16_t remotePort, int protocol = 6)
{
    ConnEvent e;
    e.kind = kind;
    e.cookie = cookie;
    e.timeMs = timeMs;
    e.protocol = protocol;
    e.family = remote.find(':') != std::string::npos ? 6 : 4;
    e.localAddress = e.family == 6 ? "::1" : "127.0.0.1";
    e.localPort = uint16_t(40000 + cookie % 1000);
    e.remoteAddress = remote;
    e.remotePort = remotePort;
    e.state = 1;
    e.pid = process.empty() ? 0 : 100 + uint32_t(process.size());
    e.processName = process;
    e.executable = process.empty() ? "" : "/usr/bin/" + process;
    e.user = process.empty() ? "" : "ann";
    return e;
}

// Rows counted by a separate connection: what any other reader of the file sees.
int64_t countRows(const std::string& path)
{
    sqlite3* db = nullptr;
    int64_t n = -1;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM conn", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            n = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return n;
}

std::vector<int64_t> ids(const std::vector<HistoryRow>& rows)
{
    std::vector<int64_t> out;
    for (const HistoryRow& r : rows)
        out.push_back(r.id);
    return out;
}

class HistoryStoreTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    std::string path = dir.filePath("history.db3").toStdString();
    std::string why;
};

TEST_F(HistoryStoreTest, RecordsAnEndpointFromOpeningToClosingAndReadsItBack)
{
    HistoryStore store;
    ASSERT_TRUE(store.open(path, HistoryStore::Mode::Record, quickOptions(), why)) << why;
    ASSERT_TRUE(store.isWriting());
    ConnEvent open = event(ConnEvent::Kind::Opened, 7, 1000, "curl", "2001:db8::5", 443);
    ConnEvent closed = open;
    closed.kind = ConnEvent::Kind::Closed;
    closed.timeMs = 4000;
    closed.state = 7;
    closed.bytesSent = 5000000000ull; // beyond 32 bits
    closed.bytesReceived = 12;
    ConnEvent shortOne = event(ConnEvent::Kind::Short, 8, 2000, "", "192.0.2.1", 80);
    ASSERT_TRUE(store.add(open, why) && store.add(shortOne, why) && store.flush(why)) << why;
    std::vector<HistoryRow> rows;
    ASSERT_TRUE(store.query({}, 10, std::nullopt, rows, why)) << why;
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_FALSE(rows[1].closedMs) << "open while its closing is not recorded";
    ASSERT_TRUE(store.add(closed, why) && store.flush(why)) << why;
    ASSERT_TRUE(store.query({}, 10, std::nullopt, rows, why)) << why;
    ASSERT_EQ(rows.size(), 2u) << "the closing updates the opening's row";
    const HistoryRow& s = rows[0];
    EXPECT_TRUE(s.isShort);
    EXPECT_EQ(s.firstSeenMs, 2000);
    EXPECT_EQ(s.closedMs, 2000);
    EXPECT_EQ(s.remoteAddress, "192.0.2.1");
    EXPECT_EQ(s.pid, 0u);
    EXPECT_EQ(s.processName, "");
    EXPECT_FALSE(s.bytesSent);
    const HistoryRow& c = rows[1];
    EXPECT_FALSE(c.isShort);
    EXPECT_EQ(c.firstSeenMs, 1000);
    EXPECT_EQ(c.closedMs, 4000);
    EXPECT_EQ(c.family, 6);
    EXPECT_EQ(c.protocol, 6);
    EXPECT_EQ(c.localAddress, "::1");
    EXPECT_EQ(c.remoteAddress, "2001:db8::5");
    EXPECT_EQ(c.remotePort, 443);
    EXPECT_EQ(c.state, 7);
    EXPECT_EQ(c.processName, "curl");
    EXPECT_EQ(c.executable, "/usr/bin/curl");
    EXPECT_EQ(c.user, "ann");
    EXPECT_EQ(c.pid, open.pid);
    EXPECT_EQ(c.bytesSent, 5000000000ull);
    EXPECT_EQ(c.bytesReceived, 12u);
}

TEST_F(HistoryStoreTest, ClosingWithoutARecordedOpeningAndOpenRowsLeftBehind)
{
    HistoryStore store;
    ASSERT_TRUE(store.open(path, HistoryStore::Mode::Record, quickOptions(), why)) << why;
    ConnEvent orphan = event(ConnEvent::Kind::Closed, 1, 5000, "ssh", "192.0.2.9", 22);
    ConnEvent stillOpen = event(ConnEvent::Kind::Opened, 2, 6000, "ssh", "192.0.2.9", 22);
    ConnEvent again = stillOpen; // a recorder taking over announces what is open once more
    again.timeMs = 7000;
    ASSERT_TRUE(store.add(orphan, why) && store.add(stillOpen, why) && store.add(again, why) && store.flush(why));
    ASSERT_TRUE(store.closeOpenRows(9000, why)) << why;
    std::vector<HistoryRow> rows;
    ASSERT_TRUE(store.query({}, 10, std::nullopt, rows, why)) << why;
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].firstSeenMs, 6000);
    EXPECT_EQ(rows[0].closedMs, 9000);
    EXPECT_EQ(rows[1].firstSeenMs, 5000) << "seen only at its end";
    EXPECT_EQ(rows[1].closedMs, 5000);
    // The socket identity of a closed row is free again: a new socket with it is a new row.
    ASSERT_TRUE(store.add(stillOpen, why) && store.flush(why));
    EXPECT_EQ(countRows(path), 3);
}

TEST_F(HistoryStoreTest, FiltersAndPagesNewestFirst)
{
    HistoryStore store;
    ASSERT_TRUE(store.open(path, HistoryStore::Mode::Record, quickOptions(), why)) << why;
    // id: time, process, remote, remote port, protocol (local port 40000 + cookie)
    struct Seed { uint64_t cookie; int64_t t; const char* process; const char* remote; uint16_t port; int proto; };
    const std::vector<Seed> seeds = {
        {1, 100, "firefox", "192.0.2.1", 443, 6},   {2, 200, "firefox", "192.0.2.2", 443, 6},
        {3, 200, "curl", "192.0.2.1", 80, 6},       {4, 300, "dnsmasq", "192.0.2.53", 53, 17},
        {5, 400, "firefox", "2001:db8::1", 443, 6}, {6, 500, "", "192.0.2.1", 8080, 6},
    };
    for (const Seed& s : seeds)
        ASSERT_TRUE(store.add(event(ConnEvent::Kind::Short, s.cookie, s.t, s.process, s.remote, s.port, s.proto), why));
    // Another owner of the same name (another executable): the name matches both.
    ConnEvent other = event(ConnEvent::Kind::Short, 7, 600, "firefox", "192.0.2.3", 443);
    other.executable = "/opt/firefox/firefox";
    ASSERT_TRUE(store.add(other, why) && store.flush(why)) << why;

    struct Case { const char* name; HistoryFilter filter; std::vector<int64_t> expected; };
    auto f = [](auto setup) { HistoryFilter h; setup(h); return h; };
    const std::vector<Case> cases = {
        {"everything", {}, {7, 6, 5, 4, 3, 2, 1}},
        {"time range, since inclusive, until exclusive", f([](auto& h) { h.sinceMs = 200; h.untilMs = 400; }), {4, 3, 2}},
        {"process name, every owner of it", f([](auto& h) { h.processName = "firefox"; }), {7, 5, 2, 1}},
        {"remote address", f([](auto& h) { h.remoteAddress = "192.0.2.1"; }), {6, 3, 1}},
        {"remote address written otherwise", f([](auto& h) { h.remoteAddress = "2001:DB8:0::1"; }), {5}},
        {"not an address matches nothing", f([](auto& h) { h.remoteAddress = "example"; }), {}},
        {"remote port", f([](auto& h) { h.port = 443; }), {7, 5, 2, 1}},
        {"local port", f([](auto& h) { h.port = 40003; }), {3}},
        {"protocol", f([](auto& h) { h.protocol = 17; }), {4}},
        {"all at once", f([](auto& h) { h.processName = "firefox"; h.port = 443; h.sinceMs = 150; h.protocol = 6; }), {7, 5, 2}},
        {"unknown process", f([](auto& h) { h.processName = "nobody"; }), {}},
    };
    for (const Case& c : cases) {
        std::vector<HistoryRow> rows;
        ASSERT_TRUE(store.query(c.filter, 100, std::nullopt, rows, why)) << why;
        EXPECT_EQ(ids(rows), c.expected) << c.name;
        // Paged two at a time from the last row of each page, the same rows in the same order.
        std::vector<int64_t> paged;
        std::optional<PageKey> after;
        for (int page = 0; page < 10; ++page) {
            ASSERT_TRUE(store.query(c.filter, 2, after, rows, why)) << why;
            if (rows.empty())
                break;
            for (const HistoryRow& r : rows)
                paged.push_back(r.id);
            after = PageKey{rows.back().firstSeenMs, rows.back().id};
        }
        EXPECT_EQ(paged, c.expected) << c.name << " (paged)";
    }
}

TEST_F(HistoryStoreTest, SummaryPerProcess)
{
    HistoryStore store;
    ASSERT_TRUE(store.open(path, HistoryStore::Mode::Record, quickOptions(), why)) << why;
    for (int i = 0; i < 3; ++i) {
        ConnEvent e = event(ConnEvent::Kind::Opened, uint64_t(i + 1), 1000 * (i + 1), "curl", "192.0.2.1", 80);
        ConnEvent c = e;
        c.kind = ConnEvent::Kind::Closed;
        c.timeMs = e.timeMs + 500;
        c.bytesSent = 10;
        c.bytesReceived = 100;
        ASSERT_TRUE(store.add(e, why) && store.add(c, why));
    }
    ASSERT_TRUE(store.add(event(ConnEvent::Kind::Opened, 9, 2500, "ssh", "192.0.2.2", 22), why)); // open, no counts
    ASSERT_TRUE(store.add(event(ConnEvent::Kind::Short, 10, 2600, "", "192.0.2.2", 22), why));
    ASSERT_TRUE(store.flush(why)) << why;
    std::vector<ProcessSummary> sums;
    HistoryFilter range;
    range.sinceMs = 1500; // leaves out curl's first connection
    ASSERT_TRUE(store.summary(range, sums, why)) << why;
    ASSERT_EQ(sums.size(), 3u);
    EXPECT_EQ(sums[0].processName, "curl");
    EXPECT_EQ(sums[0].connections, 2);
    EXPECT_EQ(sums[0].bytesSent, 20u);
    EXPECT_EQ(sums[0].bytesReceived, 200u);
    EXPECT_EQ(sums[0].firstSeenMs, 2000);
    EXPECT_EQ(sums[0].lastSeenMs, 3500);
    EXPECT_EQ(sums[1].processName, "") << "connections without a known owner are a line of their own";
    EXPECT_EQ(sums[2].processName, "ssh");
    EXPECT_EQ(sums[2].bytesSent, 0u);
    EXPECT_EQ(sums[2].lastSeenMs, 2500);
}

TEST_F(HistoryStoreTest, BatchesBurstsAndRecordsEachEventOnce)
{
    StoreOptions o = quickOptions();
    o.commitEvents = 1000;
    HistoryStore store;
    ASSERT_TRUE(store.open(path, HistoryStore::Mode::Record, o, why)) << why;
    for (int i = 0; i < 999; ++i)
        ASSERT_TRUE(store.add(event(ConnEvent::Kind::Short, uint64_t(i), i, "gen", "192.0.2.1", 80), why)) << why;
    EXPECT_EQ(countRows(path), 0) << "nothing is committed before the batch is full";
    ASSERT_TRUE(store.add(event(ConnEvent::Kind::Short, 999, 999, "gen", "192.0.2.1", 80), why));
    EXPECT_EQ(countRows(path), 1000);
    for (int i = 1000; i < 2500; ++i)
        ASSERT_TRUE(store.add(event(ConnEvent::Kind::Short, uint64_t(i), i, "gen", "192.0.2.1", 80), why));
    EXPECT_EQ(countRows(path), 2000);
    EXPECT_EQ(store.pending(), 500u);
    store.close(); // commits the rest
    EXPECT_EQ(countRows(path), 2500);
    HistoryStore reader;
    ASSERT_TRUE(reader.open(path, HistoryStore::Mode::ReadOnly, o, why)) << why;
    std::vector<HistoryRow> rows;
    ASSERT_TRUE(reader.query({}, 5000, std::nullopt, rows, why));
    std::set<int64_t> times;
    for (const HistoryRow& r : rows)
        times.insert(r.firstSeenMs);
    EXPECT_EQ(times.size(), 2500u);
    EXPECT_EQ(*times.begin(), 0);
    EXPECT_EQ(*times.rbegin(), 2499);
}

TEST_F(HistoryStoreTest, CommitsByTimeWhenEventsAreFew)
{
    StoreOptions o = quickOptions();
    o.commitInterval = std::chrono::milliseconds(50);
    HistoryStore store;
    ASSERT_TRUE(store.open(path, HistoryStore::Mode::Record, o, why)) << why;
    ASSERT_TRUE(store.add(event(ConnEvent::Kind::Short, 1, 1, "gen", "192.0.2.1", 80), why));
    ASSERT_TRUE(store.tick(why));
    EXPECT_EQ(countRows(path), 0);
    usleep(80 * 1000);
    ASSERT_TRUE(store.tick(why));
    EXPECT_EQ(countRows(path), 1);
}

TEST_F(HistoryStoreTest, RetentionRemovesExactlyWhatIsPastItsAge)
{
    StoreOptions o = quickOptions();
    o.maxAge = std::chrono::hours(24 * 30);
    o.pruneRows = 3; // a little at a time
    const int64_t now = 200 * kDay;
    auto clock = std::make_shared<int64_t>(0); // nothing is old yet while the rows go in
    o.wallClockMs = [clock] { return *clock; };
    HistoryStore store;
    ASSERT_TRUE(store.open(path, HistoryStore::Mode::Record, o, why)) << why;
    const int64_t cutoff = now - 30 * kDay;
    auto closedAt = [&](uint64_t cookie, int64_t first, int64_t closed) {
        ConnEvent e = event(ConnEvent::Kind::Opened, cookie, first, "p", "192.0.2.1", 80);
        ConnEvent c = e;
        c.kind = ConnEvent::Kind::Closed;
        c.timeMs = closed;
        return store.add(e, why) && store.add(c, why);
    };
    // Past: closed before the cutoff. Kept: closed at or after it, or still open however old.
    ASSERT_TRUE(closedAt(1, cutoff - 5 * kDay, cutoff - 4 * kDay));
    ASSERT_TRUE(closedAt(2, cutoff - 2, cutoff - 1));
    ASSERT_TRUE(closedAt(3, cutoff - 3 * kDay, cutoff - 1));
    ASSERT_TRUE(closedAt(4, cutoff - 3 * kDay, cutoff - 2));
    ASSERT_TRUE(closedAt(5, cutoff - 1, cutoff));                 // kept: closed exactly at the cutoff
    ASSERT_TRUE(closedAt(6, cutoff - 9 * kDay, cutoff + kDay));   // kept: long-lived, closed recently
    ASSERT_TRUE(store.add(event(ConnEvent::Kind::Opened, 7, cutoff - 50 * kDay, "p", "", 0), why)); // kept: open
    ASSERT_TRUE(closedAt(8, now - kDay, now - kDay + 10));        // kept
    ASSERT_TRUE(store.flush(why)) << why;
    EXPECT_EQ(countRows(path), 8);
    *clock = now;
    int removed = 0;
    ASSERT_TRUE(store.prune(now, removed, why)) << why;
    EXPECT_EQ(removed, 3);
    ASSERT_TRUE(store.prune(now, removed, why)) << why;
    EXPECT_EQ(removed, 1);
    ASSERT_TRUE(store.prune(now, removed, why)) << why;
    EXPECT_EQ(removed, 0);
    std::vector<HistoryRow> rows;
    ASSERT_TRUE(store.query({}, 100, std::nullopt, rows, why));
    std::set<int64_t> left;
    for (const HistoryRow& r : rows)
        left.insert(r.firstSeenMs);
    EXPECT_EQ(left, (std::set<int64_t>{cutoff - 1, cutoff - 9 * kDay, cutoff - 50 * kDay, now - kDay}));
}

TEST_F(HistoryStoreTest, RetentionBySizeDropsTheOldestUntilBelow)
{
    StoreOptions o = quickOptions();
    o.maxBytes = 256 * 1024;
    o.pruneRows = 200;
    HistoryStore store;
    ASSERT_TRUE(store.open(path, HistoryStore::Mode::Record, o, why)) << why;
    const int64_t now = 200 * kDay;
    // Each flush prunes one step; a long run of batches keeps the file near the limit.
    for (int batch = 0; batch < 40; ++batch) {
        for (int i = 0; i < 500; ++i) {
            int n = batch * 500 + i;
            ASSERT_TRUE(store.add(event(ConnEvent::Kind::Short, uint64_t(n), now - 100000 + n, "gen", "192.0.2.1",
                                        uint16_t(n)), why));
        }
        ASSERT_TRUE(store.flush(why)) << why;
    }
    EXPECT_LE(store.usedBytes(), o.maxBytes + 64 * 1024);
    EXPECT_LE(std::filesystem::file_size(path), uint64_t(o.maxBytes) * 2);
    std::vector<HistoryRow> rows;
    ASSERT_TRUE(store.query({}, 1, std::nullopt, rows, why));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].firstSeenMs, now - 100000 + 19999) << "the newest stays";
    int64_t kept = countRows(path);
    EXPECT_GT(kept, 500);
    EXPECT_LT(kept, 20000);
}

TEST_F(HistoryStoreTest, TwoRecordersOnOneFileWriteOnce)
{
    StoreOptions o = quickOptions();
    o.commitInterval = std::chrono::milliseconds(20);
    auto first = std::make_unique<HistoryStore>();
    HistoryStore second;
    ASSERT_TRUE(first->open(path, HistoryStore::Mode::Record, o, why)) << why;
    ASSERT_TRUE(second.open(path, HistoryStore::Mode::Record, o, why)) << why;
    EXPECT_TRUE(first->isWriting());
    EXPECT_FALSE(second.isWriting()) << "the second stays quiet while the first writes";
    // Both see the same endpoints (the window and the unit watch the same system).
    for (uint64_t i = 1; i <= 50; ++i) {
        ConnEvent e = event(ConnEvent::Kind::Opened, i, int64_t(i), "gen", "192.0.2.1", 80);
        ASSERT_TRUE(first->add(e, why) && second.add(e, why)) << why;
    }
    ASSERT_TRUE(first->flush(why) && second.flush(why)) << why;
    EXPECT_EQ(countRows(path), 50);
    first.reset(); // the first recorder ends; the second takes over at its next turn
    usleep(30 * 1000);
    ASSERT_TRUE(second.tick(why)) << why;
    EXPECT_TRUE(second.isWriting());
    // It announces what is open (the same sockets): no new rows; closings land on the first recorder's rows.
    for (uint64_t i = 1; i <= 50; ++i) {
        ConnEvent e = event(ConnEvent::Kind::Opened, i, int64_t(i) + 1000, "gen", "192.0.2.1", 80);
        ConnEvent c = e;
        c.kind = ConnEvent::Kind::Closed;
        c.timeMs = 5000;
        ASSERT_TRUE(second.add(e, why) && second.add(c, why)) << why;
    }
    ASSERT_TRUE(second.flush(why)) << why;
    std::vector<HistoryRow> rows;
    ASSERT_TRUE(second.query({}, 100, std::nullopt, rows, why));
    ASSERT_EQ(rows.size(), 50u);
    for (const HistoryRow& r : rows) {
        EXPECT_LE(r.firstSeenMs, 50);
        EXPECT_EQ(r.closedMs, 5000);
    }
}

TEST_F(HistoryStoreTest, DamagedFilesGiveOneClearErrorAndAreKeptBesideWhenAsked)
{
    // A good file with a few pages of rows, to damage.
    std::string good = dir.filePath("good.db3").toStdString();
    {
        HistoryStore store;
        ASSERT_TRUE(store.open(good, HistoryStore::Mode::Record, quickOptions(), why)) << why;
        for (int i = 0; i < 3000; ++i)
            ASSERT_TRUE(store.add(event(ConnEvent::Kind::Short, uint64_t(i), i, "gen", "192.0.2.1", 80), why));
    }
    std::string goodBytes;
    {
        std::ifstream in(good, std::ios::binary);
        goodBytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_GT(goodBytes.size(), 20000u);
    struct Case { const char* name; std::string bytes; const char* message; };
    std::string garbledSchema = goodBytes;
    for (size_t i = 100; i < 4096; ++i)
        garbledSchema[i] = char(i * 7);
    std::string foreign;
    {
        std::string p = dir.filePath("foreign.db3").toStdString();
        sqlite3* db = nullptr;
        sqlite3_open(p.c_str(), &db);
        sqlite3_exec(db, "CREATE TABLE notes(t TEXT)", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        std::ifstream in(p, std::ios::binary);
        foreign.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::vector<Case> cases = {
        {"not a database at all", std::string(5000, 'x'), "damaged"},
        {"the table of tables garbled", garbledSchema, "damaged"},
        {"cut short", goodBytes.substr(0, goodBytes.size() / 2), "damaged"},
        {"another program's database", foreign, "not a connection history"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string p = dir.filePath(QString("case-%1.db3").arg(&c - cases.data())).toStdString();
        {
            std::ofstream out(p, std::ios::binary);
            out << c.bytes;
        }
        HistoryStore store;
        why.clear();
        EXPECT_FALSE(store.open(p, HistoryStore::Mode::Record, quickOptions(), why));
        EXPECT_NE(why.find(c.message), std::string::npos) << why;
        EXPECT_NE(why.find(p), std::string::npos) << why;
        EXPECT_EQ(why.find('\n'), std::string::npos) << why;
        HistoryStore reader;
        EXPECT_FALSE(reader.open(p, HistoryStore::Mode::ReadOnly, quickOptions(), why));
        // Left as it was when not asked to start afresh.
        EXPECT_EQ(std::filesystem::file_size(p), c.bytes.size());

        StoreOptions reset = quickOptions();
        reset.resetIfDamaged = true;
        ASSERT_TRUE(store.open(p, HistoryStore::Mode::Record, reset, why)) << why;
        EXPECT_TRUE(store.isWriting());
        ASSERT_FALSE(store.keptDamagedFile().empty());
        EXPECT_NE(why.find(store.keptDamagedFile()), std::string::npos) << "the message says where it went: " << why;
        EXPECT_EQ(std::filesystem::file_size(store.keptDamagedFile()), c.bytes.size()) << "kept byte for byte";
        ASSERT_TRUE(store.add(event(ConnEvent::Kind::Short, 1, 1, "gen", "192.0.2.1", 80), why) && store.flush(why));
        EXPECT_EQ(countRows(p), 1);
    }
}

TEST_F(HistoryStoreTest, RefusesWhatItCannotOpenWithoutTouchingIt)
{
    // A file of a newer format is not damage: it is neither changed nor set aside.
    {
        HistoryStore store;
        ASSERT_TRUE(store.open(path, HistoryStore::Mode::Record, quickOptions(), why)) << why;
    }
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "PRAGMA user_version = 99", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    StoreOptions reset = quickOptions();
    reset.resetIfDamaged = true;
    HistoryStore store;
    EXPECT_FALSE(store.open(path, HistoryStore::Mode::Record, reset, why));
    EXPECT_NE(why.find("newer Linkwatch"), std::string::npos) << why;
    EXPECT_TRUE(store.keptDamagedFile().empty());

    // Reading a file that is not there creates nothing.
    std::string missing = dir.filePath("none.db3").toStdString();
    EXPECT_FALSE(store.open(missing, HistoryStore::Mode::ReadOnly, quickOptions(), why));
    EXPECT_NE(why.find(missing), std::string::npos) << why;
    EXPECT_FALSE(std::filesystem::exists(missing));
    // A folder that cannot hold it.
    EXPECT_FALSE(store.open("/proc/linkwatch-none/history.db3", HistoryStore::Mode::Record, quickOptions(), why));
    EXPECT_NE(why.find("Cannot create the history file /proc/linkwatch-none/history.db3"), std::string::npos) << why;
}

TEST_F(HistoryStoreTest, AFullDiskStopsRecordingAndKeepsEveryCommittedBatch)
{
    StoreOptions o = quickOptions();
    o.commitInterval = std::chrono::milliseconds(300); // a later turn would take the writing up again
    HistoryStore store;
    ASSERT_TRUE(store.open(path, HistoryStore::Mode::Record, o, why)) << why;
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(store.add(event(ConnEvent::Kind::Short, uint64_t(i), i, "gen", "192.0.2.1", 80), why));
    ASSERT_TRUE(store.flush(why)) << why;
    {
        FileSizeLimit limit(std::filesystem::file_size(path + "-wal") + 8192);
        bool failed = false;
        for (int i = 100; i < 20000 && !failed; ++i) {
            ConnEvent e = event(ConnEvent::Kind::Short, uint64_t(i), i, "gen-" + std::to_string(i), "192.0.2.1", 80);
            failed = !store.add(e, why);
        }
        EXPECT_TRUE(failed || !store.flush(why));
    }
    EXPECT_NE(why.find("the disk is full"), std::string::npos) << why;
    EXPECT_NE(why.find(path), std::string::npos) << why;
    EXPECT_FALSE(store.isWriting()) << "recording stops";
    EXPECT_EQ(store.pending(), 0u);
    usleep(350 * 1000);
    ASSERT_TRUE(store.add(event(ConnEvent::Kind::Short, 1, 1, "gen", "192.0.2.1", 80), why));
    EXPECT_TRUE(store.flush(why) && store.tick(why));
    EXPECT_FALSE(store.isWriting()) << "and stays stopped until the file is opened anew";
    store.close();
    EXPECT_EQ(countRows(path), 100);
}

TEST_F(HistoryStoreTest, ARecorderKilledInTheMiddleOfABatchLeavesEveryCommittedBatch)
{
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const int batch = 700;
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(report[0]);
        StoreOptions o = quickOptions();
        o.commitEvents = batch;
        HistoryStore store;
        std::string err;
        if (!store.open(path, HistoryStore::Mode::Record, o, err))
            _exit(2);
        for (uint64_t i = 0; i < 10000000; ++i) {
            if (!store.add(event(ConnEvent::Kind::Short, i, int64_t(i), "gen", "192.0.2.1", 80), err))
                _exit(3);
            if (store.pending() == 0) { // a batch was committed: say how many rows the file holds now
                uint64_t n = i + 1;
                if (write(report[1], &n, sizeof n) != sizeof n)
                    _exit(4);
            }
        }
        _exit(0);
    }
    ::close(report[1]);
    uint64_t committed = 0, n = 0;
    for (int got = 0; got < 20 && read(report[0], &n, sizeof n) == sizeof n; ++got)
        committed = n;
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ::close(report[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the recorder was still writing when it was killed";
    ASSERT_GE(committed, uint64_t(batch) * 20);

    HistoryStore store;
    StoreOptions o = quickOptions();
    o.fullCheck = true;
    ASSERT_TRUE(store.open(path, HistoryStore::Mode::Record, o, why)) << why;
    int64_t rows = countRows(path);
    EXPECT_GE(rows, int64_t(committed));
    EXPECT_EQ(rows % batch, 0) << "whole batches only";
    std::vector<HistoryRow> newest;
    ASSERT_TRUE(store.query({}, 1, std::nullopt, newest, why));
    ASSERT_EQ(newest.size(), 1u);
    EXPECT_EQ(newest[0].firstSeenMs, rows - 1) << "no gaps: every event up to the last batch";
}

} // namespace
