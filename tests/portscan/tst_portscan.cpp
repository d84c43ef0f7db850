// The scan engine: criteria checks, known ports, and scans of real listeners on loopback and of targets
// in a private network namespace, compared with a scan that probes one port after another.
#include "KnownPorts.h"
#include "LoopbackSockets.h"
#include "PortNames.h"
#include "PortScanner.h"
#include "ScanChecks.h"
#include "diag/NetnsChain.h"
#include "fakes/FakeScanPlatform.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>

namespace {

struct Listener
{
    int fd = -1;
    uint16_t port = 0;
    explicit Listener(uint16_t wanted = 0)
    {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(wanted);
        sa.sin_addr.s_addr = htonl(INADDR_ANY);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 && ::listen(fd, 64) == 0)
            port = BoundPort(fd);
    }
    ~Listener() { ::close(fd); }
};

// A free loopback port: bound and released at once.
uint16_t freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    BindLoopback(fd, AF_INET);
    const uint16_t port = BoundPort(fd);
    ::close(fd);
    return port;
}

// The log lines of a scan from the header to the empty line after the last host.
QStringList scanLines(ScanPlatform& platform, const ScanCriteria& criteria, int timeoutMs, int maxInFlight = 0,
                      bool showOnlyOpen = false, bool* completed = nullptr)
{
    ScanPlan plan;
    EXPECT_EQ(PlanScan(criteria, plan), CriteriaError::None);
    QStringList lines{plan.header, QString()};
    PortScanner scanner(platform);
    scanner.setMaxInFlight(maxInFlight);
    const std::atomic<bool> stop{false};
    QString line;
    const bool done = scanner.run(plan, timeoutMs, stop, [&](const std::vector<ScanEvent>& events) {
        for (const ScanEvent& e : events)
            if (ScanEventLine(plan, e, showOnlyOpen, line))
                lines << line;
    });
    if (completed)
        *completed = done;
    return lines;
}

ScanCriteria listCriteria(const QString& host, const QList<int>& ports)
{
    ScanCriteria c;
    c.host = host;
    c.mode = ScanMode::PortList;
    QStringList items;
    for (int p : ports)
        items << QString::number(p);
    c.portList = items.join(QLatin1Char(','));
    return c;
}

} // namespace

