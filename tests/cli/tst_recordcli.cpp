// What --record keeps: the endpoints there at its start, the ones that came and went, short connections once with
// their owner and final counts, and every row closed when the recording ends; and its errors.
#include "HistoryStore.h"
#include "RecordCli.h"
#include "fakes/FakeConnPlatform.h"
#include "fakes/FakeSockDestroyListener.h"

#include <QTemporaryDir>

#include <cstdio>
#include <gtest/gtest.h>
#include <chrono>
#include <map>
#include <memory>
#include <utility>

namespace {

RawEndpoint tcp(const char* local, uint16_t lport, const char* remote, uint16_t rport, int state, uint32_t pid,
                uint64_t id, uint64_t sent = 0, uint64_t received = 0)
{
    RawEndpoint r = FakeConnPlatform::endpoint(local, lport, remote, rport, state, pid);
    r.socketId = id;
    TcpTraffic& t = r.traffic.edit();
    t.fields = TcpTraffic::HasBytes;
    t.bytesSent = sent;
    t.bytesReceived = received;
    return r;
}

// A TCP socket's end as the kernel notifies it: its cookie and final counts, nothing kept of it.
DestroyedSocket ended(const char* local, uint16_t lport, const char* remote, uint16_t rport, uint64_t cookie,
                      uint64_t sent, uint64_t received)
{
    DestroyedSocket d = FakeSockDestroyListener::socket(local, lport, remote, rport);
    d.cookie = cookie;
    d.traffic.fields = TcpTraffic::HasBytes;
    d.traffic.bytesSent = sent;
    d.traffic.bytesReceived = received;
    d.remnantAtEnd = 0;
    return d;
}

std::string readAll(FILE* f)
{
    std::rewind(f);
    std::string out;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
        out.append(buf, n);
    return out;
}

} // namespace

TEST(RecordCli, KeepsWhatWasThereWhatCameAndWhatWent)
{
    QTemporaryDir dir;
    const std::string file = dir.filePath("history.db3").toStdString();
    FakeConnPlatform conns;
    conns.paths.insert(7, QStringLiteral("/usr/sbin/server"));
    conns.paths.insert(8, QStringLiteral("/usr/bin/client"));
    // There at the start: a listener and a connection of its, which ends before the second look.
    conns.tables[EndpointTable::Tcp4] = {tcp("0.0.0.0", 80, "0.0.0.0", 0, 2, 7, 1),
                                         tcp("10.0.0.5", 80, "192.0.2.1", 50000, 5, 7, 2, 100, 40)};
    conns.tables[EndpointTable::Udp4] = {FakeConnPlatform::endpoint("0.0.0.0", 5353, "0.0.0.0", 0, 0, 8)};
    conns.tables[EndpointTable::Udp4][0].socketId = 3;
    FakeSockDestroyListener listener;
    int step = 0;
    conns.beforeTable = [&] {
        if (conns.snapshots == 2 && step == 0) {
            step = 1;
            auto& rows = conns.tables[EndpointTable::Tcp4];
            rows.erase(rows.begin() + 1);
            // Came: an outgoing connection; went: the accepted one, with its final counts.
            rows.push_back(tcp("10.0.0.5", 41000, "198.51.100.9", 443, 5, 8, 4, 10, 20));
            listener.queued.push_back(ended("10.0.0.5", 80, "192.0.2.1", 50000, 2, 1000, 500));
        } else if (conns.snapshots == 3 && step == 1) {
            step = 2;
            // Born and ended between two looks, accepted through the listener.
            listener.queued.push_back(ended("10.0.0.5", 80, "203.0.113.4", 51000, 9, 77, 33));
        }
    };
    WatchOptions options;
    options.intervalMs = 10;
    options.maxTicks = 4; // the last look takes the short connection's notification
    FILE* err = std::tmpfile();
    EXPECT_EQ(RunRecord(conns, &listener, options, file, err), 0) << readAll(err);
    std::fclose(err);

    history::HistoryStore store;
    std::string why;
    ASSERT_TRUE(store.open(file, history::HistoryStore::Mode::ReadOnly, {}, why)) << why;
    std::vector<history::HistoryRow> rows;
    ASSERT_TRUE(store.query({}, 100, std::nullopt, rows, why)) << why;
    std::map<std::pair<uint16_t, uint16_t>, history::HistoryRow> byPorts;
    for (const history::HistoryRow& r : rows)
        EXPECT_TRUE(byPorts.emplace(std::pair{r.localPort, r.remotePort}, r).second)
            << "twice: " << r.localPort << " " << r.remotePort;
    ASSERT_EQ(rows.size(), 5u);
    for (const history::HistoryRow& r : rows)
        EXPECT_TRUE(r.closedMs.has_value()) << "every row is closed when the recording ends: " << r.localPort;

    const history::HistoryRow& listening = byPorts.at({80, 0});
    EXPECT_EQ(listening.remoteAddress, "");
    EXPECT_EQ(listening.processName, "server");
    EXPECT_EQ(listening.executable, "/usr/sbin/server");
    EXPECT_EQ(listening.pid, 7u);

    const history::HistoryRow& accepted = byPorts.at({80, 50000});
    EXPECT_FALSE(accepted.isShort);
    EXPECT_EQ(accepted.bytesSent, 1000u);
    EXPECT_EQ(accepted.bytesReceived, 500u);
    EXPECT_LE(accepted.firstSeenMs, *accepted.closedMs);

    const history::HistoryRow& outgoing = byPorts.at({41000, 443});
    EXPECT_EQ(outgoing.processName, "client");
    EXPECT_EQ(outgoing.protocol, 6);

    const history::HistoryRow& udp = byPorts.at({5353, 0});
    EXPECT_EQ(udp.protocol, 17);
    EXPECT_EQ(udp.remoteAddress, "");

    const history::HistoryRow& brief = byPorts.at({80, 51000});
    EXPECT_TRUE(brief.isShort);
    EXPECT_EQ(brief.pid, 7u) << "the listener's process held it";
    EXPECT_EQ(brief.bytesSent, 77u);
    EXPECT_EQ(brief.bytesReceived, 33u);
    EXPECT_EQ(brief.remoteAddress, "203.0.113.4");
}

