// Ping and traceroute transcripts over scripted echoes and hops.
#include "DiagTranscripts.h"
#include "TProbePing.h"
#include "TProbeTraceRoute.h"
#include "fakes/FakeProbePlatform.h"

#include <gtest/gtest.h>

namespace {

QStringList pingLines(FakeProbePlatform& platform, const QString& host, TranscriptEnd* end = nullptr)
{
    TProbePing ping(platform);
    QStringList lines;
    const TranscriptEnd e = PingTranscript(ping, host, [&](const QString& l) { lines << l; });
    if (end)
        *end = e;
    return lines;
}

} // namespace

TEST(PingTranscript, FourAnswersGiveTheWholeTranscript)
{
    FakeProbePlatform platform;
    const QString src = QStringLiteral("192.0.2.7");
    platform.echoes = {FakeProbePlatform::reply(9, src), FakeProbePlatform::reply(10, src),
                       FakeProbePlatform::reply(12, src), FakeProbePlatform::reply(11, src),
                       FakeProbePlatform::reply(13, src)};
    TranscriptEnd end;
    const QStringList lines = pingLines(platform, QStringLiteral("192.0.2.7"), &end);
    EXPECT_EQ(lines, (QStringList{
                         QStringLiteral("Ping 192.0.2.7"),
                         QStringLiteral(" "),
                         QStringLiteral("Pinging 192.0.2.7 [192.0.2.7] with 32 bytes of data:"),
                         QStringLiteral("Reply from 192.0.2.7: bytes=32 time=10"),
                         QStringLiteral("Reply from 192.0.2.7: bytes=32 time=12"),
                         QStringLiteral("Reply from 192.0.2.7: bytes=32 time=11"),
                         QStringLiteral("Reply from 192.0.2.7: bytes=32 time=13"),
                         QStringLiteral("Ping completed"),
                         QString(),
                         QStringLiteral("Ping statistics for 192.0.2.7"),
                         QStringLiteral("    Packets: Sent = 4, Received = 4, Lost = 0 (0% loss)"),
                         QStringLiteral("Approximate round trip times in milli-seconds:"),
                         QStringLiteral("    Minimum = 10ms, Maximum = 13ms, Average = 11ms"),
                     }));
    EXPECT_EQ(end, TranscriptEnd::Complete);
    EXPECT_EQ(platform.resolved.size(), 5); // the header echo and four counted ones
}

