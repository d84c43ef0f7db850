// The snapshot builder over a fake platform, and the Linux table parser over captured /proc text.
#include "CommonFunctions.h"
#include "ConnSnapshot.h"
#include "FirstSeenTracker.h"
#include "MonitorTexts.h"
#include "fakes/FakeConnPlatform.h"
#include "linux/LinuxConnPlatform.h"
#include "linux/ProcOwners.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <map>
#include <gtest/gtest.h>

#include <sys/socket.h>

namespace {

QStringList protocols(const TConnRows& rows)
{
    QStringList p;
    for (const TConnInfo& r : rows)
        p << QText(r.Protocol);
    return p;
}

class SnapshotTest : public ::testing::Test
{
protected:
    SnapshotTest()
    {
        fake.tables[EndpointTable::Tcp4] = {FakeConnPlatform::endpoint("127.0.0.1", 80, "0.0.0.0", 0, 2, 10),
                                            FakeConnPlatform::endpoint("10.0.0.5", 50000, "203.0.113.7", 443, 5, 11)};
        fake.tables[EndpointTable::Tcp6] = {FakeConnPlatform::endpoint("::1", 3306, "::", 1234, 2, 10)};
        fake.tables[EndpointTable::Udp4] = {FakeConnPlatform::endpoint("0.0.0.0", 5353, "0.0.0.0", 0, 0, 0)};
        fake.tables[EndpointTable::Udp6] = {FakeConnPlatform::endpoint("fe80::1", 546, "::", 0, 0, 12)};
        fake.paths = {{10, QStringLiteral("/usr/sbin/mysqld")}, {11, QStringLiteral("/usr/bin/curl")}};
        fake.pathErrors = {{12, EACCES}};
    }
    FakeConnPlatform fake;
};

TEST_F(SnapshotTest, GroupsComeInOrderAndSelectorsPickThem)
{
    struct Case
    {
        int family, type;
        QStringList expected;
    } cases[] = {
        {AfAny, ConnTypeAll, {"TCP", "TCP", "TCP6", "UDP", "UDP6"}},
        {AfIPv4, ConnTypeAll, {"TCP", "TCP", "UDP"}},
        {AfIPv6, ConnTypeUdp, {"UDP6"}},
        {AfIPv6, ConnTypeTcp, {"TCP6"}},
        {AfAny, ConnTypeUdp, {"UDP", "UDP6"}},
    };
    for (const Case& c : cases) {
        TConnRows rows;
        EXPECT_EQ(BuildConnRows(fake, rows, c.family, c.type), 0);
        EXPECT_EQ(protocols(rows), c.expected) << "family " << c.family << " type " << c.type;
    }
    TConnRows rows;
    EXPECT_EQ(BuildConnRows(fake, rows, 0, 3), 50) << "unknown type";
    EXPECT_EQ(BuildConnRows(fake, rows, 7, 1), 50) << "unknown family";
    EXPECT_EQ(BuildConnRows(fake, rows, 23, 1), 50) << "another system's code for IPv6";
}

TEST_F(SnapshotTest, FieldsOfTcpUdpAndOwnerlessRows)
{
    TConnRows rows;
    ASSERT_EQ(BuildConnRows(fake, rows, 0, 0), 0);
    ASSERT_EQ(rows.size(), 5u);
    const TConnInfo& listen = rows[0];
    EXPECT_EQ(listen.State, 2);
    EXPECT_EQ(listen.RemoteAddr, "0.0.0.0");
    EXPECT_EQ(listen.RemotePort, 0);
    EXPECT_EQ(listen.RemotePortDesc, "<0>");
    EXPECT_EQ(listen.LocSockAddr.family, 2);
    EXPECT_EQ(listen.ProcName, "/usr/sbin/mysqld");

    const TConnInfo& est = rows[1];
    EXPECT_EQ(est.LocalAddr, "10.0.0.5");
    EXPECT_EQ(est.RemotePort, 443);
    EXPECT_EQ(est.ProcessID, 11u);

    const TConnInfo& tcp6 = rows[2];
    EXPECT_EQ(tcp6.LocalAddr, "::1");
    EXPECT_EQ(tcp6.RemoteAddr, "::");
    EXPECT_EQ(tcp6.RemotePort, 0) << "an unspecified IPv6 remote address has no port either";
    EXPECT_EQ(tcp6.LocSockAddr.family, AF_INET6);

    const TConnInfo& udp = rows[3];
    EXPECT_EQ(udp.State, -1);
    EXPECT_EQ(udp.RemoteAddr, "");
    EXPECT_EQ(udp.RemotePortDesc, "");
    EXPECT_EQ(udp.RemSockAddr.family, 0);
    EXPECT_EQ(udp.ProcessID, 0u);
    EXPECT_EQ(udp.ProcName, "") << "no owner, no name";
    EXPECT_LE(udp.CreateDT, 0);

    const TConnInfo& refused = rows[4];
    EXPECT_EQ(refused.ProcName, "Err: Permission denied") << "a refused owner query does not fail the build";
}

TEST_F(SnapshotTest, FailureKeepsRowsAppendedBeforeIt)
{
    fake.failures[EndpointTable::Tcp6] = 122;
    TConnRows rows;
    EXPECT_EQ(BuildConnRows(fake, rows, 0, 0), 122);
    EXPECT_EQ(protocols(rows), QStringList({"TCP", "TCP"})) << "no UDP rows after a TCP failure";

    fake.failures = {{EndpointTable::Udp4, EIO}};
    EXPECT_EQ(BuildConnRows(fake, rows, 0, 0), EIO);
    EXPECT_EQ(rows.size(), 3u);

    fake.available = false;
    EXPECT_EQ(BuildConnRows(fake, rows, 0, 0), 50);
    EXPECT_TRUE(rows.empty());
}

// Owner paths asked for outside a snapshot would miss what the platform keeps for it (the helper's answer).
class ScopeCheckingPlatform : public FakeConnPlatform
{
public:
    int outsideLookups = 0;
    int ownerPath(uint32_t pid, std::string& path) override
    {
        if (depth == 0)
            ++outsideLookups;
        return FakeConnPlatform::ownerPath(pid, path);
    }
};

TEST(ConnRowReader, OneReusedRowTakesEveryRowOfBuildConnRows)
{
    ScopeCheckingPlatform fake;
    RawEndpoint withTraffic = FakeConnPlatform::endpoint("10.0.0.5", 50000, "203.0.113.7", 443, 5, 11);
    withTraffic.socketId = 77;
    withTraffic.created = 45000.5;
    withTraffic.traffic.edit().fields = TcpTraffic::HasBytes;
    withTraffic.traffic.edit().bytesSent = 1234;
    fake.tables[EndpointTable::Tcp4] = {withTraffic, FakeConnPlatform::endpoint("127.0.0.1", 80, "0.0.0.0", 0, 2, 10)};
    fake.tables[EndpointTable::Tcp6] = {};
    fake.tables[EndpointTable::Udp4] = {FakeConnPlatform::endpoint("0.0.0.0", 5353, "0.0.0.0", 0, 0, 0)};
    fake.tables[EndpointTable::Udp6] = {FakeConnPlatform::endpoint("fe80::1", 546, "::", 0, 0, 12)};
    fake.paths = {{10, QStringLiteral("/usr/sbin/mysqld")}, {11, QStringLiteral("/usr/bin/curl")}};
    fake.pathErrors = {{12, EACCES}};
    fake.setTrafficWanted(true);

    // What a row shows and carries: a field a reused row kept from the row before would show here.
    auto describe = [](const TConnInfo& c) {
        const std::vector<QString> texts = MonitorRowTexts({c});
        return QStringList(texts.begin(), texts.end()) + QStringList{QString::number(c.LocalPort), QString::number(c.RemotePort),
                                                  QString::number(c.SocketId), QString::number(c.CreateDT),
                                                  QString::number(c.LocSockAddr.family),
                                                  QString::number(c.RemSockAddr.family), QText(c.ProcName),
                                                  QString::number(c.Traffic->bytesSent), QText(c.RemoteAddr),
                                                  QText(c.RemotePortDesc)};
    };
    struct Case
    {
        int family, type;
        std::map<EndpointTable, int> failures;
    } cases[] = {{0, 0, {}}, {2, 0, {}}, {0, 2, {}}, {0, 0, {{EndpointTable::Udp4, EIO}}}, {0, 3, {}}};
    for (const Case& c : cases) {
        fake.failures = c.failures;
        TConnRows built;
        const int builtRc = BuildConnRows(fake, built, c.family, c.type);
        ConnRowReader reader(fake);
        EXPECT_EQ(reader.read(c.family, c.type), builtRc);
        EXPECT_EQ(reader.remaining(), built.size());
        if (c.family == 0 && c.type == 0 && c.failures.empty()) {
            ASSERT_EQ(built.size(), 4u);
            EXPECT_EQ(built[0].Traffic->bytesSent, 1234u);
            EXPECT_FALSE(built[1].Traffic) << "the figures of one socket are not handed on to the next";
        }
        TConnInfo row;
        size_t n = 0;
        for (; reader.next(row); ++n) {
            ASSERT_LT(n, built.size());
            EXPECT_EQ(describe(row), describe(built[n])) << "family " << c.family << " type " << c.type << " row " << n;
            EXPECT_EQ(reader.remaining(), built.size() - n - 1);
        }
        EXPECT_EQ(n, built.size());
        EXPECT_FALSE(reader.next(row)) << "the end stays the end";
    }
    EXPECT_EQ(fake.outsideLookups, 0);
    EXPECT_EQ(fake.depth, 0) << "every snapshot the readers opened is closed";
}

TEST(AddrToText, IPv6AndIPv4Forms)
{
    const std::pair<const char*, const char*> cases[] = {
        {"::1", "::1"},
        {"::", "::"},
        {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},
        {"1:0:1:0:1:0:0:1", "1:0:1:0:1::1"},
        {"fe80:0:0:0:0:0:0:0", "fe80::"},
        {"1:2:3:4:5:6:7:0", "1:2:3:4:5:6:7::"},
        {"::ffff:10.0.0.1", "::ffff:a00:1"},
        {"2001:DB8:ABCD:12::1", "2001:db8:abcd:12::1"},
    };
    for (const auto& [in, out] : cases) {
        const RawEndpoint r = FakeConnPlatform::endpoint(in, 0, "::", 0, 0, 0);
        EXPECT_EQ(AddrToText(TSockAddr::fromIPv6(r.localAddr.data(), 0)), out) << in;
    }
    const uint8_t v4[4] = {192, 168, 1, 5};
    EXPECT_EQ(AddrToText(TSockAddr::fromIPv4(v4)), "192.168.1.5");
}

TEST(MonitorRows, TextsOfEachKindOfRow)
{
    TConnInfo tcp;
    tcp.Protocol = "TCP";
    tcp.State = 5;
    tcp.LocalAddr = "192.168.1.20";
    tcp.LocalPortDesc = "<49822>";
    tcp.RemoteAddr = "203.0.113.7";
    tcp.RemotePortDesc = "HTTPS";
    tcp.ProcessID = 4711;
    tcp.ProcName = "/usr/lib/firefox/firefox";
    tcp.CreateDT = DateTimeToDays(QDateTime(QDate(2025, 12, 8), QTime(21, 14, 3)));
    TConnInfo listen = tcp;
    listen.State = 2;
    listen.CreateDT = DateTimeToDays(QDateTime(QDate(2025, 12, 8), QTime(0, 0)));
    TConnInfo udp = tcp;
    udp.Protocol = "UDP6";
    udp.State = -1;
    udp.ProcessID = 0;
    udp.ProcName.clear();
    udp.CreateDT = 0;
    TConnInfo err = tcp;
    err.ProcName = "Err: Permission denied";
    err.CreateDT = -1;

    InitFormatSettings();
    const std::vector<QString> cells = MonitorRowTexts({tcp, listen, udp, err});
    ASSERT_EQ(cells.size(), 24u);
    const QStringList first(cells.begin(), cells.begin() + 6);
    EXPECT_EQ(first, QStringList({"TCP", "192.168.1.20:<49822>", "203.0.113.7:https", "established", "4711:firefox",
                                  DateTimeToText(QDateTime(QDate(2025, 12, 8), QTime(21, 14, 3)))}));
    EXPECT_TRUE(cells[5].startsWith("08.12.2025 ")) << cells[5].toStdString();
    EXPECT_EQ(cells[8], "") << "listening rows have no remote text";
    EXPECT_EQ(cells[9], "listening");
    EXPECT_EQ(cells[11], "08.12.2025") << "midnight shows the date alone";
    EXPECT_EQ(cells[14], "");
    EXPECT_EQ(cells[15], "");
    EXPECT_EQ(cells[16], "0:");
    EXPECT_EQ(cells[17], "") << "no creation time, empty cell after a row that had one";
    EXPECT_EQ(cells[22], "4711: Permission denied");
}

TEST(LinuxTables, ParsesProcTextsAndSortsLikeThePlatform)
{
    // Captured /proc/net/tcp lines (local 127.0.0.1 and 10.0.0.5), reordered; a bound-only socket (state 0E).
    const char* tcp =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0500000A:C350 077100CB:01BB 01 00000000:00000000 00:00000000 00000000  1000        0 222 1 0\n"
        "   1: 0100007F:0050 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 111 1 0\n"
        "   2: 0100007F:0016 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 333 1 0\n"
        "   3: 0500000A:C34F 077100CB:01BB 06 00000000:00000000 00:00000000 00000000     0        0 0 1 0\n"
        "   4: 0100007F:0099 00000000:0000 0E 00000000:00000000 00:00000000 00000000     0        0 444 1 0\n"
        // The table is read while it changes: a socket may come twice.
        "   5: 0100007F:0050 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 111 1 0\n";
    const char* tcp6 =
        "  sl  local_address                         remote_address                        st tx_queue rx_queue tr "
        "tm->when retrnsmt   uid  timeout inode\n"
        "   0: 00000000000000000000000001000000:0CEA 00000000000000000000000000000000:0000 0A 00000000:00000000 "
        "00:00000000 00000000     0        0 555 1 0\n";
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    QDir(root.path()).mkpath("net");
    QDir(root.path()).mkpath("4242/fd");
    QDir(root.path()).mkpath("4243"); // ended while the scan ran: no fd folder, no error
    auto write = [&](const QString& name, const QByteArray& text) {
        QFile f(root.path() + "/net/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    write("tcp", tcp);
    write("tcp6", tcp6);
    write("udp", "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n");
    // A process holding socket 111, as /proc shows it.
    ASSERT_TRUE(QFile::link("socket:[111]", root.path() + "/4242/fd/3"));
    ASSERT_TRUE(QFile::link("/usr/bin/true", root.path() + "/4242/exe"));

    LinuxConnPlatform platform(root.path().toStdString(), /*useNetlink=*/false);
    TConnRows rows;
    ASSERT_EQ(BuildConnRows(platform, rows, 0, 1), 0);
    ASSERT_EQ(rows.size(), 5u);
    QStringList order;
    for (const TConnInfo& r : rows)
        order << QStringLiteral("%1:%2>%3:%4 %5")
                     .arg(QText(r.LocalAddr))
                     .arg(r.LocalPort)
                     .arg(QText(r.RemoteAddr))
                     .arg(r.RemotePort)
                     .arg(r.State);
    EXPECT_EQ(order, QStringList({"10.0.0.5:49999>203.0.113.7:443 11", "10.0.0.5:50000>203.0.113.7:443 5",
                                  "127.0.0.1:22>0.0.0.0:0 2", "127.0.0.1:80>0.0.0.0:0 2", "::1:3306>:::0 2"}));
    EXPECT_EQ(rows[3].ProcessID, 4242u);
    EXPECT_EQ(rows[3].ProcName, "/usr/bin/true");
    EXPECT_EQ(rows[0].ProcessID, 0u) << "time-wait sockets have no inode and no owner";

    EXPECT_EQ(BuildConnRows(platform, rows, 0, 2), ErrNotSupported) << "no udp6 table anywhere";

    // A process whose descriptors cannot be read for another reason than rights or its end (here the
    // fd entry is no folder; in life, no descriptors left) fails the snapshot instead of losing owners.
    QDir(root.path()).mkpath("4244");
    write("../4244/fd", "");
    EXPECT_EQ(BuildConnRows(platform, rows, 0, 1), ENOTDIR);

    std::vector<RawEndpoint> raw;
    std::vector<uint64_t> inodes;
    EXPECT_FALSE(
        ParseProcNetTable("header\n   0: 0100007F:zz 00000000:0000 0A 0 0 0 0 0 1\n", false, true, raw, inodes));
    EXPECT_FALSE(ParseProcNetTable("header\n   0: 0100007F\n", false, true, raw, inodes));
}

TEST(LinuxTables, KeptOwnersAreLookedUpAgainOnlyForSocketsNotSeenBefore)
{
    const QByteArray header =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
    const QByteArray first = "   0: 0100007F:0050 00000000:0000 0A 00000000:00000000 00:00000000 00000000 0 0 111 1 0\n";
    const QByteArray second = "   1: 0100007F:0051 00000000:0000 0A 00000000:00000000 00:00000000 00000000 0 0 222 1 0\n";
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    QDir(root.path()).mkpath("net");
    QDir(root.path()).mkpath("100/fd");
    QDir(root.path()).mkpath("200/fd");
    auto writeTcp = [&](const QByteArray& text) {
        QFile f(root.path() + "/net/tcp");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(header + text);
    };
    writeTcp(first);
    ASSERT_TRUE(QFile::link("socket:[111]", root.path() + "/100/fd/3"));
    auto owners = [&](LinuxConnPlatform& platform) {
        TConnRows rows;
        EXPECT_EQ(BuildConnRows(platform, rows, AfIPv4, 1), 0);
        QList<uint32_t> pids;
        for (const TConnInfo& r : rows)
            pids << r.ProcessID;
        return pids;
    };

    LinuxConnPlatform kept(root.path().toStdString(), /*useNetlink=*/false);
    kept.setOwnersKept(true);
    LinuxConnPlatform plain(root.path().toStdString(), /*useNetlink=*/false);
    EXPECT_EQ(owners(kept), QList<uint32_t>({100}));
    // The socket moves to another process: a platform that keeps owners does not look again for it.
    QFile::remove(root.path() + "/100/fd/3");
    ASSERT_TRUE(QFile::link("socket:[111]", root.path() + "/200/fd/3"));
    EXPECT_EQ(owners(kept), QList<uint32_t>({100}));
    EXPECT_EQ(owners(plain), QList<uint32_t>({200})) << "by default every snapshot looks every owner up";
    // A socket not seen before makes it look them all up again.
    ASSERT_TRUE(QFile::link("socket:[222]", root.path() + "/200/fd/4"));
    writeTcp(first + second);
    EXPECT_EQ(owners(kept), QList<uint32_t>({200, 200}));
    // Turned off, it looks every time again.
    kept.setOwnersKept(false);
    QFile::remove(root.path() + "/200/fd/3");
    ASSERT_TRUE(QFile::link("socket:[111]", root.path() + "/100/fd/3"));
    EXPECT_EQ(owners(kept), QList<uint32_t>({100, 200}));
}

TEST(SocketOwners, TheLowestPidOwnsASharedSocket)
{
    // Processes are scanned in any order and on two threads, whose findings are put together.
    SocketOwners owners, worker;
    for (const auto& [inode, pid] : {std::pair<uint64_t, uint32_t>{5, 300}, {7, 20}, {5, 100}, {9, 1}, {5, 200}})
        owners.add(inode, pid);
    worker.add(7, 10);
    worker.add(UINT64_MAX, 4);
    owners.addAll(worker);
    owners.seal();
    const std::pair<uint64_t, uint32_t> cases[] = {{5, 100}, {7, 10}, {9, 1}, {UINT64_MAX, 4},
                                                   {6, 0},   {0, 0},  {10, 0}};
    for (const auto& [inode, pid] : cases)
        EXPECT_EQ(owners.find(inode), pid) << "socket " << inode;
    EXPECT_EQ(owners.entries().size(), 4u) << "one entry per socket";
}

TEST(FirstSeen, EndpointsOfTheFirstLookHaveNoTimeNewOnesGetNow)
{
    FirstSeenTracker tracker;
    std::vector<RawEndpoint> rows = {FakeConnPlatform::endpoint("127.0.0.1", 80, "0.0.0.0", 0, 2, 1)};
    rows[0].socketId = 7;
    tracker.stamp(EndpointTable::Tcp4, rows, 100.5);
    EXPECT_EQ(rows[0].created, 0) << "there before the first look";

    RawEndpoint fresh = FakeConnPlatform::endpoint("127.0.0.1", 81, "0.0.0.0", 0, 2, 1);
    fresh.socketId = 8;
    RawEndpoint reused = rows[0];
    reused.socketId = 9; // same addresses, new socket
    rows = {rows[0], fresh};
    tracker.stamp(EndpointTable::Tcp4, rows, 101.0);
    EXPECT_EQ(rows[0].created, 0);
    EXPECT_EQ(rows[1].created, 101.0);

    rows = {reused, fresh};
    tracker.stamp(EndpointTable::Tcp4, rows, 102.0);
    EXPECT_EQ(rows[0].created, 102.0) << "a new socket on the same addresses is new";
    EXPECT_EQ(rows[1].created, 101.0) << "the first sighting is kept";

    // The same socket on other addresses (it connected meanwhile), or another port without a socket identity,
    // is another endpoint.
    RawEndpoint connected = fresh;
    connected.remoteAddr = reused.localAddr;
    connected.remotePort = 443;
    RawEndpoint anonymous = FakeConnPlatform::endpoint("127.0.0.1", 82, "0.0.0.0", 0, 2, 1);
    rows = {reused, connected, anonymous};
    tracker.stamp(EndpointTable::Tcp4, rows, 102.5);
    anonymous.localPort = 83;
    rows = {reused, connected, anonymous};
    tracker.stamp(EndpointTable::Tcp4, rows, 102.75);
    EXPECT_EQ(rows[0].created, 102.0);
    EXPECT_EQ(rows[1].created, 102.5) << "connected since: a new endpoint, then kept";
    EXPECT_EQ(rows[2].created, 102.75) << "another port of no socket identity is new";

    std::vector<RawEndpoint> udp = {fresh};
    tracker.stamp(EndpointTable::Udp4, udp, 103.0);
    EXPECT_EQ(udp[0].created, 0) << "each table has its own first look";

    // Kept no more, every look is a first one: nothing is new, and nothing is remembered.
    tracker.setKept(false);
    RawEndpoint later = fresh;
    later.socketId = 10;
    rows = {reused, later};
    tracker.stamp(EndpointTable::Tcp4, rows, 104.0);
    tracker.stamp(EndpointTable::Tcp4, rows, 105.0);
    EXPECT_EQ(rows[0].created, 0);
    EXPECT_EQ(rows[1].created, 0);
}

} // namespace
