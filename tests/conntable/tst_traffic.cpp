// Traffic figures of TCP sockets: the kernel's record read by length, rates between two refreshes, and real
// loopback connections moving known byte counts.
#include "MonitorTexts.h"
#include "ConnSnapshot.h"
#include "LoopbackSockets.h"
#include "TrafficTexts.h"
#include "TrafficTracker.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeConnPlatform.h"
#include "linux/LinuxConnPlatform.h"
#include "linux/TcpInfo.h"

#include <QThread>

#include <cstring>
#include <gtest/gtest.h>
#include <linux/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A full record as the kernel writes it, with recognisable figures.
tcp_info sampleInfo()
{
    tcp_info i{};
    i.tcpi_state = 1; // established
    i.tcpi_rtt = 1234;
    i.tcpi_rttvar = 56;
    i.tcpi_total_retrans = 7;
    i.tcpi_bytes_acked = 5001;
    i.tcpi_bytes_received = 3000;
    i.tcpi_segs_out = 11;
    i.tcpi_segs_in = 12;
    i.tcpi_delivery_rate = 999999;
    i.tcpi_bytes_sent = 5100;
    i.tcpi_bytes_retrans = 100;
    return i;
}

TEST(TcpInfo, RecordsOfEveryLengthReadWhatIsThere)
{
    const tcp_info info = sampleInfo();
    // A record longer than the structure known here: the kernel added fields at its end.
    std::vector<unsigned char> bytes(sizeof info + 64, 0xab);
    std::memcpy(bytes.data(), &info, sizeof info);
    const uint32_t all = TcpTraffic::HasRtt | TcpTraffic::HasRetransmits | TcpTraffic::HasBytes |
                         TcpTraffic::HasSegments | TcpTraffic::HasDeliveryRate;
    struct Case
    {
        size_t size;
        uint32_t fields;
        uint64_t sent; ///< bytes sent as read: acknowledged bytes when the record has no sent/retransmitted bytes
    } cases[] = {
        {0, 0, 0},
        {8, 0, 0},
        {75, 0, 0},                                                // one byte short of the RTT variation
        {76, TcpTraffic::HasRtt, 0},                               // up to the RTT
        {104, TcpTraffic::HasRtt | TcpTraffic::HasRetransmits, 0}, // the oldest full record
        {135, TcpTraffic::HasRtt | TcpTraffic::HasRetransmits, 0},
        {136, TcpTraffic::HasRtt | TcpTraffic::HasRetransmits | TcpTraffic::HasBytes, 5001},
        {160, all & ~TcpTraffic::HasDeliveryRate, 5001},
        {168, all, 5001},
        {215, all, 5001},
        {216, all, 5000}, // payload sent once: 5100 sent less 100 retransmitted
        {sizeof info, all, 5000},
        {bytes.size(), all, 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        TcpTraffic t;
        t.bytesSent = 42; // nothing of an earlier record may stay
        EXPECT_EQ(ParseTcpInfo(bytes.data(), c.size, 1, t), c.fields != 0);
        EXPECT_EQ(t.fields, c.fields);
        EXPECT_EQ(t.bytesSent, c.sent);
        EXPECT_EQ(t.rttUs, t.has(TcpTraffic::HasRtt) ? 1234u : 0u);
        EXPECT_EQ(t.rttVarUs, t.has(TcpTraffic::HasRtt) ? 56u : 0u);
        EXPECT_EQ(t.retransmits, t.has(TcpTraffic::HasRetransmits) ? 7u : 0u);
        EXPECT_EQ(t.bytesReceived, t.has(TcpTraffic::HasBytes) ? 3000u : 0u);
        EXPECT_EQ(t.segsIn, t.has(TcpTraffic::HasSegments) ? 12u : 0u);
        EXPECT_EQ(t.deliveryRate, t.has(TcpTraffic::HasDeliveryRate) ? 999999u : 0u);
        EXPECT_LT(t.sendRate, 0); // a rate needs two refreshes
    }
    TcpTraffic none;
    EXPECT_FALSE(ParseTcpInfo(nullptr, 0, 1, none));
    EXPECT_EQ(none.fields, 0u);
}

TEST(TcpInfo, PeersFinIsNoPayload)
{
    tcp_info info = sampleInfo();
    info.tcpi_bytes_received = 3001; // 3000 bytes and the peer's FIN
    // Kernel states: 1 established, 8 close-wait, 9 last-ack, 11 closing; 5 fin-wait2 has no FIN in; 7 close (a
    // socket's last record) may or may not have it, which its reader decides.
    for (auto [state, received] : {std::pair{1, 3001u}, {5, 3001u}, {8, 3000u}, {9, 3000u}, {11, 3000u}, {7, 3001u}}) {
        TcpTraffic t;
        ParseTcpInfo(&info, sizeof info, state, t);
        EXPECT_EQ(t.bytesReceived, received) << "state " << state;
    }
    info.tcpi_bytes_received = 0; // closed before anything came
    TcpTraffic t;
    ParseTcpInfo(&info, sizeof info, 7, t);
    EXPECT_EQ(t.bytesReceived, 0u);
}

TConnInfo tcpRow(uint64_t id, uint64_t sent, uint64_t received)
{
    TConnInfo c;
    c.Protocol = SharedFromQt(QStringLiteral("TCP"));
    c.SocketId = id;
    c.Traffic.edit().fields = TcpTraffic::HasBytes;
    c.Traffic.edit().bytesSent = sent;
    c.Traffic.edit().bytesReceived = received;
    return c;
}

TEST(TrafficTracker, RatesOverRealTimeOfTheSameSocket)
{
    FakeClock clock;
    TrafficTracker tracker(clock);
    TConnRows first{tcpRow(1, 1000, 50), tcpRow(2, 0, 0), TConnInfo{}};
    first[2].Protocol = SharedFromQt(QStringLiteral("UDP"));
    tracker.update(first);
    for (const TConnInfo& c : first)
        EXPECT_LT(c.Traffic->sendRate, 0) << "first sight has no rate";

    clock.advance(2500);
    TConnRows second{tcpRow(1, 6000, 1050), tcpRow(3, 100, 100), tcpRow(2, 0, 0), first[2]};
    tracker.update(second);
    EXPECT_DOUBLE_EQ(second[0].Traffic->sendRate, 2000.0);
    EXPECT_DOUBLE_EQ(second[0].Traffic->receiveRate, 400.0);
    EXPECT_LT(second[1].Traffic->sendRate, 0) << "a new socket has no rate yet";
    EXPECT_DOUBLE_EQ(second[2].Traffic->sendRate, 0.0);
    EXPECT_LT(second[3].Traffic->sendRate, 0) << "UDP has no figures";

    // Counts that shrink belong to another socket; no time passed gives no rate.
    TConnRows third{tcpRow(1, 10, 10), tcpRow(3, 200, 200)};
    tracker.update(third);
    EXPECT_LT(third[0].Traffic->sendRate, 0);
    EXPECT_LT(third[1].Traffic->sendRate, 0);

    const TrafficTotals totals = SumTraffic(second);
    EXPECT_EQ(totals.connections, 3);
    EXPECT_EQ(totals.bytesSent, 6100u);
    EXPECT_DOUBLE_EQ(totals.sendRate, 2000.0);
    EXPECT_TRUE(totals.hasRate);
}

TEST(TrafficTracker, TotalsPerProcessAndHumanUnits)
{
    TConnRows rows{tcpRow(1, 100, 1), tcpRow(2, 200, 2), tcpRow(3, 400, 4), TConnInfo{}};
    rows[0].ProcessID = rows[2].ProcessID = 10;
    rows[0].ProcName = rows[2].ProcName = "/usr/bin/a";
    rows[1].ProcessID = 20;
    rows[1].ProcName = SharedFromQt(QStringLiteral("/usr/bin/b"));
    const std::vector<ProcessTraffic> byProcess = TrafficByProcess(rows);
    ASSERT_EQ(byProcess.size(), 2u);
    EXPECT_EQ(byProcess[0].pid, 10u);
    EXPECT_EQ(byProcess[0].totals.bytesSent, 500u);
    EXPECT_EQ(byProcess[0].totals.connections, 2);
    EXPECT_EQ(byProcess[1].totals.bytesReceived, 2u);

}

// At most three digits, also where rounding reaches the next power of ten: there a decimal goes, or the unit
// changes.
TEST(TrafficTracker, HumanUnitsRollOverAtRoundingEdges)
{
    const std::pair<double, const char*> bytes[] = {
        {0, "0 B"},           {999, "999 B"},         {999.4, "999 B"},       {999.5, "1.00 kB"},
        {1000, "1.00 kB"},    {1500, "1.50 kB"},      {9994, "9.99 kB"},      {9996, "10.0 kB"},
        {9999, "10.0 kB"},    {99949, "99.9 kB"},     {99950, "100 kB"},      {99999, "100 kB"},
        {999499, "999 kB"},   {999500, "1.00 MB"},    {999999, "1.00 MB"},    {23456789, "23.5 MB"},
        {9999999, "10.0 MB"}, {999999999, "1.00 GB"}, {-1500, "-1.50 kB"},    {1e18, "1.00 EB"},
        {1e21, "1000 EB"},
    };
    for (const auto& [value, text] : bytes)
        EXPECT_EQ(HumanBytes(value), QString::fromLatin1(text)) << value;
    EXPECT_EQ(HumanRate(123456), "123 kB/s");
    EXPECT_EQ(HumanRate(999999), "1.00 MB/s");

    const std::pair<uint32_t, const char*> rtts[] = {
        {0, "0.000 ms"},     {52, "0.052 ms"},      {999, "0.999 ms"},  {1000, "1.00 ms"},   {9994, "9.99 ms"},
        {9996, "10.0 ms"},   {9999, "10.0 ms"},     {12345, "12.3 ms"}, {99999, "100 ms"},   {999499, "999 ms"},
        {999500, "1.00 s"},  {1234567, "1.23 s"},   {99999999, "100 s"}, {4294967295u, "4295 s"},
    };
    for (const auto& [us, text] : rtts)
        EXPECT_EQ(HumanRtt(us), QString::fromLatin1(text)) << us;
}

// A listener reports figures (all zero) like any TCP socket, but it carries no traffic of its own: it is left
// out of the totals and the count of its process's connections.
TEST(TrafficTracker, ListenersAreNoConnections)
{
    TConnRows rows{tcpRow(1, 100, 10), tcpRow(2, 0, 0)};
    rows[1].State = kTcpStateListening;
    for (TConnInfo& c : rows) {
        c.ProcessID = 10;
        c.ProcName = SharedFromQt(QStringLiteral("/usr/sbin/server"));
    }
    EXPECT_EQ(SumTraffic(rows).connections, 1);
    const std::vector<ProcessTraffic> byProcess = TrafficByProcess(rows);
    ASSERT_EQ(byProcess.size(), 1u);
    EXPECT_EQ(byProcess[0].totals.connections, 1);
    rows[0].State = kTcpStateListening; // a process with listeners only has no traffic row
    EXPECT_TRUE(TrafficByProcess(rows).empty());
}

TEST(TrafficSnapshot, FiguresOnlyWhenAsked)
{
    FakeConnPlatform fake;
    RawEndpoint r;
    r.state = 5;
    r.socketId = 9;
    r.traffic.edit().fields = TcpTraffic::HasBytes;
    r.traffic.edit().bytesSent = 77;
    fake.tables[EndpointTable::Tcp4] = {r};
    TConnRows rows;
    ASSERT_EQ(BuildConnRows(fake, rows, AfIPv4, ConnTypeTcp), 0);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Traffic->fields, 0u);
    fake.setTrafficWanted(true);
    ASSERT_EQ(BuildConnRows(fake, rows, AfIPv4, ConnTypeTcp), 0);
    EXPECT_EQ(rows[0].Traffic->bytesSent, 77u);
}

