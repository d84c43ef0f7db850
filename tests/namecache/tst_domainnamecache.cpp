#include "TAsyncDnsLookup.h"
#include "TDomainNameCache.h"
#include "WaitFor.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeResolver.h"

#include <gtest/gtest.h>

namespace {

/// A cache on a fake resolver and a fake clock, recording callbacks (caller, item) and log lines.
class CacheTest : public ::testing::Test
{
protected:
    std::shared_ptr<FakeResolver> resolver = std::make_shared<FakeResolver>();
    std::shared_ptr<TAsyncDnsLookup> pool = std::make_shared<TAsyncDnsLookup>(resolver, 8);
    FakeClock clock;
    std::unique_ptr<TDomainNameCache> cache;
    QList<std::pair<QString, int>> calls;
    QStringList logLines;

    void SetUp() override
    {
        cache = std::make_unique<TDomainNameCache>(nullptr, clock);
        cache->setLookupPool(pool);
        cache->OnAppLogEvent = [this](QObject*, const QString& line) { logLines << line; };
    }
    void TearDown() override
    {
        resolver->releaseAll();
        cache.reset();
    }
    TDNUpdateEvent caller(const QString& who)
    {
        return [this, who](QObject* sender, int nr) {
            EXPECT_EQ(sender, cache.get());
            calls.append({who, nr});
        };
    }
    QString one(const QString& ip, const QString& who = QStringLiteral("A"))
    {
        return cache->LookupIPOne(ip, 0, TSocketFamily::sfAny, caller(who), QString());
    }
    bool waitCalls(int n)
    {
        return waitFor([&] { return calls.size() >= n; });
    }
};

TEST_F(CacheTest, DefaultsAndMaxLookupsOnlyRises)
{
    EXPECT_EQ(cache->DNMethod(), TDNMethod::MethodWinsock);
    EXPECT_EQ(cache->DefTTL(), 3600);
    EXPECT_EQ(cache->MaxLookups(), 5);
    EXPECT_EQ(cache->QTimeout(), 5);
    EXPECT_FALSE(cache->AddLocalhost());
    EXPECT_FALSE(cache->maintTimerActive());
    cache->setMaxLookups(3);
    EXPECT_EQ(cache->MaxLookups(), 5);
    cache->setMaxLookups(7);
    EXPECT_EQ(cache->MaxLookups(), 7);
}

TEST_F(CacheTest, FirstRequestGivesAddressThenCallbackThenCachedUntilLifeRunsOut)
{
    resolver->setAnswer("192.0.2.1", {"first.example"});
    EXPECT_EQ(one("192.0.2.1"), "192.0.2.1");
    EXPECT_TRUE(cache->maintTimerActive());
    EXPECT_EQ(cache->maintTimerInterval(), 1000);
    ASSERT_TRUE(waitCalls(1));
    EXPECT_EQ(calls.first(), std::make_pair(QString("A"), 0));
    EXPECT_EQ(cache->BuildRespList(0), "first.example");
    const TDNItem item = cache->GetDNItem(0);
    EXPECT_EQ(item.DNState, TDNState::StateOK);
    EXPECT_EQ(item.DNReqType, TDNReqType::ReqTypeDnsBack);
    EXPECT_EQ(item.TotResp6, 1);
    EXPECT_EQ(item.TTL, 3600);
    EXPECT_EQ(item.TimeStamp, clock.now);

    // Fresh: at once, no look-up, no callback.
    clock.advance(3599'999);
    EXPECT_EQ(one("192.0.2.1"), "first.example");
    settle();
    EXPECT_EQ(resolver->calls(), 1);
    EXPECT_EQ(calls.size(), 1);

    // Stale: the address again, a new look-up, and the refreshed answer by callback.
    resolver->setAnswer("192.0.2.1", {"second.example"});
    clock.advance(1);
    EXPECT_EQ(one("192.0.2.1", "B"), "192.0.2.1");
    ASSERT_TRUE(waitCalls(2));
    EXPECT_EQ(calls[1], std::make_pair(QString("B"), 0));
    EXPECT_EQ(resolver->calls(), 2);
    EXPECT_EQ(one("192.0.2.1"), "second.example");
    EXPECT_TRUE(logLines.contains("Refreshing Name Request: 192.0.2.1"));
    EXPECT_EQ(logLines.mid(0, 3),
              QStringList({"Adding New Name Request: 192.0.2.1", "WSock-1 Started Look-up for 192.0.2.1",
                           "WSock-1 Look-up OK - first.example for 192.0.2.1"}));
}

TEST_F(CacheTest, RequestWhileRunningStartsNothingAndTheNewestCallerHears)
{
    resolver->holdAll();
    EXPECT_EQ(one("2001:db8::5", "A"), "2001:db8::5");
    EXPECT_EQ(one("2001:db8::5", "B"), "2001:db8::5");
    EXPECT_EQ(cache->itemCount(), 1);
    resolver->releaseAll();
    ASSERT_TRUE(waitCalls(1));
    settle();
    EXPECT_EQ(calls, (QList<std::pair<QString, int>>{{"B", 0}}));
    EXPECT_EQ(resolver->calls(), 1);
    EXPECT_EQ(cache->BuildRespList(0), "host-2001-db8--5.example");
}

TEST_F(CacheTest, FreshAnswerReportsAtOnceUnlessSkipEventAndFallsBackToComponentCallback)
{
    one("192.0.2.2");
    ASSERT_TRUE(waitCalls(1));
    // Without SkipEvent the cached answer is reported at once, inside the call.
    EXPECT_EQ(cache->LookupIPAsync("192.0.2.2", 7, TSocketFamily::sfAny, caller("C")), 0);
    EXPECT_EQ(calls.size(), 2);
    EXPECT_EQ(cache->GetDNItem(0).ReqTag, 7);
    // No per-request callback: the component-wide one.
    int componentCalls = 0;
    cache->OnDNUpdateEvent = [&](QObject*, int) { ++componentCalls; };
    cache->LookupIPAsync("192.0.2.2", 0, TSocketFamily::sfAny, nullptr);
    EXPECT_EQ(componentCalls, 1);
    EXPECT_EQ(calls.size(), 2);
}

TEST_F(CacheTest, SixAddressesGiveFiveLookupsAndOneQueuedThatStillReports)
{
    resolver->holdAll();
    QList<int> numbers;
    for (int i = 1; i <= 6; ++i)
        numbers << cache->LookupRequest(QString("192.0.2.%1").arg(i), 0, false, TDNReqType::ReqTypeDnsBack,
                                        TSocketFamily::sfAny, caller(QString::number(i)), true, QString());
    EXPECT_EQ(numbers, (QList<int>{0, 1, 2, 3, 4, -1}));
    EXPECT_EQ(cache->PendingLookups(), 6);
    for (int n = 1; n <= 5; ++n)
        EXPECT_TRUE(cache->slot(n).Busy);
    EXPECT_EQ(cache->GetDNItem(5).DNState, TDNState::StateNone);
    EXPECT_TRUE(logLines.contains("WSockets all Busy, Request Queued for 192.0.2.6"));
    ASSERT_TRUE(waitFor([&] { return resolver->running() == 5; }));
    EXPECT_EQ(resolver->calls(), 5);

    resolver->releaseAll();
    ASSERT_TRUE(waitCalls(6));
    EXPECT_EQ(resolver->calls(), 6);
    EXPECT_TRUE(calls.contains(std::make_pair(QString("6"), 5)));
    EXPECT_EQ(cache->BuildRespList(5), "host-192-0-2-6.example");
    EXPECT_EQ(cache->PendingLookups(), 0);
}

TEST_F(CacheTest, SilentResolverFailsBetweenFiveAndSixSecondsAndTheFailureStaysFresh)
{
    resolver->holdAll();
    one("192.0.2.9");
    ASSERT_TRUE(waitFor([&] { return resolver->running() == 1; }));
    clock.advance(4999);
    cache->FMaintTimerTimer();
    EXPECT_EQ(cache->GetDNItem(0).DNState, TDNState::StateWaiting);
    EXPECT_TRUE(calls.isEmpty());
    clock.advance(1);
    cache->FMaintTimerTimer();
    EXPECT_EQ(cache->GetDNItem(0).DNState, TDNState::StateFailed);
    EXPECT_EQ(calls.size(), 1);
    EXPECT_EQ(cache->BuildRespList(0), "No Response");
    EXPECT_FALSE(cache->slot(1).Busy);
    EXPECT_TRUE(logLines.contains("WSock-1 Aborting Request for 192.0.2.9"));

    // The abandoned look-up ends later: it must not report nor change the item.
    resolver->releaseAll();
    ASSERT_TRUE(waitFor([&] { return pool->requestCount() == 0; }));
    settle();
    EXPECT_EQ(calls.size(), 1);
    EXPECT_EQ(cache->GetDNItem(0).DNState, TDNState::StateFailed);

    // Fresh for 3600 s from the start of the look-up: no new look-up, no callback.
    clock.advance(3600'000 - 5000 - 1);
    EXPECT_EQ(one("192.0.2.9"), "192.0.2.9");
    settle();
    EXPECT_EQ(resolver->calls(), 1);
    EXPECT_EQ(calls.size(), 1);
    clock.advance(1);
    one("192.0.2.9");
    ASSERT_TRUE(waitCalls(2));
    EXPECT_EQ(resolver->calls(), 2);
    EXPECT_EQ(cache->BuildRespList(0), "host-192-0-2-9.example");
}

TEST_F(CacheTest, TimedOutSlotStartsTheQueuedItem)
{
    resolver->holdAll();
    for (int i = 1; i <= 6; ++i)
        one(QString("192.0.2.%1").arg(i));
    clock.advance(5000);
    cache->FMaintTimerTimer();
    // Five failed; the queued sixth now runs in slot 1.
    EXPECT_EQ(calls.size(), 5);
    EXPECT_EQ(cache->GetDNItem(5).DNState, TDNState::StateWaiting);
    EXPECT_EQ(cache->slot(1).ItemNr, 5);
    resolver->releaseAll();
    ASSERT_TRUE(waitCalls(6));
    settle();
    EXPECT_EQ(calls.size(), 6);
    EXPECT_EQ(cache->GetDNItem(5).DNState, TDNState::StateOK);
}

TEST_F(CacheTest, ResolverErrorFailsTheItem)
{
    resolver->setAnswer("192.0.2.10", {}, -2);
    one("192.0.2.10");
    ASSERT_TRUE(waitCalls(1));
    EXPECT_EQ(cache->GetDNItem(0).DNState, TDNState::StateFailed);
    EXPECT_EQ(cache->GetDNItem(0).TTL, 3600);
    EXPECT_EQ(cache->BuildRespList(0), "No Response");
    EXPECT_TRUE(logLines.contains("WSock-1 Look-up failed for 192.0.2.10"));
}

TEST_F(CacheTest, RefusedTextsReturnMinusOneWithoutCallback)
{
    struct Case
    {
        QString text;
        TDNReqType type;
        QString logLine;
    };
    const QList<Case> cases = {
        {"0.0.0.0", TDNReqType::ReqTypeDnsBack, "Invalid Reverse Name Request: 0.0.0.0"},
        {"", TDNReqType::ReqTypeDnsBack, "Invalid Reverse Name Request: "},
        {"www.example.com", TDNReqType::ReqTypeDnsBack, "Invalid Reverse Name Request: www.example.com"},
        {"192.0.2.256", TDNReqType::ReqTypeDnsBack, "Invalid Reverse Name Request: 192.0.2.256"},
        {"192.0.2", TDNReqType::ReqTypeDnsBack, "Invalid Reverse Name Request: 192.0.2"},
        {"2001:db8::g", TDNReqType::ReqTypeDnsBack, "Invalid Reverse Name Request: 2001:db8::g"},
        {"two words", TDNReqType::ReqTypeDnsForw, "Invalid Forward Name Request: two words"},
        {"a,b", TDNReqType::ReqTypeDnsForw, "Invalid Forward Name Request: a,b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        logLines.clear();
        EXPECT_EQ(cache->LookupRequest(c.text, 0, false, c.type, TSocketFamily::sfAny, caller("A"), false, {}), -1);
        EXPECT_EQ(logLines, QStringList{c.logLine});
        if (c.type == TDNReqType::ReqTypeDnsBack) {
            EXPECT_EQ(one(c.text), c.text);
        }
    }
    settle();
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_EQ(cache->itemCount(), 0);
    EXPECT_EQ(resolver->calls(), 0);
}

TEST_F(CacheTest, SeveralNamesJoinAndLookupIPOneGivesTheFirst)
{
    resolver->setAnswer("192.0.2.20", {"a.example", "b.example"});
    one("192.0.2.20");
    ASSERT_TRUE(waitCalls(1));
    EXPECT_EQ(cache->BuildRespList(0), "a.example | b.example");
    EXPECT_EQ(one("192.0.2.20"), "a.example");

    // Forward answers split by kind: IPv4 first, then the rest.
    resolver->setAnswer("dual.example", {"2001:db8::20", "192.0.2.20"});
    const int nr = cache->LookupHostAsync("dual.example", 0, TSocketFamily::sfAny, caller("F"));
    ASSERT_TRUE(waitCalls(2));
    const TDNItem item = cache->GetDNItem(nr);
    EXPECT_EQ(item.Responses4, QStringList{"192.0.2.20"});
    EXPECT_EQ(item.Responses6, QStringList{"2001:db8::20"});
    EXPECT_EQ(cache->BuildRespList(nr), "192.0.2.20 | 2001:db8::20");
    EXPECT_EQ(cache->LookupHostOne("dual.example", 0, TSocketFamily::sfAny, nullptr), "192.0.2.20");
    EXPECT_EQ(cache->LookupHostOne("dual.example", 0, TSocketFamily::sfAnyIPv6, nullptr), "2001:db8::20");
}

TEST_F(CacheTest, BadItemNumbersGiveEmptyAnswers)
{
    one("192.0.2.30");
    ASSERT_TRUE(waitCalls(1));
    for (int nr : {-1, cache->itemCount()}) {
        EXPECT_EQ(cache->BuildRespList(nr), QString());
        const TDNItem empty = cache->GetDNItem(nr);
        EXPECT_TRUE(empty.Request.isEmpty());
        EXPECT_EQ(empty.DNState, TDNState::StateNone);
    }
}

TEST_F(CacheTest, TableGrowsBy32AndIndexIsSortedCaseInsensitivelyWithExactKeys)
{
    EXPECT_EQ(cache->capacity(), 32);
    for (int i = 0; i < 40; ++i)
        cache->LookupHostAsync(QString("Host%1.example").arg(39 - i, 2, 10, QLatin1Char('0')), 0, TSocketFamily::sfAny,
                               nullptr);
    EXPECT_EQ(cache->itemCount(), 40);
    EXPECT_EQ(cache->capacity(), 64);
    EXPECT_EQ(cache->GetDNItem(0).Request, "Host39.example");
    EXPECT_EQ(cache->GetDNItem(39).Index, 39);
    const auto& index = cache->sortedIndex();
    ASSERT_EQ(index.size(), 40u);
    for (size_t i = 1; i < index.size(); ++i)
        EXPECT_LT(QString::compare(cache->GetDNItem(index[i - 1]).Request, cache->GetDNItem(index[i]).Request,
                                   Qt::CaseInsensitive),
                  0);
    ASSERT_TRUE(waitFor([&] { return cache->PendingLookups() == 0; }));

    // Found case-insensitively but not exactly: a new request that takes over the same item number.
    const int before = cache->itemCount();
    const int nr = cache->LookupHostAsync("host05.example", 3, TSocketFamily::sfAny, nullptr);
    EXPECT_EQ(nr, 34);
    EXPECT_EQ(cache->itemCount(), before);
    EXPECT_EQ(cache->GetDNItem(nr).Request, "host05.example");
    EXPECT_EQ(cache->GetDNItem(nr).DNState, TDNState::StateWaiting);
    EXPECT_TRUE(logLines.contains("Adding New Name Request: host05.example"));
}

TEST_F(CacheTest, PreloadedHostsAnswerWithoutLookup)
{
    cache->setDefHostList({"192.0.2.40 printer.lan"});
    cache->setAddLocalhost(true);
    EXPECT_EQ(one("192.0.2.40"), "printer.lan");
    EXPECT_EQ(one("::1"), "localhost");
    EXPECT_EQ(cache->BuildRespList(cache->LookupIPAsync("::1", 0, TSocketFamily::sfAny, nullptr)),
              "localhost | localhost6");
    settle();
    EXPECT_EQ(resolver->calls(), 0);
}

TEST_F(CacheTest, DestroyingTheCacheWithLookupsRunningReportsNothing)
{
    resolver->holdAll();
    for (int i = 1; i <= 7; ++i)
        one(QString("192.0.2.%1").arg(i));
    cache.reset();
    resolver->releaseAll();
    ASSERT_TRUE(waitFor([&] { return pool->requestCount() == 0; }));
    settle();
    EXPECT_TRUE(calls.isEmpty());
}

} // namespace
