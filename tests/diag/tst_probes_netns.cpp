// Ping and traceroute on real sockets through a route of namespaces the test builds: client, two routers,
// target. Nothing leaves the machine; without root the tests skip.
#include "DiagTranscripts.h"
#include "NetnsChain.h"
#include "TProbePing.h"
#include "TProbeTraceRoute.h"
#include "linux/LinuxProbePlatform.h"

#include <QStandardPaths>

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/wait.h>

#include <memory>

namespace {

std::unique_ptr<NetnsChain> g_chain;
QString g_skip;

struct Hop
{
    QString address;
    int duration;
};

struct Family
{
    const char* name;
    const char* router1;
    const char* router2;
    const char* target;
};
const Family kFamilies[] = {
    {"IPv4", NetnsChain::kRouter1V4, NetnsChain::kRouter2V4, NetnsChain::kTargetV4},
    {"IPv6", NetnsChain::kRouter1V6, NetnsChain::kRouter2V6, NetnsChain::kTargetV6},
};

class ProbesThroughRouters : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        g_chain = std::make_unique<NetnsChain>();
        if (!g_chain->ok())
            g_skip = QStringLiteral("cannot build the test namespaces: ") + g_chain->error();
        else
            settle();
    }
    // Fresh IPv6 links forward nothing for about a second; wait (bounded) until the target answers an echo.
    static void settle()
    {
        InNamespace in(g_chain->client);
        LinuxProbePlatform platform;
        for (const Family& f : kFamilies)
            for (int attempt = 0; attempt < 25; ++attempt) {
                EchoResult result;
                QString error;
                if (platform.echo(QHostAddress(QString::fromLatin1(f.target)), 32, 200, {}, result, error) != 0 ||
                    result.answered)
                    break;
            }
    }
    static void TearDownTestSuite() { g_chain.reset(); }
    void SetUp() override
    {
        if (!g_skip.isEmpty())
            GTEST_SKIP() << g_skip.toStdString();
    }
    void TearDown() override
    {
        if (g_chain && g_chain->ok())
            for (const QString& ns : {g_chain->client, g_chain->router1, g_chain->router2, g_chain->target})
                NetnsChain::exec(ns, {QStringLiteral("nft"), QStringLiteral("flush"), QStringLiteral("ruleset")});
    }
    void requireNft()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("nft"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")})
                .isEmpty())
            GTEST_SKIP() << "nft (package nftables) is not installed";
    }

    std::vector<Hop> trace(const QString& host)
    {
        InNamespace in(g_chain->client);
        EXPECT_TRUE(in.ok());
        std::vector<Hop> hops;
        TProbeTraceRoute probe(m_platform);
        probe.OnHop = [&](TProbeTraceRoute&, int hopNumber, const QString& address, int duration) {
            EXPECT_EQ(hopNumber, int(hops.size())) << "hops come in order from 0";
            hops.push_back({address, duration});
        };
        probe.TraceTo(host);
        return hops;
    }
    QStringList ping(const QString& host)
    {
        InNamespace in(g_chain->client);
        EXPECT_TRUE(in.ok());
        TProbePing probe(m_platform);
        QStringList lines;
        PingTranscript(probe, host, [&](const QString& l) { lines << l; });
        return lines;
    }

    LinuxProbePlatform m_platform;
};

} // namespace

TEST_F(ProbesThroughRouters, TraceListsTheRoutersThenTheTarget)
{
    for (const Family& f : kFamilies) {
        SCOPED_TRACE(f.name);
        const std::vector<Hop> hops = trace(QString::fromLatin1(f.target));
        ASSERT_EQ(hops.size(), 3u);
        EXPECT_EQ(hops[0].address, QString::fromLatin1(f.router1));
        EXPECT_EQ(hops[1].address, QString::fromLatin1(f.router2));
        EXPECT_EQ(hops[2].address, QString::fromLatin1(f.target));
        for (const Hop& h : hops)
            EXPECT_GE(h.duration, 0);
    }
}

TEST_F(ProbesThroughRouters, SilentRouterIsAStarAndTheTraceStillEnds)
{
    requireNft();
    ASSERT_TRUE(NetnsChain::nft(g_chain->router1,
                                {QStringLiteral("add table inet lw"),
                                 QStringLiteral("add chain inet lw out { type filter hook output priority 0 ; }"),
                                 QStringLiteral("add rule inet lw out icmp type time-exceeded drop"),
                                 QStringLiteral("add rule inet lw out icmpv6 type time-exceeded drop")}));
    for (const Family& f : kFamilies) {
        SCOPED_TRACE(f.name);
        const std::vector<Hop> hops = trace(QString::fromLatin1(f.target));
        ASSERT_EQ(hops.size(), 3u);
        EXPECT_EQ(hops[0].address, QString());
        EXPECT_EQ(hops[0].duration, -1);
        EXPECT_EQ(TraceHopLine(0, hops[0].address, hops[0].duration), QStringLiteral("1       * ms   "));
        EXPECT_EQ(hops[1].address, QString::fromLatin1(f.router2));
        EXPECT_EQ(hops[2].address, QString::fromLatin1(f.target));
    }
}