TEST(ScanChecks, CriteriaTable)
{
    struct Case
    {
        const char* host;
        ScanMode mode;
        int from, to;
        const char* list;
        CriteriaError error;
        const char* firstHost; // of the plan, when valid
        int hosts;
        std::vector<int> ports; // empty: not checked beyond the count below
        int portCount;
    };
    const ScanMode R = ScanMode::Range, L = ScanMode::PortList, K = ScanMode::KnownPorts;
    const CriteriaError ok = CriteriaError::None;
    const Case cases[] = {
        {"127.0.0.1", R, 20, 22, "", ok, "127.0.0.1", 1, {20, 21, 22}, 3},
        {"192.168.1.1-15", R, 80, 80, "", ok, "192.168.1.1", 15, {80}, 1},
        {"10.0.0.0-255", R, 1, 1, "", ok, "10.0.0.0", 256, {1}, 1},
        {"10.0.0.5-5", R, 1, 1, "", ok, "10.0.0.5", 1, {1}, 1},
        // An address and a hyphen: a range, refused unless it runs forwards and ends by 255.
        {"10.0.0.5-3", R, 1, 1, "", CriteriaError::HostRange, "", 0, {}, 0},
        {"10.0.0.1-256", R, 1, 1, "", CriteriaError::HostRange, "", 0, {}, 0},
        {"10.0.0.2-300", K, 1, 1, "", CriteriaError::HostRange, "", 0, {}, 0},
        {"10.0.0.1-x", R, 1, 1, "", CriteriaError::HostRange, "", 0, {}, 0},
        {"10.0.0.1-", R, 1, 1, "", CriteriaError::Host, "", 0, {}, 0},
        {"my-host", R, 1, 1, "", ok, "my-host", 1, {1}, 1},
        {"Scan.Example.ORG", K, 1, 1, "", ok, "Scan.Example.ORG", 1, {}, 97},
        {"-host", R, 1, 1, "", CriteriaError::Host, "", 0, {}, 0},
        {"host-", R, 1, 1, "", CriteriaError::Host, "", 0, {}, 0},
        {"::1", R, 1, 1, "", CriteriaError::Host, "", 0, {}, 0},
        // Blanks around the host are no part of it.
        {" 127.0.0.1 ", R, 1, 1, "", ok, "127.0.0.1", 1, {1}, 1},
        {"\t10.0.0.1-2\n", R, 1, 1, "", ok, "10.0.0.1", 2, {1}, 1},
        {"127.0.0. 1", R, 1, 1, "", CriteriaError::Host, "", 0, {}, 0},
        {"", R, 1, 1, "", CriteriaError::Host, "", 0, {}, 0},
        {"  ", R, 1, 1, "", CriteriaError::Host, "", 0, {}, 0},
        {"a..b", R, 1, 1, "", CriteriaError::Host, "", 0, {}, 0},
        {"h", R, 100, 50, "", CriteriaError::PortOrder, "", 0, {}, 0},
        {"h", R, 50, 50, "", ok, "h", 1, {50}, 1},
        {"h", R, 0, 5, "", CriteriaError::PortFrom, "", 0, {}, 0},
        {"h", R, 1, 65537, "", CriteriaError::PortTo, "", 0, {}, 0},
        {"h", R, 65535, 65536, "", ok, "h", 1, {65535, 65536}, 2},
        {"h", L, 1, 1, "22, 80", ok, "h", 1, {22, 80}, 2},
        {"h", L, 1, 1, "80,80,65536", ok, "h", 1, {80, 80, 65536}, 3},
        {"h", L, 1, 1, "+22", ok, "h", 1, {22}, 1},
        {"h", L, 1, 1, "22,,80", CriteriaError::PortList, "", 0, {}, 0},
        {"h", L, 1, 1, " 22 , 80 ", ok, "h", 1, {22, 80}, 2},
        {"h", L, 1, 1, "2 2", CriteriaError::PortList, "", 0, {}, 0},
        {"h", L, 1, 1, " , ", CriteriaError::PortList, "", 0, {}, 0},
        {"h", L, 1, 1, "   ", CriteriaError::PortList, "", 0, {}, 0},
        {"h", L, 1, 1, "0", CriteriaError::PortList, "", 0, {}, 0},
        {"h", L, 1, 1, "65537", CriteriaError::PortList, "", 0, {}, 0},
        {"h", L, 1, 1, "22,", CriteriaError::PortList, "", 0, {}, 0},
        {"h", L, 1, 1, "", CriteriaError::PortList, "", 0, {}, 0},
        {"h", L, 1, 1, "99999999999", CriteriaError::PortList, "", 0, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.host) + " / " + c.list);
        ScanCriteria criteria;
        criteria.host = QString::fromLatin1(c.host);
        criteria.mode = c.mode;
        criteria.portFrom = c.from;
        criteria.portTo = c.to;
        criteria.portList = QString::fromLatin1(c.list);
        ScanPlan plan;
        ASSERT_EQ(PlanScan(criteria, plan), c.error);
        if (c.error != ok)
            continue;
        EXPECT_EQ(plan.hosts.size(), c.hosts);
        if (c.hosts > 0) {
            EXPECT_EQ(plan.hosts.first(), QString::fromLatin1(c.firstHost));
        }
        EXPECT_EQ(int(plan.ports.size()), c.portCount);
        if (!c.ports.empty()) {
            EXPECT_EQ(plan.ports, c.ports);
        }
    }
    EXPECT_EQ(CriteriaErrorText(CriteriaError::Host), QStringLiteral("Enter valid Host!"));
    EXPECT_EQ(CriteriaErrorText(CriteriaError::PortTo), QStringLiteral("Port range is from 1 to 65536!"));
    EXPECT_EQ(CriteriaErrorText(CriteriaError::PortList),
              QStringLiteral("Wrong port list, port list is from 1 to 65536"));
    for (CriteriaError e : {CriteriaError::HostRange, CriteriaError::PortOrder})
        EXPECT_FALSE(CriteriaErrorText(e).isEmpty());
}

