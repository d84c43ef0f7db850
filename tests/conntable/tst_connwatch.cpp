// The change stream of --watch: looks and destroy notifications by socket identity, so every endpoint opens and
// closes once with its final counts, a short connection is told once, and what the kernel keeps of a closed
// connection is never an endpoint.
#include "MonitorTexts.h"
#include "ConnWatch.h"
#include "fakes/FakeSockDestroyListener.h"

#include <gtest/gtest.h>

namespace {

constexpr int Listen = 2, Established = 5, FinWait2 = 7, CloseWait = 8, TimeWait = 11;

TConnInfo row(const char* local, int lport, const char* remote, int rport, int state, uint64_t id, uint32_t pid = 0,
              uint64_t sent = 0, uint64_t received = 0)
{
    const DestroyedSocket d = FakeSockDestroyListener::socket(local, uint16_t(lport), remote, uint16_t(rport));
    TConnInfo c;
    c.Protocol = SharedFromQt(QLatin1String(d.ipv6 ? "TCP6" : "TCP"));
    c.LocSockAddr = d.ipv6 ? TSockAddr::fromIPv6(d.localAddr.data(), 0) : TSockAddr::fromIPv4(d.localAddr.data());
    c.RemSockAddr = d.ipv6 ? TSockAddr::fromIPv6(d.remoteAddr.data(), 0) : TSockAddr::fromIPv4(d.remoteAddr.data());
    c.LocalAddr = AddrToText(c.LocSockAddr);
    c.RemoteAddr = AddrToText(c.RemSockAddr);
    c.LocalPort = lport;
    c.RemotePort = rport;
    c.State = state;
    c.SocketId = id;
    c.ProcessID = pid;
    c.ProcName = SharedFromQt(pid ? QStringLiteral("/usr/bin/p%1").arg(pid) : QString());
    TcpTraffic& t = c.Traffic.edit();
    t.fields = TcpTraffic::HasBytes | TcpTraffic::HasRtt;
    t.bytesSent = sent;
    t.bytesReceived = received;
    return c;
}

// What the kernel keeps of a closed connection: no socket of a process, so no figures.
TConnInfo remnant(const char* local, int lport, const char* remote, int rport, int state, uint64_t id)
{
    TConnInfo c = row(local, lport, remote, rport, state, id);
    c.Traffic.edit() = TcpTraffic{};
    return c;
}

// A socket's last record as the kernel sends it (state close): received counts the peer's FIN where it came.
DestroyedSocket note(const char* local, int lport, const char* remote, int rport, uint64_t cookie, uint64_t sent,
                     uint64_t received, uint64_t acked)
{
    DestroyedSocket d = FakeSockDestroyListener::socket(local, uint16_t(lport), remote, uint16_t(rport));
    d.cookie = cookie;
    d.traffic.fields = TcpTraffic::HasBytes | TcpTraffic::HasRtt;
    d.traffic.bytesSent = sent;
    d.traffic.bytesReceived = received;
    d.bytesAcked = acked;
    return d;
}

// An abort (SO_LINGER 0) clears the peer and the counters before the last record goes out.
DestroyedSocket aborted(const char* local, int lport, uint64_t cookie)
{
    DestroyedSocket d = note(local, lport, "0.0.0.0", 0, cookie, 0, 0, 0);
    d.localAddr = {};
    return d;
}

// "kind local owner sent/received", one per event.
QStringList texts(const std::vector<WatchEvent>& events)
{
    QStringList out;
    for (const WatchEvent& e : events) {
        const char* kind = e.kind == WatchEvent::Kind::Opened   ? "opened"
                           : e.kind == WatchEvent::Kind::Closed ? "closed"
                                                                : "short";
        const TcpTraffic& t = *e.row.Traffic;
        out << QStringLiteral("%1 %2:%3 %4 %5/%6")
                   .arg(QLatin1String(kind), QText(e.row.LocalAddr))
                   .arg(e.row.LocalPort)
                   .arg(e.ownerKnown ? QString::number(e.row.ProcessID) : QStringLiteral("?"))
                   .arg(t.bytesSent)
                   .arg(t.bytesReceived);
    }
    return out;
}

struct Looks
{
    ConnWatch watch{AfAny, ConnTypeAll};
    QStringList operator()(TConnRows rows, std::vector<DestroyedSocket> notes = {},
                           std::vector<DestroyedSocket> late = {})
    {
        watch.beginLook(std::move(rows), std::move(notes));
        return texts(watch.endLook(std::move(late)));
    }
};

const TConnInfo listener = row("0.0.0.0", 80, "0.0.0.0", 0, Listen, 1, 7);
// A client (our port 40000) sent 1000 bytes, the server answered 500.
const TConnInfo client = row("127.0.0.1", 40000, "127.0.0.1", 80, Established, 10, 5, 1000, 500);
const TConnInfo server = row("127.0.0.1", 80, "127.0.0.1", 40000, Established, 11, 7, 500, 1000);

} // namespace

