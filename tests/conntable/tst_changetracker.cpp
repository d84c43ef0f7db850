// Change tracking between snapshots: new rows, closed rows, short connections and where closed rows go.
#include "MonitorTexts.h"
#include "CommonFunctions.h"
#include "ConnChangeTracker.h"
#include "fakes/FakeSockDestroyListener.h"

#include <gtest/gtest.h>

namespace {

TConnInfo row(const char* proto, const char* local, int lport, const char* remote, int rport, int state,
              uint32_t pid = 0, const char* path = "", uint64_t socketId = 0)
{
    const DestroyedSocket d = FakeSockDestroyListener::socket(local, uint16_t(lport), remote, uint16_t(rport));
    TConnInfo c;
    c.Protocol = SharedFromQt(QString::fromLatin1(proto));
    c.LocSockAddr = d.ipv6 ? TSockAddr::fromIPv6(d.localAddr.data(), 0) : TSockAddr::fromIPv4(d.localAddr.data());
    c.RemSockAddr = d.ipv6 ? TSockAddr::fromIPv6(d.remoteAddr.data(), 0) : TSockAddr::fromIPv4(d.remoteAddr.data());
    c.LocalAddr = AddrToText(c.LocSockAddr);
    c.RemoteAddr = AddrToText(c.RemSockAddr);
    c.LocalPort = lport;
    c.RemotePort = rport;
    c.LocalPortDesc = SharedFromQt(QStringLiteral("<%1>").arg(lport));
    c.RemotePortDesc = SharedFromQt(QStringLiteral("<%1>").arg(rport));
    c.State = state;
    c.ProcessID = pid;
    c.ProcName = SharedFromQt(QString::fromLatin1(path));
    c.SocketId = socketId;
    return c;
}

const TConnInfo listener = row("TCP", "0.0.0.0", 80, "0.0.0.0", 0, 2, 10, "/usr/sbin/nginx");
const TConnInfo conn1 = row("TCP", "10.0.0.5", 50000, "203.0.113.7", 443, 5, 11, "/usr/bin/curl");
const TConnInfo conn2 = row("TCP", "10.0.0.5", 50001, "203.0.113.7", 443, 5, 11, "/usr/bin/curl");
const TConnInfo udp = row("UDP", "0.0.0.0", 5353, "0.0.0.0", 0, -1, 12, "/usr/sbin/avahi-daemon");

// One text per row: "<change> <local> <state> <process>".
QStringList live(const ConnChangeTracker& t, const TConnRows& rows)
{
    std::vector<QString> cells;
    std::vector<RowChange> changes;
    LiveTableTexts(t, rows, cells, changes);
    EXPECT_EQ(cells.size(), changes.size() * 6);
    QStringList out;
    for (size_t r = 0; r < changes.size(); ++r) {
        const char* mark = changes[r] == RowChange::New ? "new" : changes[r] == RowChange::Closed ? "closed" : "-";
        out << QStringLiteral("%1 %2 %3 %4")
                   .arg(QLatin1String(mark), cells[r * 6 + 1], cells[r * 6 + 3], cells[r * 6 + 4]);
    }
    return out;
}

} // namespace

TEST(ChangeTracker, NewRowsForOneRefreshClosedRowsOnceThenGone)
{
    ConnChangeTracker t;
    const TConnRows a{listener, conn1, udp}, b{listener, conn2, udp}, c{listener, conn2, udp};
    t.update(a, AfAny, ConnTypeAll);
    EXPECT_EQ(live(t, a), QStringList({"- 0.0.0.0:<80> listening 10:nginx", "- 10.0.0.5:<50000> established 11:curl",
                                       "- 0.0.0.0:<5353>  12:avahi-daemon"}));
    t.update(b, AfAny, ConnTypeAll);
    EXPECT_EQ(t.newCount(), 1);
    EXPECT_EQ(t.closedCount(), 1);
    // The gone connection stands where it stood, before its successor.
    EXPECT_EQ(live(t, b),
              QStringList({"- 0.0.0.0:<80> listening 10:nginx", "closed 10.0.0.5:<50000> closed 11:curl",
                           "new 10.0.0.5:<50001> established 11:curl", "- 0.0.0.0:<5353>  12:avahi-daemon"}));
    t.update(c, AfAny, ConnTypeAll);
    EXPECT_EQ(t.newCount(), 0);
    EXPECT_EQ(t.closedCount(), 0);
    EXPECT_EQ(live(t, c).filter(QStringLiteral("closed")), QStringList());
}