const TConnInfo* findRow(const TConnRows& rows, int localPort, int remotePort)
{
    for (const TConnInfo& c : rows)
        if (c.Protocol.view().starts_with("TCP") && c.LocalPort == localPort && c.RemotePort == remotePort)
            return &c;
    return nullptr;
}

TEST(TrafficKernel, LoopbackConnectionsShowTheBytesTheyMoved)
{
    LinuxConnPlatform platform;
    platform.setTrafficWanted(true);
    FakeClock clock;
    TrafficTracker tracker(clock);
    for (int family : {AF_INET, AF_INET6}) {
        SCOPED_TRACE(family == AF_INET ? "IPv4" : "IPv6");
        Fd listener(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!BindLoopback(listener.fd, family)) {
            ASSERT_EQ(family, AF_INET6);
            continue; // no IPv6 loopback here
        }
        ASSERT_EQ(::listen(listener.fd, 1), 0);
        const uint16_t port = BoundPort(listener.fd);
        Fd client(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
        ASSERT_TRUE(ConnectLoopback(client.fd, family, port));
        Fd server(::accept(listener.fd, nullptr, nullptr));
        ASSERT_GE(server.fd, 0);
        const uint16_t cport = BoundPort(client.fd);
        const int af = family == AF_INET ? AfIPv4 : AfIPv6;

        ASSERT_TRUE(SendBytes(client.fd, 100000) && ReceiveBytes(server.fd, 100000));
        ASSERT_TRUE(SendBytes(server.fd, 1234) && ReceiveBytes(client.fd, 1234));
        TConnRows rows;
        // The last acknowledgement may still be on its way: look again for a moment.
        const TConnInfo* c = nullptr;
        const TConnInfo* s = nullptr;
        for (int tries = 0; tries < 50; ++tries) {
            ASSERT_EQ(BuildConnRows(platform, rows, af, ConnTypeTcp), 0);
            c = findRow(rows, cport, port);
            s = findRow(rows, port, cport);
            ASSERT_TRUE(c && s);
            if (c->Traffic->bytesSent == 100000 && s->Traffic->bytesSent == 1234)
                break;
            QThread::msleep(10);
        }
        tracker.update(rows);
        EXPECT_TRUE(c->Traffic->has(TcpTraffic::HasBytes));
        EXPECT_EQ(c->Traffic->bytesSent, 100000u);
        EXPECT_EQ(c->Traffic->bytesReceived, 1234u);
        EXPECT_EQ(s->Traffic->bytesSent, 1234u);
        EXPECT_EQ(s->Traffic->bytesReceived, 100000u);
        EXPECT_GT(c->Traffic->segsOut, 0u);
        EXPECT_TRUE(c->Traffic->has(TcpTraffic::HasRtt));
        const TConnInfo* l = findRow(rows, port, 0);
        ASSERT_NE(l, nullptr);

        // Another 50,000 bytes over one second of the clock: 50,000 bytes per second.
        ASSERT_TRUE(SendBytes(client.fd, 50000) && ReceiveBytes(server.fd, 50000));
        for (int tries = 0; tries < 50; ++tries) {
            ASSERT_EQ(BuildConnRows(platform, rows, af, ConnTypeTcp), 0);
            c = findRow(rows, cport, port);
            ASSERT_NE(c, nullptr);
            if (c->Traffic->bytesSent == 150000)
                break;
            QThread::msleep(10);
        }
        clock.advance(1000);
        tracker.update(rows);
        c = findRow(rows, cport, port);
        s = findRow(rows, port, cport);
        EXPECT_DOUBLE_EQ(c->Traffic->sendRate, 50000.0);
        EXPECT_DOUBLE_EQ(s->Traffic->receiveRate, 50000.0);
        EXPECT_DOUBLE_EQ(c->Traffic->receiveRate, 0.0);
    }
    // UDP rows carry no figures.
    Fd udp(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    ASSERT_TRUE(BindLoopback(udp.fd, AF_INET));
    TConnRows rows;
    ASSERT_EQ(BuildConnRows(platform, rows, AfIPv4, ConnTypeUdp), 0);
    for (const TConnInfo& c : rows)
        EXPECT_EQ(c.Traffic->fields, 0u);
}

} // namespace
