#include "DnsLookupAgent.h"
#include "TAsyncDnsLookup.h"
#include "TDomainNameCache.h"
#include "WaitFor.h"
#include "fakes/FakeResolver.h"

#include <QFile>
#include <QObject>
#include <QThread>

#include <cerrno>
#include <iostream>

#include <sys/resource.h>

#include <gtest/gtest.h>

namespace {

struct Answer
{
    quint64 id;
    int error;
    QStringList answers;
    bool onOwnerThread;
};

/// A target that records what the pool hands it.
struct Recorder
{
    QObject context;
    QList<Answer> answers;
    TAsyncDnsLookup::Receiver receiver()
    {
        return [this](quint64 id, int, int error, const QStringList& list) {
            answers.append({id, error, list, QThread::currentThread() == context.thread()});
        };
    }
};

TEST(AsyncDnsLookup, WorkersAreCappedCreatedOnDemandAndEndWhenIdle)
{
    auto resolver = std::make_shared<FakeResolver>();
    auto pool = std::make_shared<TAsyncDnsLookup>(resolver, 2);
    pool->setThreadIdleTimeoutMsec(50);
    EXPECT_EQ(pool->threadCount(), 0);
    Recorder rec;
    const int target = pool->registerTarget(&rec.context, rec.receiver());
    resolver->holdAll();
    for (int i = 0; i < 6; ++i)
        pool->submit(target, 0, TSocketFamily::sfAny, true, QString("192.0.2.%1").arg(i));
    ASSERT_TRUE(waitFor([&] { return resolver->running() == 2; }));
    settle(30);
    EXPECT_EQ(pool->threadCount(), 2);
    EXPECT_EQ(resolver->running(), 2);
    resolver->releaseAll();
    ASSERT_TRUE(waitFor([&] { return rec.answers.size() == 6; }));
    EXPECT_EQ(resolver->peakRunning(), 2);
    for (const Answer& a : rec.answers) {
        EXPECT_TRUE(a.onOwnerThread);
        EXPECT_EQ(a.error, 0);
    }
    ASSERT_TRUE(waitFor([&] { return pool->threadCount() == 0; }));
    // A new request after the workers ended starts one again.
    pool->submit(target, 0, TSocketFamily::sfAny, true, "192.0.2.99");
    ASSERT_TRUE(waitFor([&] { return rec.answers.size() == 7; }));
    pool->unregisterTarget(target);
}

TEST(AsyncDnsLookup, NoThreadToBeHadEndsTheLookUpWithTheError)
{
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "sanitizers map memory of their own, so an address-space limit would hit them first";
#endif
    // An address-space limit just above what the process uses leaves no room for a thread's stack.
    QFile status("/proc/self/status");
    ASSERT_TRUE(status.open(QIODevice::ReadOnly));
    qulonglong vmKb = 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmSize:"))
            vmKb = line.mid(7).trimmed().split(' ').value(0).toULongLong();
    ASSERT_GT(vmKb, 0u);
    auto resolver = std::make_shared<FakeResolver>();
    TAsyncDnsLookup pool(resolver, 2);
    Recorder rec;
    const int target = pool.registerTarget(&rec.context, rec.receiver());
    rlimit old{};
    getrlimit(RLIMIT_AS, &old);
    rlimit tight = old;
    tight.rlim_cur = rlim_t(vmKb + 1024) * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
    const quint64 id = pool.submit(target, 0, TSocketFamily::sfAny, true, "192.0.2.7");
    const int threads = pool.threadCount();
    setrlimit(RLIMIT_AS, &old);
    if (threads != 0)
        GTEST_SKIP() << "a thread could still be started under the limit";
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(waitFor([&] { return rec.answers.size() == 1; }));
    EXPECT_EQ(rec.answers[0].id, id);
    EXPECT_EQ(rec.answers[0].error, EAGAIN);
    EXPECT_EQ(pool.requestCount(), 0);
    // Nothing is left marked busy: the next look-up starts a worker and is answered.
    pool.submit(target, 0, TSocketFamily::sfAny, true, "192.0.2.8");
    ASSERT_TRUE(waitFor([&] { return rec.answers.size() == 2; }));
    EXPECT_EQ(rec.answers[1].error, 0);
    pool.unregisterTarget(target);
}

TEST(AsyncDnsLookup, AnswersAndErrorsPassThroughUnchanged)
{
    auto resolver = std::make_shared<FakeResolver>();
    resolver->setAnswer("192.0.2.1", {"a.example", "b.example", "xn--bcher-kva.example"});
    resolver->setAnswer("192.0.2.2", {}, -5);
    TAsyncDnsLookup pool(resolver);
    Recorder rec;
    const int target = pool.registerTarget(&rec.context, rec.receiver());
    const quint64 first = pool.submit(target, 0, TSocketFamily::sfAny, true, "192.0.2.1");
    ASSERT_TRUE(waitFor([&] { return rec.answers.size() == 1; }));
    const quint64 second = pool.submit(target, 0, TSocketFamily::sfAny, true, "192.0.2.2");
    ASSERT_TRUE(waitFor([&] { return rec.answers.size() == 2; }));
    EXPECT_EQ(rec.answers[0].id, first);
    EXPECT_EQ(rec.answers[0].answers, QStringList({"a.example", "b.example", "xn--bcher-kva.example"}));
    EXPECT_EQ(rec.answers[1].id, second);
    EXPECT_EQ(rec.answers[1].error, -5);
    pool.unregisterTarget(target);
}

TEST(AsyncDnsLookup, CancelledRequestsAndGoneTargetsNeverReport)
{
    auto resolver = std::make_shared<FakeResolver>();
    TAsyncDnsLookup pool(resolver, 1);
    Recorder kept;
    auto gone = std::make_unique<Recorder>();
    const int keptTarget = pool.registerTarget(&kept.context, kept.receiver());
    const int goneTarget = pool.registerTarget(&gone->context, gone->receiver());
    resolver->holdAll();
    const quint64 running = pool.submit(keptTarget, 0, TSocketFamily::sfAny, true, "192.0.2.1");
    ASSERT_TRUE(waitFor([&] { return resolver->running() == 1; }));
    const quint64 queued = pool.submit(keptTarget, 0, TSocketFamily::sfAny, true, "192.0.2.2");
    pool.submit(goneTarget, 0, TSocketFamily::sfAny, true, "192.0.2.3");
    const quint64 last = pool.submit(keptTarget, 0, TSocketFamily::sfAny, true, "192.0.2.4");
    EXPECT_TRUE(pool.cancel(running));
    EXPECT_TRUE(pool.cancel(queued));
    EXPECT_FALSE(pool.cancel(queued));
    pool.unregisterTarget(goneTarget);
    gone.reset();
    resolver->releaseAll();
    ASSERT_TRUE(waitFor([&] { return kept.answers.size() == 1; }));
    settle();
    ASSERT_EQ(kept.answers.size(), 1);
    EXPECT_EQ(kept.answers[0].id, last);
    // The cancelled queued request and the gone target's one never reached the resolver.
    EXPECT_EQ(resolver->asked(), QStringList({"192.0.2.1", "192.0.2.4"}));
    pool.unregisterTarget(keptTarget);
}

TEST(AsyncDnsLookup, AgentDeletedWhileAnswerIsOnItsWayDropsIt)
{
    auto resolver = std::make_shared<FakeResolver>();
    auto pool = std::make_shared<TAsyncDnsLookup>(resolver);
    auto agent = std::make_unique<DnsLookupAgent>(pool);
    int reports = 0;
    agent->setOnDone([&](int, const QStringList&) { ++reports; });
    ASSERT_TRUE(agent->reverseLookup("192.0.2.1"));
    EXPECT_TRUE(agent->isLookingUp());
    EXPECT_FALSE(agent->reverseLookup("192.0.2.2")); // one at a time
    // The worker has the answer and waits for this thread, which deletes the agent before serving it.
    ASSERT_TRUE(waitQuietly([&] { return resolver->calls() == 1; }));
    QThread::msleep(20);
    agent.reset();
    settle();
    EXPECT_EQ(reports, 0);
}

TEST(AsyncDnsLookup, PoolDestroyedWhileWorkersHoldAnswersOrLookUp)
{
    auto resolver = std::make_shared<FakeResolver>();
    Recorder rec;
    {
        TAsyncDnsLookup pool(resolver, 4);
        const int target = pool.registerTarget(&rec.context, rec.receiver());
        resolver->hold("192.0.2.9");
        pool.submit(target, 0, TSocketFamily::sfAny, true, "192.0.2.9");
        for (int i = 1; i <= 3; ++i)
            pool.submit(target, 0, TSocketFamily::sfAny, true, QString("192.0.2.%1").arg(i));
        // The three answered workers now wait for this thread, which does not run its loop.
        ASSERT_TRUE(waitQuietly([&] { return resolver->calls() == 4 && resolver->running() == 1; }));
        QThread::msleep(50);
    }
    resolver->releaseAll();
    settle();
    EXPECT_TRUE(rec.answers.isEmpty());
}

TEST(AsyncDnsLookup, ThreadPoolIsSharedPerThread)
{
    EXPECT_EQ(TAsyncDnsLookup::forThisThread(), TAsyncDnsLookup::forThisThread());
    EXPECT_EQ(TAsyncDnsLookup::forThisThread()->maxThreads(), std::max(1, QThread::idealThreadCount()));
    EXPECT_EQ(TAsyncDnsLookup::forThisThread()->threadIdleTimeoutMsec(), 60000);
}

/// True when /etc/hosts names @p address, so the system resolver answers from the file and sends no query.
bool hostsFileNames(const QString& address)
{
    QFile hosts("/etc/hosts");
    if (!hosts.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : hosts.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 2 && fields[0] == address.toLatin1())
            return true;
    }
    return false;
}