TEST(ScanChecks, RangeAndHeaders)
{
    ScanCriteria c;
    c.host = QStringLiteral("192.168.1.1-15");
    c.portFrom = 5;
    c.portTo = 7;
    ScanPlan plan;
    ASSERT_EQ(PlanScan(c, plan), CriteriaError::None);
    EXPECT_TRUE(plan.isRange);
    EXPECT_EQ(plan.hosts[6], QStringLiteral("192.168.1.7"));
    EXPECT_EQ(plan.hosts.last(), QStringLiteral("192.168.1.15"));
    EXPECT_EQ(plan.header, QStringLiteral("Scan from port: 5 to port: 7"));
    c.mode = ScanMode::PortList;
    c.portList = QStringLiteral(" 22, 80 ");
    ASSERT_EQ(PlanScan(c, plan), CriteriaError::None);
    EXPECT_EQ(plan.header, QStringLiteral("Scan port list: 22, 80"));
    c.mode = ScanMode::KnownPorts;
    ASSERT_EQ(PlanScan(c, plan), CriteriaError::None);
    EXPECT_EQ(plan.header, QStringLiteral("Scan known ports"));
}

TEST(KnownPorts, TableAndList)
{
    EXPECT_EQ(KnownPortDescription(22), QStringLiteral(" SSH"));
    EXPECT_EQ(KnownPortDescription(80), QStringLiteral(" Hypertext Text Transfer Protocol (HTTP)"));
    EXPECT_EQ(KnownPortDescription(113), QStringLiteral(" Authentication Sevice"));
    EXPECT_EQ(KnownPortDescription(2049), QStringLiteral(" Network File System "));
    EXPECT_EQ(KnownPortDescription(5900), QStringLiteral(" VNC"));
    EXPECT_EQ(KnownPortDescription(9982), QStringLiteral(" TVHeadend HTSP server (Streaming protocol)"));
    EXPECT_EQ(KnownPortDescription(8080), QStringLiteral(" http-alt"));
    for (int port : {0, -1, 8000, 65536, 9983})
        EXPECT_TRUE(KnownPortDescription(port).isEmpty()) << port;

    const QStringList& items = KnownPortsListItems();
    ASSERT_EQ(items.size(), 98);
    EXPECT_TRUE(items.first().isEmpty());
    EXPECT_EQ(items[1], QStringLiteral("1    - TCP Port Service Multiplexer (TCPMUX)"));
    EXPECT_TRUE(items.contains(QStringLiteral("20   - File Transfer Protoco l- Data (FTP-DATA)")));
    EXPECT_TRUE(items.contains(QStringLiteral("21   - File Transfer Protoco l- Contro (FTP)")));
    EXPECT_TRUE(items.contains(QStringLiteral("8080 - http- alt")));
    EXPECT_TRUE(items.contains(QStringLiteral("2049 - Network File System ")));
    EXPECT_EQ(items.last(), QStringLiteral("9200 - WAP connectionless session service"));
    int previous = 0, matching = 0;
    for (qsizetype i = 1; i < items.size(); ++i) {
        const int port = KnownPortsItemPort(items[i]);
        EXPECT_GT(port, previous) << items[i].toStdString();
        EXPECT_FALSE(port == 5900 || port == 9981 || port == 9982);
        previous = port;
        matching += items[i].mid(5) == QLatin1Char('-') + KnownPortDescription(port);
    }
    EXPECT_EQ(matching, 89);
    EXPECT_EQ(KnownPortsItemPort(QString()), 0);
}

TEST(KnownPorts, ServiceNamesAgreeWithTheMainTable)
{
    // A description that is a service keyword names the port the main table gives that keyword.
    static const QRegularExpression keyword(QStringLiteral("^ [a-z][a-z0-9]*(-[a-z0-9]+)+$"));
    int keywords = 0;
    for (int port = 1; port <= 65535; ++port) {
        const QString description = KnownPortDescription(port);
        if (!keyword.match(description).hasMatch())
            continue;
        ++keywords;
        EXPECT_EQ(description.mid(1).toStdString(), PortKeyword(port)) << port;
    }
    EXPECT_GE(keywords, 2); // commplex-link and http-alt
}