TEST(ConnWatch, ResetKeepsTheLastCountsAndEachSocketClosesOnce)
{
    Looks look;
    EXPECT_EQ(look({listener}), QStringList()) << "the first look is the starting point";
    EXPECT_EQ(look({listener, client, server}),
              QStringList({"opened 127.0.0.1:40000 5 1000/500", "opened 127.0.0.1:80 7 500/1000"}));
    // The client aborts: its record comes with its counters cleared. The server was reset and left the table, but its
    // program still holds it: no record yet.
    EXPECT_EQ(look({listener}, {aborted("127.0.0.1", 40000, 10)}),
              QStringList({"closed 127.0.0.1:40000 5 1000/500", "closed 127.0.0.1:80 7 500/1000"}));
    // The program closes it a look later: nothing new (no FIN ever came, and it was told already).
    EXPECT_EQ(look({listener}, {note("127.0.0.1", 80, "127.0.0.1", 40000, 11, 500, 1000, 500)}), QStringList());
}

TEST(ConnWatch, ShortConnectionOnceAndItsRemnantNever)
{
    Looks look;
    look({listener});
    const TConnInfo timeWait = remnant("127.0.0.1", 40001, "127.0.0.1", 80, TimeWait, 99);
    // Both ends came and went before this look; the client's remnant waits in time-wait (a new cookie: the dump met
    // it first). The server closed after the client (its FIN acknowledged): both records count the peer's FIN.
    EXPECT_EQ(look({listener, timeWait}, {note("127.0.0.1", 40001, "127.0.0.1", 80, 20, 1000, 501, 1002),
                                          note("127.0.0.1", 80, "127.0.0.1", 40001, 21, 500, 1001, 501)}),
              QStringList({"short 127.0.0.1:40001 ? 1000/500", "short 127.0.0.1:80 7 500/1000"}));
    EXPECT_EQ(look({listener, timeWait}), QStringList());
    EXPECT_EQ(look({listener}), QStringList());
    // A record without a peer (aborted before a look saw it, or never connected) tells nothing.
    EXPECT_EQ(look({listener}, {aborted("127.0.0.1", 40002, 22)}), QStringList());
}

TEST(ConnWatch, FinWait2RemnantContinuesItsSocket)
{
    Looks look;
    look({listener});
    look({listener, client});
    // The client closed first and left at fin-wait-2; the same cookie stays as a remnant without figures.
    EXPECT_EQ(look({listener, remnant("127.0.0.1", 40000, "127.0.0.1", 80, FinWait2, 10)},
                   {note("127.0.0.1", 40000, "127.0.0.1", 80, 10, 1000, 500, 1002)}),
              QStringList({"closed 127.0.0.1:40000 5 1000/500"}));
    EXPECT_EQ(look({listener, remnant("127.0.0.1", 40000, "127.0.0.1", 80, TimeWait, 10)}), QStringList());
}

TEST(ConnWatch, NotificationThatCameBeforeTheSocketLeftTheTable)
{
    Looks look;
    look({listener});
    look({listener, client});
    TConnInfo stillThere = client;
    stillThere.Traffic.edit().bytesSent = 100;
    // The record came while this look was taken, which still saw the socket: it is kept for the next look.
    EXPECT_EQ(look({listener, stillThere}, {}, {note("127.0.0.1", 40000, "127.0.0.1", 80, 10, 1000, 500, 1002)}),
              QStringList());
    EXPECT_EQ(look({listener, remnant("127.0.0.1", 40000, "127.0.0.1", 80, FinWait2, 10)}),
              QStringList({"closed 127.0.0.1:40000 5 1000/500"}));
}