TEST(ChangeTracker, SelectorChangeAndResetMarkNothing)
{
    ConnChangeTracker t;
    t.update({listener, conn1}, AfAny, ConnTypeAll);
    t.update({conn2, udp}, AfIPv4, ConnTypeAll); // other family: a new baseline
    EXPECT_EQ(t.newCount(), 0);
    EXPECT_EQ(t.closedCount(), 0);
    t.update({conn2}, AfIPv4, ConnTypeTcp); // other type
    EXPECT_EQ(t.closedCount(), 0);
    t.reset();
    t.update({conn1}, AfIPv4, ConnTypeTcp);
    EXPECT_EQ(t.newCount(), 0);
    EXPECT_EQ(t.closedCount(), 0);
    t.update({conn1, udp}, AfIPv4, ConnTypeTcp);
    EXPECT_EQ(t.newCount(), 1);
}

TEST(ChangeTracker, NewSocketOnTheSameAddressesIsNewAndTheOldOneClosed)
{
    TConnInfo first = conn1, second = conn1;
    first.SocketId = 7;
    second.SocketId = 8;
    TConnInfo timeWait = first; // the same socket changing state is the same endpoint
    timeWait.State = 11;
    ConnChangeTracker t;
    t.update({first}, AfAny, ConnTypeAll);
    t.update({timeWait}, AfAny, ConnTypeAll);
    EXPECT_EQ(t.newCount(), 0);
    EXPECT_EQ(t.closedCount(), 0);
    t.update({second}, AfAny, ConnTypeAll);
    EXPECT_EQ(t.newCount(), 1);
    EXPECT_EQ(t.closedCount(), 1);
    EXPECT_EQ(t.closedRows()[0].State, 11); // its state of then; the table shows "closed"
}

TEST(ChangeTracker, ShortConnectionsBecomeClosedRows)
{
    ConnChangeTracker t;
    const TConnRows a{listener, conn1}, b{listener, conn2};
    const std::vector<DestroyedSocket> before{FakeSockDestroyListener::socket("10.0.0.5", 40000, "10.0.0.9", 80)};
    t.update(a, AfIPv4, ConnTypeAll, before); // nothing to compare with: dropped
    EXPECT_EQ(t.closedCount(), 0);

    const std::vector<DestroyedSocket> destroyed{
        FakeSockDestroyListener::socket("10.0.0.5", 80, "198.51.100.4", 61000), // accepted by the listener
        FakeSockDestroyListener::socket("10.0.0.5", 40001, "192.0.2.1", 25),    // an outgoing one: owner unknown
        FakeSockDestroyListener::socket("10.0.0.5", 50000, "203.0.113.7", 443), // conn1: gone by comparison
        FakeSockDestroyListener::socket("10.0.0.5", 50001, "203.0.113.7", 443), // conn2 lives on (time_wait)
        FakeSockDestroyListener::socket("0.0.0.0", 0, "0.0.0.0", 0),            // never bound
        FakeSockDestroyListener::socket("::1", 4000, "::1", 4001),              // other family than asked
    };
    t.update(b, AfIPv4, ConnTypeAll, destroyed);
    EXPECT_EQ(t.closedCount(), 3);
    EXPECT_EQ(live(t, b), QStringList({"- 0.0.0.0:<80> listening 10:nginx", "closed 10.0.0.5:http closed 10:nginx",
                                       "closed 10.0.0.5:<40001> closed ", "closed 10.0.0.5:<50000> closed 11:curl",
                                       "new 10.0.0.5:<50001> established 11:curl"}));

    // A late notification of a connection the last comparison reported gone is not shown again.
    t.update(a, AfIPv4, ConnTypeAll);
    EXPECT_EQ(t.closedCount(), 1); // conn2
    t.update(a, AfIPv4, ConnTypeAll, {FakeSockDestroyListener::socket("10.0.0.5", 50001, "203.0.113.7", 443)});
    EXPECT_EQ(t.closedCount(), 0);
    // UDP only: no TCP short connections.
    t.update(a, AfIPv4, ConnTypeUdp);
    t.update(a, AfIPv4, ConnTypeUdp, destroyed);
    EXPECT_EQ(t.closedCount(), 0);
}

TEST(ChangeTracker, ClosedIPv6AndUdpRowsStayInTheirTables)
{
    const TConnInfo v6 = row("TCP6", "::1", 8080, "::1", 51000, 5, 13, "/usr/bin/python3");
    const TConnInfo udp6 = row("UDP6", "::", 546, "::", 0, -1);
    ConnChangeTracker t;
    t.update({conn1, v6, udp, udp6}, AfAny, ConnTypeAll);
    t.update({conn1, udp}, AfAny, ConnTypeAll);
    EXPECT_EQ(live(t, {conn1, udp}),
              QStringList({"- 10.0.0.5:<50000> established 11:curl", "closed ::1:<8080> closed 13:python3",
                           "- 0.0.0.0:<5353>  12:avahi-daemon", "closed :::<546> closed 0:"}));
}