TEST(PortScanner, LoopbackLogMatchesOneAtATime)
{
    Listener a, b;
    ASSERT_NE(a.port, 0);
    ASSERT_NE(b.port, 0);
    const uint16_t closed = freePort();
    FakeScanPlatform platform;
    // Port 22 and port 2049 carry descriptions; 65536 never connects; 80 twice.
    const ScanCriteria c = listCriteria(QStringLiteral("127.0.0.1"), {a.port, closed, b.port, 65536, a.port});
    const QStringList expected{
        QStringLiteral("Scan port list: ") + c.portList,
        QString(),
        QStringLiteral("Scan 127.0.0.1"),
        QStringLiteral("Port %1 is openned.").arg(a.port),
        QStringLiteral("Port %1%2 is closed.").arg(closed).arg(KnownPortDescription(closed)),
        QStringLiteral("Port %1 is openned.").arg(b.port),
        QStringLiteral("Port 65536 is closed."),
        QStringLiteral("Port %1 is openned.").arg(a.port),
        QString(),
    };
    EXPECT_EQ(scanLines(platform, c, 1000), expected);
    EXPECT_EQ(scanLines(platform, c, 1000, 1), expected);
    EXPECT_EQ(platform.resolved.size(), 2); // once per host and scan

    // Only open ports: the closed lines go, the host lines stay.
    QStringList openOnly = expected;
    openOnly.removeAt(6);
    openOnly.removeAt(4);
    EXPECT_EQ(scanLines(platform, c, 1000, 0, true), openOnly);
}

TEST(PortScanner, WholeLoopbackRangeInOrder)
{
    Listener a;
    ScanCriteria c;
    c.host = QStringLiteral("127.0.0.1");
    c.portFrom = 1;
    c.portTo = 65535;
    FakeScanPlatform platform;
    const QStringList lines = scanLines(platform, c, 500);
    ASSERT_EQ(lines.size(), 65535 + 4);
    for (int port = 1; port <= 65535; ++port)
        ASSERT_TRUE(lines[port + 2].startsWith(QStringLiteral("Port %1 ").arg(port))) << lines[port + 2].toStdString();
    EXPECT_TRUE(lines[a.port + 2].endsWith(QStringLiteral(" is openned.")));
}

TEST(PortScanner, NamesResolveOncePerHostAndUnknownNamesEndTheirHost)
{
    Listener a;
    FakeScanPlatform platform;
    platform.names.insert(QStringLiteral("target-host"), QStringLiteral("127.0.0.1"));
    ScanCriteria c = listCriteria(QStringLiteral("target-host"), {a.port, a.port, a.port});
    QStringList lines = scanLines(platform, c, 1000);
    EXPECT_EQ(lines.count(QStringLiteral("Port %1 is openned.").arg(a.port)), 3);
    EXPECT_EQ(platform.resolved, QStringList{QStringLiteral("target-host")});

    for (const QString& host : {QStringLiteral("no-such-host"), QStringLiteral("10.0.0.1x-2")}) {
        c.host = host;
        lines = scanLines(platform, c, 1000, 0, true);
        EXPECT_EQ(lines, (QStringList{QStringLiteral("Scan port list: ") + c.portList, QString(),
                                      QStringLiteral("Scan ") + host,
                                      QStringLiteral("Host: ") + host + QStringLiteral(" not found "), QString()}));
    }
}

TEST(PortScanner, StopEndsTheScanAtOnce)
{
    ScanCriteria c;
    c.host = QStringLiteral("127.0.0.1");
    c.portFrom = 1;
    c.portTo = 65535;
    ScanPlan plan;
    ASSERT_EQ(PlanScan(c, plan), CriteriaError::None);
    FakeScanPlatform platform;
    PortScanner scanner(platform);
    std::atomic<bool> stop{false};
    int batches = 0;
    size_t events = 0;
    const bool completed = scanner.run(plan, 1000, stop, [&](const std::vector<ScanEvent>& batch) {
        ++batches;
        events += batch.size();
        stop = true;
    });
    EXPECT_FALSE(completed);
    EXPECT_EQ(batches, 1);
    EXPECT_LT(events, 65535u);
}