TEST(SystemResolver, LoopbackAddressesResolveThroughTheCache)
{
    TDomainNameCache cache; // the real pool, the system resolver, the steady clock
    QMap<QString, int> reported;
    int tried = 0;
    for (const QString& address : {QStringLiteral("127.0.0.1"), QStringLiteral("::1")}) {
        if (!hostsFileNames(address)) {
            // Not in the hosts file: the resolver would ask a DNS server, which tests must not do.
            std::cout << "[   NOTE   ] " << address.toStdString() << " is not in /etc/hosts; not resolved\n";
            continue;
        }
        ++tried;
        EXPECT_EQ(cache.LookupIPOne(address, 0, TSocketFamily::sfAny,
                                    [&, address](QObject*, int nr) { reported[address] = nr; }, {}),
                  address);
    }
    ASSERT_TRUE(waitFor([&] { return reported.size() == tried; }, 8000));
    for (auto it = reported.cbegin(); it != reported.cend(); ++it) {
        const TDNItem item = cache.GetDNItem(it.value());
        EXPECT_EQ(item.DNState, TDNState::StateOK) << it.key().toStdString();
        ASSERT_GE(item.TotResp6, 1);
        EXPECT_FALSE(item.Responses6.first().isEmpty());
        EXPECT_EQ(cache.LookupIPOne(it.key(), 0, TSocketFamily::sfAny, nullptr, {}), item.Responses6.first());
    }
    if (reported.contains("127.0.0.1")) {
        EXPECT_TRUE(cache.BuildRespList(reported["127.0.0.1"]).contains("localhost"));
    }

    // A forward look-up of localhost, IPv4 first.
    auto pool = TAsyncDnsLookup::forThisThread();
    Recorder rec;
    const int target = pool->registerTarget(&rec.context, rec.receiver());
    pool->submit(target, 0, TSocketFamily::sfAnyIPv4, false, "localhost");
    ASSERT_TRUE(waitFor([&] { return rec.answers.size() == 1; }, 8000));
    EXPECT_EQ(rec.answers[0].error, 0);
    ASSERT_FALSE(rec.answers[0].answers.isEmpty());
    EXPECT_EQ(rec.answers[0].answers.first(), "127.0.0.1");
    pool->unregisterTarget(target);
}

} // namespace