TEST_F(ProbesThroughRouters, SilentTargetGivesEveryHopUpToTheLimit)
{
    requireNft();
    ASSERT_TRUE(NetnsChain::nft(g_chain->target,
                                {QStringLiteral("add table inet lw"),
                                 QStringLiteral("add chain inet lw in { type filter hook input priority 0 ; }"),
                                 QStringLiteral("add rule inet lw in meta l4proto udp drop")}));
    const std::vector<Hop> hops = trace(QString::fromLatin1(NetnsChain::kTargetV4));
    ASSERT_EQ(hops.size(), 30u);
    EXPECT_EQ(hops[1].address, QString::fromLatin1(NetnsChain::kRouter2V4));
    for (size_t i = 2; i < hops.size(); ++i)
        EXPECT_EQ(hops[i].duration, -1) << "hop " << i + 1;
}

TEST_F(ProbesThroughRouters, PingAnswersThroughTwoRoutersOnBothSocketKinds)
{
    // A fresh namespace allows no group ICMP datagram sockets, so root falls back to the raw socket; with the
    // group range open the datagram socket is used.
    for (const char* range : {"1 0", "0 2147483647"}) {
        ASSERT_TRUE(NetnsChain::exec(g_chain->client, {QStringLiteral("sysctl"), QStringLiteral("-qw"),
                                                       QStringLiteral("net.ipv4.ping_group_range=") + QString::fromLatin1(range)}));
        for (const Family& f : kFamilies) {
            SCOPED_TRACE(std::string(f.name) + " with ping_group_range " + range);
            const QString target = QString::fromLatin1(f.target);
            const QStringList lines = ping(target);
            ASSERT_EQ(lines.size(), 13) << lines.join(QLatin1Char('\n')).toStdString();
            EXPECT_EQ(lines[2], QStringLiteral("Pinging %1 [%1] with 32 bytes of data:").arg(target));
            for (int i = 3; i < 7; ++i)
                EXPECT_TRUE(lines[i].startsWith(QStringLiteral("Reply from %1: bytes=32 time=").arg(target))) << lines[i].toStdString();
            EXPECT_EQ(lines[9], QStringLiteral("Ping statistics for ") + target);
            EXPECT_EQ(lines[10], QStringLiteral("    Packets: Sent = 4, Received = 4, Lost = 0 (0% loss)"));
        }
    }
}

TEST_F(ProbesThroughRouters, EveryOtherEchoDroppedOnARouter)
{
    requireNft();
    // numgen inc drops exactly every other echo request: the header echo, then counted echoes 2 and 4.
    ASSERT_TRUE(NetnsChain::nft(g_chain->router2,
                                {QStringLiteral("add table inet lw"),
                                 QStringLiteral("add chain inet lw fw { type filter hook forward priority 0 ; }"),
                                 QStringLiteral("add rule inet lw fw icmp type echo-request numgen inc mod 2 == 0 drop")}));
    const QString target = QString::fromLatin1(NetnsChain::kTargetV4);
    const QStringList lines = ping(target);
    ASSERT_EQ(lines.size(), 13) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(lines[2], QStringLiteral("Pinging %1 [%1] with 32 bytes of data:").arg(target));
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("Reply from ")));
    EXPECT_EQ(lines[4], QStringLiteral("Request timed out."));
    EXPECT_TRUE(lines[5].startsWith(QStringLiteral("Reply from ")));
    EXPECT_EQ(lines[6], QStringLiteral("Request timed out."));
    EXPECT_EQ(lines[9], QStringLiteral("Ping statistics for ") + target);
    EXPECT_EQ(lines[10], QStringLiteral("    Packets: Sent = 4, Received = 2, Lost = 2 (50% loss)"));
}

TEST_F(ProbesThroughRouters, EchoWithoutAnyWayToSendNamesBothRemedies)
{
    // A child without privileges in the client namespace, whose group range is closed: neither socket opens.
    ASSERT_TRUE(NetnsChain::exec(g_chain->client, {QStringLiteral("sysctl"), QStringLiteral("-qw"),
                                                   QStringLiteral("net.ipv4.ping_group_range=1 0")}));
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        InNamespace in(g_chain->client);
        QByteArray report;
        if (in.ok() && ::setgroups(0, nullptr) == 0 && ::setresgid(65534, 65534, 65534) == 0 &&
            ::setresuid(65534, 65534, 65534) == 0) {
            LinuxProbePlatform platform;
            EchoResult result;
            QString error;
            const int code = platform.echo(QHostAddress(QStringLiteral("10.199.3.2")), 32, 500, {}, result, error);
            report = QByteArray::number(code) + ' ' + error.toUtf8();
        }
        (void)!::write(pipeFds[1], report.constData(), size_t(report.size()));
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    QByteArray report;
    char buffer[1024];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, n);
    ::close(pipeFds[0]);
    ::waitpid(child, nullptr, 0);
    ASSERT_FALSE(report.isEmpty()) << "the child could not drop its privileges";
    const QString text = QString::fromUtf8(report);
    EXPECT_TRUE(text.startsWith(QStringLiteral("1 ")) || text.startsWith(QStringLiteral("13 "))) << report.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("net.ipv4.ping_group_range"))) << report.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("CAP_NET_RAW"))) << report.toStdString();
}