TEST(PortScanner, ShortOfDescriptors)
{
    // Fewer descriptors than the scan would like: it goes on with fewer connects in flight, same lines.
    std::vector<std::unique_ptr<Listener>> listeners;
    QList<int> ports;
    for (int i = 0; i < 10; ++i) {
        listeners.push_back(std::make_unique<Listener>());
        ports << listeners.back()->port << freePort();
    }
    const ScanCriteria c = listCriteria(QStringLiteral("127.0.0.1"), ports);
    FakeScanPlatform roomy;
    const QStringList expected = scanLines(roomy, c, 5000);
    FakeScanPlatform tight;
    tight.maxSocketsValue = 50;
    tight.openLimit = 3;
    EXPECT_EQ(scanLines(tight, c, 5000), expected);
    EXPECT_LE(tight.mostOpen, 3);
    EXPECT_EQ(expected.count(QStringLiteral("Port %1 is openned.").arg(listeners[0]->port)), 1);

    // No descriptor at all: an error of the scan, never a port written closed.
    FakeScanPlatform none;
    none.startErrno = EMFILE;
    ScanPlan plan;
    ASSERT_EQ(PlanScan(c, plan), CriteriaError::None);
    PortScanner scanner(none);
    const std::atomic<bool> stop{false};
    QStringList lines;
    QString line;
    EXPECT_FALSE(scanner.run(plan, 1000, stop, [&](const std::vector<ScanEvent>& events) {
        for (const ScanEvent& e : events)
            if (ScanEventLine(plan, e, false, line))
                lines << line;
    }));
    EXPECT_EQ(scanner.error(), QStringLiteral("Too many open files"));
    EXPECT_EQ(lines, QStringList{QStringLiteral("Scan 127.0.0.1")});
}

TEST(PortScanner, TriesForSilentPortFollowTheLossSeen)
{
    const struct
    {
        qint64 tries, lost;
        int latest, expected;
    } cases[] = {
        {0, 0, 0, PortScanner::MinTries}, // nothing answered yet, or a host that answers nothing
        {65535, 0, 1, PortScanner::MinTries},
        {1000, 1, 2, 3},                  // one port needed a second try: one more than that
        {1100, 100, 3, 4},                // about 10 % loss
        {1250, 250, 4, 6},                // 20 % loss
        {7, 3, 2, PortScanner::MaxTries}, // heavy loss: the most tries, no more
    };
    for (const auto& c : cases)
        EXPECT_EQ(PortScanner::TriesForSilentPort(c.tries, c.lost, c.latest), c.expected) << c.tries << "/" << c.lost;
}

TEST(PortScanner, ConnectionToItselfIsClosed)
{
    // Bound to a port and connected to that same port, a socket meets itself (a simultaneous open).
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_TRUE(BindLoopback(fd, AF_INET));
    const uint16_t port = BoundPort(fd);
    ASSERT_TRUE(ConnectLoopback(fd, AF_INET, port)) << std::strerror(errno);
    const std::unique_ptr<ScanPlatform> platform = MakeLinuxScanPlatform();
    EXPECT_EQ(platform->connectOutcome(fd), ProbeState::Closed);
    ::close(fd);

    Listener open;
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_TRUE(ConnectLoopback(client, AF_INET, open.port));
    EXPECT_EQ(platform->connectOutcome(client), ProbeState::Open);
    ::close(client);
}

// Targets in a private network namespace: 10.77.0.1 answers every port, 10.77.0.2 drops the SYNs to all
// ports but those listened on, as a firewall does.
class NamespaceScan : public ::testing::Test
{
protected:
    static inline QString skipReason;