TEST(ConnWatch, LateNotificationOfASocketThatLeftIsUsedAtOnce)
{
    Looks look;
    look({listener});
    look({listener, server});
    ConnWatch& w = look.watch;
    EXPECT_EQ(w.beginLook({listener}, {}), 1);
    const std::vector<DestroyedSocket> late{note("127.0.0.1", 80, "127.0.0.1", 40000, 11, 500, 1001, 501),
                                            note("127.0.0.1", 40009, "127.0.0.1", 80, 30, 1, 1, 2)};
    EXPECT_EQ(w.lateFor(late), 1);
    EXPECT_EQ(texts(w.endLook(late)), QStringList({"closed 127.0.0.1:80 7 500/1000"}));
    // The other one ended after the snapshot: it is told with the next look.
    EXPECT_EQ(look({listener}), QStringList({"short 127.0.0.1:40009 ? 1/1"}));
}

TEST(ConnWatch, OwnerKeptFromWhenItWasSeen)
{
    Looks look;
    look({listener});
    // Not accepted yet: no process holds it, the listener's does.
    TConnInfo queued = server;
    queued.ProcessID = 0;
    queued.ProcName.clear();
    TConnInfo unowned = row("127.0.0.1", 40005, "127.0.0.1", 9, Established, 12);
    EXPECT_EQ(look({listener, queued, unowned}),
              QStringList({"opened 127.0.0.1:80 7 500/1000", "opened 127.0.0.1:40005 ? 0/0"}));
    // Accepted by a worker; then a look misses its owner (the process list changed meanwhile).
    TConnInfo accepted = server;
    accepted.ProcessID = 8;
    look({listener, accepted, unowned});
    EXPECT_EQ(look({listener, queued, unowned}), QStringList());
    EXPECT_EQ(look({listener}), QStringList({"closed 127.0.0.1:80 8 500/1000", "closed 127.0.0.1:40005 ? 0/0"}));
}

TEST(ConnWatch, FamilyAndTypeLeaveOtherNotificationsOut)
{
    ConnWatch v6(AfIPv6, ConnTypeAll);
    v6.beginLook({}, {});
    v6.endLook({});
    v6.beginLook({}, {note("127.0.0.1", 40001, "127.0.0.1", 80, 20, 1, 1, 2)});
    EXPECT_TRUE(v6.endLook({}).empty());
    v6.beginLook({}, {note("::1", 40001, "::1", 80, 21, 1, 1, 2)});
    EXPECT_EQ(texts(v6.endLook({})), QStringList({"short ::1:40001 ? 1/1"}));
}

// Whether a socket's last record counts the peer's FIN, from what was seen of it.
TEST(ConnWatch, FinCountedOnlyOnEvidence)
{
    struct Case
    {
        const char* what;
        bool finSeen;
        int remnant;
        bool passive;
        uint64_t acked; // with 1000 bytes sent
        bool counted;
    };
    const Case cases[] = {
        {"a look saw close_wait", true, 0, false, 1001, true},
        {"left at fin_wait2", false, FinWait2, false, 1002, false},
        {"went to time_wait", false, TimeWait, false, 1002, true},
        {"accepted, closed after its peer (last_ack)", false, 0, true, 1001, true},
        {"opened, closed after its peer (last_ack)", false, 0, false, 1002, true},
        {"accepted, reset while established", false, 0, true, 1000, false},
        {"opened, reset while established", false, 0, false, 1001, false},
        {"aborted: counters cleared", false, 0, false, 0, false},
    };
    for (const Case& c : cases) {
        DestroyedSocket d = note("127.0.0.1", 80, "127.0.0.1", 40000, 1, 1000, 501, c.acked);
        EXPECT_EQ(FinCountedAtEnd(d, c.finSeen, c.remnant, c.passive), c.counted) << c.what;
    }
    // Asked for as the record came, what was kept of it was still in fin_wait2: its peer closed later, by this look.
    Looks shortLived;
    shortLived({listener});
    DestroyedSocket leftFirst = note("127.0.0.1", 40001, "127.0.0.1", 80, 20, 1000, 500, 1002);
    leftFirst.remnantAtEnd = FinWait2;
    EXPECT_EQ(shortLived({listener, remnant("127.0.0.1", 40001, "127.0.0.1", 80, TimeWait, 99)}, {leftFirst}),
              QStringList({"short 127.0.0.1:40001 ? 1000/500"}));
    // A look in close_wait already took the FIN off: the last record then counts one more, and only that goes.
    Looks look;
    look({listener});
    TConnInfo waiting = server;
    waiting.State = CloseWait;
    look({listener, waiting});
    EXPECT_EQ(look({listener}, {note("127.0.0.1", 80, "127.0.0.1", 40000, 11, 500, 1001, 500)}),
              QStringList({"closed 127.0.0.1:80 7 500/1000"}));
}
