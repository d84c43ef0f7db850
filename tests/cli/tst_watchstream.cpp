// What --watch prints for what it cannot see and whom it does not know, on fake tables and notifications.
#include "Clock.h"
#include "TrafficCli.h"
#include "fakes/FakeConnPlatform.h"
#include "fakes/FakeSockDestroyListener.h"

#include <QByteArray>

#include <cstdio>
#include <gtest/gtest.h>
#include <utility>

namespace {

RawEndpoint tcp(const char* local, uint16_t lport, const char* remote, uint16_t rport, int state, uint32_t pid,
                uint64_t id)
{
    RawEndpoint r = FakeConnPlatform::endpoint(local, lport, remote, rport, state, pid);
    r.socketId = id;
    TcpTraffic& t = r.traffic.edit();
    t.fields = TcpTraffic::HasBytes;
    t.bytesSent = 10;
    t.bytesReceived = 20;
    return r;
}

QByteArray readAll(FILE* f)
{
    std::rewind(f);
    QByteArray out;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
        out.append(buf, qsizetype(n));
    return out;
}

struct Printed
{
    QByteArray out, err;
};

// Three looks 10 ms apart; before the second, a socket without a known owner appears and notifications are lost.
Printed watch(bool jsonLines)
{
    FakeConnPlatform conns;
    conns.paths.insert(7, QStringLiteral("/usr/sbin/server"));
    conns.tables[EndpointTable::Tcp4] = {tcp("0.0.0.0", 80, "0.0.0.0", 0, 2, 7, 1)};
    FakeSockDestroyListener listener;
    bool changed = false;
    conns.beforeTable = [&] {
        if (conns.snapshots == 2 && !std::exchange(changed, true)) {
            conns.tables[EndpointTable::Tcp4].push_back(tcp("10.0.0.5", 50000, "192.0.2.1", 443, 5, 0, 2));
            listener.lostCount = 3;
        }
    };
    WatchOptions options;
    options.family = AfIPv4;
    options.type = ConnTypeTcp;
    options.jsonLines = jsonLines;
    options.intervalMs = 10;
    options.maxTicks = 3;
    FILE* out = std::tmpfile();
    FILE* err = std::tmpfile();
    EXPECT_EQ(RunWatch(conns, &listener, options, Clock::steady(), out, err), 0);
    Printed r{readAll(out), readAll(err)};
    std::fclose(out);
    std::fclose(err);
    return r;
}

} // namespace

TEST(WatchStream, LostNotificationsAndUnknownOwnersInBothFormats)
{
    const Printed tsv = watch(false);
    const QList<QByteArray> lines = tsv.out.split('\n');
    ASSERT_GE(lines.size(), 4) << tsv.out.toStdString();
    EXPECT_TRUE(lines[0].startsWith("Time\tEvent\tProto"));
    EXPECT_EQ(lines[1].split('\t').mid(1), QList<QByteArray>({"lost", "3"})) << lines[1].toStdString();
    const QList<QByteArray> opened = lines[2].split('\t');
    ASSERT_EQ(opened.size(), 10) << lines[2].toStdString();
    EXPECT_EQ(opened[1], "opened");
    EXPECT_EQ(opened[6], "") << "an owner not known is an empty field";
    EXPECT_EQ(opened.mid(8), QList<QByteArray>({"10", "20"}));
    EXPECT_TRUE(tsv.err.contains("3 events or destroy notifications lost")) << tsv.err.toStdString();
    EXPECT_EQ(tsv.out.count("lost"), 1) << "told once";

    const Printed json = watch(true);
    EXPECT_TRUE(json.out.contains(",\"event\":\"lost\",\"count\":3}\n")) << json.out.toStdString();
    EXPECT_TRUE(json.out.contains("\"Process Id and Name\":\"\"")) << json.out.toStdString();
}