TEST(RecordCli, AFileThatCannotBeOpenedIsToldAndNothingRuns)
{
    QTemporaryDir dir;
    FakeConnPlatform conns;
    FakeSockDestroyListener listener;
    WatchOptions options;
    options.intervalMs = 10;
    options.maxTicks = 1;
    struct Case
    {
        const char* what;
        std::string file;
    } cases[] = {
        {"a folder that does not exist", dir.filePath("no/such/folder/h.db3").toStdString()},
        {"a folder, not a file", dir.path().toStdString()},
    };
    for (const Case& c : cases) {
        FILE* err = std::tmpfile();
        EXPECT_EQ(RunRecord(conns, &listener, options, c.file, err), 1) << c.what;
        const std::string said = readAll(err);
        EXPECT_EQ(said.rfind("linkwatch: ", 0), 0u) << c.what << ": " << said;
        EXPECT_EQ(conns.snapshots, 0) << c.what;
        std::fclose(err);
    }
}

TEST(RecordCli, TakesOverWhenTheOtherRecorderStops)
{
    QTemporaryDir dir;
    const std::string file = dir.filePath("history.db3").toStdString();
    // The other recorder writes the file and leaves a row open, as when it is killed.
    auto other = std::make_unique<history::HistoryStore>();
    std::string why;
    ASSERT_TRUE(other->open(file, history::HistoryStore::Mode::Record, {}, why)) << why;
    ASSERT_TRUE(other->isWriting());
    history::ConnEvent left;
    left.cookie = 50;
    left.timeMs = 1000;
    left.localAddress = "10.0.0.5";
    left.localPort = 22;
    left.state = 2;
    ASSERT_TRUE(other->add(left, why) && other->flush(why)) << why;

    FakeConnPlatform conns;
    conns.paths.insert(7, QStringLiteral("/usr/sbin/server"));
    conns.tables[EndpointTable::Tcp4] = {tcp("0.0.0.0", 80, "0.0.0.0", 0, 2, 7, 1)};
    conns.beforeTable = [&] {
        if (conns.snapshots == 2)
            other.reset(); // it stops
    };
    FakeSockDestroyListener listener;
    WatchOptions options;
    options.intervalMs = 30;
    options.maxTicks = 6;
    history::StoreOptions storeOptions;
    storeOptions.commitInterval = std::chrono::milliseconds(20); // how soon it tries the lock again
    FILE* err = std::tmpfile();
    EXPECT_EQ(RunRecord(conns, &listener, options, file, err, storeOptions), 0);
    const std::string said = readAll(err);
    std::fclose(err);
    EXPECT_NE(said.find("another recorder is writing"), std::string::npos) << said;
    EXPECT_NE(said.find("the other recorder stopped"), std::string::npos) << said;

    history::HistoryStore store;
    ASSERT_TRUE(store.open(file, history::HistoryStore::Mode::ReadOnly, {}, why)) << why;
    std::vector<history::HistoryRow> rows;
    ASSERT_TRUE(store.query({}, 100, std::nullopt, rows, why)) << why;
    ASSERT_EQ(rows.size(), 2u);
    for (const history::HistoryRow& r : rows) {
        EXPECT_TRUE(r.closedMs.has_value()) << r.localPort;
        if (r.localPort == 80)
            EXPECT_EQ(r.processName, "server") << "the endpoint open at the takeover has its row";
        else
            EXPECT_EQ(r.localPort, 22);
    }
}