    static bool run(const QString& program, const QStringList& args, const QByteArray& input = {})
    {
        QProcess p;
        p.start(program, args);
        if (!p.waitForStarted(5000))
            return false;
        p.write(input);
        p.closeWriteChannel();
        return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    static void SetUpTestSuite()
    {
        const QString nft = QStandardPaths::findExecutable(QStringLiteral("nft"), {"/usr/sbin", "/sbin"});
        const QString ip = QStandardPaths::findExecutable(QStringLiteral("ip"), {"/usr/sbin", "/sbin", "/usr/bin"});
        if (nft.isEmpty() || ip.isEmpty()) {
            skipReason = QStringLiteral("needs the programs ip and nft (packages iproute2 and nftables)");
            return;
        }
        if (::unshare(CLONE_NEWNET) != 0) {
            skipReason = QStringLiteral("cannot create a private network namespace (needs CAP_SYS_ADMIN): ") +
                         QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        // The namespace is this process's own; it goes away with the process, rules and addresses included.
        if (!run(ip, {"link", "set", "lo", "up"}) || !run(ip, {"addr", "add", "10.77.0.1/32", "dev", "lo"}) ||
            !run(ip, {"addr", "add", "10.77.0.2/32", "dev", "lo"})) {
            skipReason = QStringLiteral("cannot set up loopback addresses in the namespace");
            return;
        }
    }

    static bool dropAllBut(const QList<uint16_t>& ports)
    {
        QStringList list;
        for (uint16_t p : ports)
            list << QString::number(p);
        const QByteArray rules =
            QStringLiteral("flush ruleset\n"
                           "table inet lwscan {\n"
                           "  chain in {\n"
                           "    type filter hook input priority 0;\n"
                           "    ip daddr 10.77.0.2 tcp flags & (syn | ack) == syn tcp dport != { %1 } drop\n"
                           "  }\n"
                           "}\n")
                .arg(list.join(QStringLiteral(", ")))
                .toUtf8();
        return run(QStandardPaths::findExecutable(QStringLiteral("nft"), {"/usr/sbin", "/sbin"}), {"-f", "-"}, rules);
    }

    void SetUp() override
    {
        if (!skipReason.isEmpty())
            GTEST_SKIP() << skipReason.toStdString();
    }
};

TEST_F(NamespaceScan, FilteredPortsAndRangeMatchOneAtATime)
{
    Listener a, b;
    ASSERT_TRUE(dropAllBut({a.port, b.port}));
    QList<int> ports{22, a.port, 80, 2049, b.port};
    for (int p = 5000; p < 5012; ++p)
        ports << p;
    ports << a.port;
    FakeScanPlatform platform;
    const ScanCriteria c = listCriteria(QStringLiteral("10.77.0.1-2"), ports);
    const QStringList concurrent = scanLines(platform, c, 150);
    const QStringList single = scanLines(platform, c, 150, 1);
    EXPECT_EQ(concurrent, single);
    // Both hosts find exactly the listeners: the second one answers nothing else.
    EXPECT_EQ(concurrent.count(QStringLiteral("Port %1 is openned.").arg(a.port)), 4);
    EXPECT_EQ(concurrent.count(QStringLiteral("Port %1 is openned.").arg(b.port)), 2);
    EXPECT_EQ(concurrent.count(QStringLiteral("Port 22 SSH is closed.")), 2);
    EXPECT_EQ(concurrent.indexOf(QStringLiteral("Scan 10.77.0.2")), 2 + 1 + ports.size() + 1);
}

TEST_F(NamespaceScan, StopWhileConnectsWait)
{
    ASSERT_TRUE(dropAllBut({1}));
    ScanCriteria c;
    c.host = QStringLiteral("10.77.0.2");
    c.portFrom = 2;
    c.portTo = 3000;
    ScanPlan plan;
    ASSERT_EQ(PlanScan(c, plan), CriteriaError::None);
    FakeScanPlatform platform;
    platform.maxSocketsValue = 50;
    PortScanner scanner(platform);
    std::atomic<bool> stop{false};
    size_t events = 0;
    // Stopped from the outside after the first batch, as the window's Stop button does.
    const bool completed = scanner.run(plan, 30, stop, [&](const std::vector<ScanEvent>& batch) {
        events += batch.size();
        stop = true;
    });
    EXPECT_FALSE(completed);
    EXPECT_GT(events, 0u);
    EXPECT_LT(events, 3000u);
}

// A lossy link: a client and a target namespace two routers apart. The target drops the first SYN to each
// listening port, every SYN to one port, and refuses the rest.
class LossyLink : public ::testing::Test
{
protected:
    static constexpr int TimeoutMs = 200;
    static constexpr int RefusedPort = 1, SilentPort = 2, SilentAlonePort = 3;

    void SetUp() override
    {
        if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("nft"), {"/usr/sbin", "/sbin"}).isEmpty())
            GTEST_SKIP() << "needs root and the program nft (package nftables) for private network namespaces";
        chain = std::make_unique<NetnsChain>();
        if (!chain->ok())
            GTEST_SKIP() << "cannot build the namespaces: " << chain->error().toStdString();
        {
            InNamespace target(chain->target);
            ASSERT_TRUE(target.ok());
            for (auto& l : listeners) {
                l = std::make_unique<Listener>();
                ASSERT_NE(l->port, 0);
            }
        }
        const QString syn = QStringLiteral("ip daddr %1 tcp flags & (syn | ack) == syn").arg(NetnsChain::kTargetV4);
        ASSERT_TRUE(NetnsChain::nft(
            chain->target,
            {QStringLiteral("add table inet lw"),
             QStringLiteral("add set inet lw seen { type inet_service ; flags dynamic ; }"),
             QStringLiteral("add chain inet lw in { type filter hook input priority 0 ; }"),
             QStringLiteral(
                 "add rule inet lw in %1 tcp dport { %2, %3, %4 } tcp dport != @seen add @seen { tcp dport } "
                 "drop")
                 .arg(syn)
                 .arg(listeners[0]->port)
                 .arg(listeners[1]->port)
                 .arg(listeners[2]->port),
             QStringLiteral("add rule inet lw in %1 tcp dport %2 counter").arg(syn).arg(RefusedPort),
             QStringLiteral("add rule inet lw in %1 tcp dport %2 counter drop").arg(syn).arg(SilentPort),
             QStringLiteral("add rule inet lw in %1 tcp dport %2 counter drop").arg(syn).arg(SilentAlonePort)}));
    }
    void TearDown() override
    {
        for (auto& l : listeners)
            l.reset(); // closed before their namespace goes
        chain.reset();
    }