TEST(PingTranscript, LostEchoesCountAsLossButNotInTheRoundTrips)
{
    using P = FakeProbePlatform;
    const QString host = QStringLiteral("198.51.100.4");
    const QString src = QStringLiteral("198.51.100.4");
    struct Case
    {
        const char* name;
        QList<P::Echo> echoes;
        QStringList expectedTail; // from "Ping statistics for" on
        QString pinging;
    };
    const QList<Case> cases = {
        {"last echo lost: statistics name the host asked",
         {P::reply(5, QStringLiteral("203.0.113.9")), P::reply(10, QStringLiteral("203.0.113.9")),
          P::reply(20, QStringLiteral("203.0.113.9")), P::reply(31, QStringLiteral("203.0.113.9")), P::lost()},
         {QStringLiteral("Ping statistics for ") + host,
          QStringLiteral("    Packets: Sent = 4, Received = 3, Lost = 1 (25% loss)"),
          QStringLiteral("Approximate round trip times in milli-seconds:"),
          QStringLiteral("    Minimum = 10ms, Maximum = 31ms, Average = 20ms")},
         QStringLiteral("Pinging %1 [203.0.113.9] with 32 bytes of data:").arg(host)},
        {"first counted echo lost: statistics name the answering address",
         {P::reply(5, src), P::lost(), P::reply(7, src), P::reply(8, src), P::reply(9, src)},
         {QStringLiteral("Ping statistics for ") + src,
          QStringLiteral("    Packets: Sent = 4, Received = 3, Lost = 1 (25% loss)"),
          QStringLiteral("Approximate round trip times in milli-seconds:"),
          QStringLiteral("    Minimum = 7ms, Maximum = 9ms, Average = 8ms")},
         QStringLiteral("Pinging %1 [%2] with 32 bytes of data:").arg(host, src)},
        {"nothing answered: no round-trip lines, the header names the host",
         {},
         {QStringLiteral("Ping statistics for ") + host,
          QStringLiteral("    Packets: Sent = 4, Received = 0, Lost = 4 (100% loss)")},
         QStringLiteral("Pinging %1 [%1] with 32 bytes of data:").arg(host)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeProbePlatform platform;
        platform.echoes = c.echoes;
        TranscriptEnd end;
        const QStringList lines = pingLines(platform, host, &end);
        ASSERT_GE(lines.size(), 10);
        EXPECT_EQ(lines[2], c.pinging);
        EXPECT_EQ(lines.mid(9), c.expectedTail);
        EXPECT_EQ(end, c.expectedTail.size() == 2 ? TranscriptEnd::NoReply : TranscriptEnd::Complete);
        EXPECT_EQ(lines.count(QStringLiteral("Request timed out.")),
                  4 - int(std::count_if(lines.begin(), lines.end(),
                                        [](const QString& l) { return l.startsWith(QStringLiteral("Reply from ")); })));
    }
}

TEST(PingTranscript, EngineErrorEndsTheTranscriptWhereItHappened)
{
    using P = FakeProbePlatform;
    {
        SCOPED_TRACE("host that cannot be resolved: first echo");
        FakeProbePlatform platform;
        platform.resolveCode = 1002;
        platform.resolveError = QStringLiteral("Cannot resolve nohost.invalid: Name or service not known");
        TranscriptEnd end;
        EXPECT_EQ(pingLines(platform, QStringLiteral("nohost.invalid"), &end),
                  (QStringList{QStringLiteral("Ping nohost.invalid"), QStringLiteral(" "),
                               QStringLiteral("Error accessing nohost.invalid"),
                               QStringLiteral("1002: Cannot resolve nohost.invalid: Name or service not known")}));
        EXPECT_EQ(end, TranscriptEnd::ProbeError);
    }
    {
        SCOPED_TRACE("send fails on the third counted echo: no further echo, no statistics");
        FakeProbePlatform platform;
        const QString src = QStringLiteral("192.0.2.1");
        platform.echoes = {P::reply(1, src), P::reply(1, src), P::reply(2, src),
                           P::failure(101, QStringLiteral("Network is unreachable")), P::reply(1, src)};
        const QStringList lines = pingLines(platform, src);
        EXPECT_EQ(lines.mid(3), (QStringList{QStringLiteral("Reply from 192.0.2.1: bytes=32 time=1"),
                                             QStringLiteral("Reply from 192.0.2.1: bytes=32 time=2"),
                                             QStringLiteral("Error accessing 192.0.2.1"),
                                             QStringLiteral("101: Network is unreachable")}));
        EXPECT_EQ(platform.echoes.size(), 1); // the fourth echo was never sent
    }
}

TEST(TraceTranscript, HopLinesAndTheEnd)
{
    EXPECT_EQ(TraceHopLine(0, QStringLiteral("192.0.2.1"), 1), QStringLiteral("1       1 ms   192.0.2.1"));
    EXPECT_EQ(TraceHopLine(4, QString(), -1), QStringLiteral("5       * ms   "));
    EXPECT_EQ(TraceHopLine(9, QStringLiteral("2001:db8::1"), 123), QStringLiteral("10       123 ms   2001:db8::1"));

    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "engine error after two hops" : "complete trace");
        FakeProbePlatform platform;
        platform.hops = {{QStringLiteral("192.0.2.1"), 1}, {QString(), -1}};
        if (fails) {
            platform.traceCode = 101;
            platform.traceError = QStringLiteral("Network is unreachable");
        }
        TProbeTraceRoute trace(platform);
        QStringList lines;
        trace.OnHop = [&](TProbeTraceRoute&, int hop, const QString& address, int ms) {
            lines << TraceHopLine(hop, address, ms);
        };
        const TranscriptEnd end = TraceTranscript(trace, QStringLiteral("192.0.2.9"), [&](const QString& l) { lines << l; });
        QStringList expected{QStringLiteral("Tracing route to 192.0.2.9"), QStringLiteral("over a maximum of 30 hops:"),
                             QString(), QStringLiteral("1       1 ms   192.0.2.1"), QStringLiteral("2       * ms   ")};
        expected << (fails ? QStringList{QStringLiteral("101: Network is unreachable")}
                           : QStringList{QString(), QStringLiteral("Trace complete.")});
        EXPECT_EQ(lines, expected);
        EXPECT_EQ(end, fails ? TranscriptEnd::ProbeError : TranscriptEnd::Complete);
    }
}