    // SYNs that reached the target's rule for a port.
    int synsTo(int port)
    {
        QProcess p;
        p.start(QStringLiteral("ip"), {"netns", "exec", chain->target, "nft", "list", "chain", "inet", "lw", "in"});
        p.waitForFinished(10000);
        for (const QString& rule : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'))) {
            static const QRegularExpression counter(QStringLiteral("tcp dport (\\d+) counter packets (\\d+)"));
            const QRegularExpressionMatch m = counter.match(rule);
            if (m.hasMatch() && m.captured(1).toInt() == port)
                return m.captured(2).toInt();
        }
        return -1;
    }

    // The port lines of a scan of the target from the client, and how long it took.
    QStringList scan(const QList<int>& ports, qint64& elapsedMs)
    {
        InNamespace client(chain->client);
        EXPECT_TRUE(client.ok());
        FakeScanPlatform platform;
        QElapsedTimer timer;
        timer.start();
        const QStringList lines =
            scanLines(platform, listCriteria(QString::fromLatin1(NetnsChain::kTargetV4), ports), TimeoutMs);
        elapsedMs = timer.elapsed();
        return lines.mid(3, ports.size());
    }

    std::unique_ptr<NetnsChain> chain;
    std::unique_ptr<Listener> listeners[3];
};

TEST_F(LossyLink, UnansweredProbesAreTriedAgainAndRefusalsAreFinal)
{
    const int a = listeners[0]->port, b = listeners[1]->port, c = listeners[2]->port;
    qint64 elapsed = 0;
    EXPECT_EQ(scan({a, RefusedPort, b, SilentPort, c}, elapsed),
              (QStringList{QStringLiteral("Port %1 is openned.").arg(a),
                           QStringLiteral("Port 1 TCP Port Service Multiplexer (TCPMUX) is closed."),
                           QStringLiteral("Port %1 is openned.").arg(b),
                           QStringLiteral("Port 2%1 is closed.").arg(KnownPortDescription(SilentPort)),
                           QStringLiteral("Port %1 is openned.").arg(c)}));
    EXPECT_EQ(synsTo(RefusedPort), 1);
    // Three ports answered only on their second try: heavy loss, so the silent port gets every try.
    const int tries = PortScanner::TriesForSilentPort(7, 3, 2);
    EXPECT_EQ(tries, PortScanner::MaxTries);
    EXPECT_EQ(synsTo(SilentPort), tries);
    // Each try's deadline is kept in whole milliseconds, so a try may end up to 1 ms early.
    EXPECT_GE(elapsed, tries * (TimeoutMs - 1));
    // Generous slack: a loaded machine delays the scan, never shortens it.
    EXPECT_LT(elapsed, tries * TimeoutMs + 5000);

    // No sign of loss: a silent port is closed after the fewest tries.
    EXPECT_EQ(scan({RefusedPort, SilentAlonePort}, elapsed).size(), 2);
    EXPECT_EQ(synsTo(RefusedPort), 2);
    EXPECT_EQ(synsTo(SilentAlonePort), PortScanner::MinTries);
    EXPECT_GE(elapsed, PortScanner::MinTries * (TimeoutMs - 1));
    EXPECT_LT(elapsed, PortScanner::MinTries * TimeoutMs + 5000);
}
