// Cached look-ups (must stay on this thread and cost microseconds) and fresh ones through a resolver
// that answers at once (the pool's round trip, five slots at a time).
#include "TAsyncDnsLookup.h"
#include "TDomainNameCache.h"
#include "fakes/FakeResolver.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    auto resolver = std::make_shared<FakeResolver>();
    auto pool = std::make_shared<TAsyncDnsLookup>(resolver);
    TDomainNameCache cache;
    cache.setLookupPool(pool);

    constexpr int kFresh = 1000;
    constexpr int kCached = 10000;
    auto address = [](int i) { return QStringLiteral("10.%1.%2.%3").arg(i / 65536).arg(i / 256 % 256).arg(i % 256); };

    int answered = 0;
    const TDNUpdateEvent count = [&](QObject*, int) { ++answered; };
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kFresh; ++i)
        cache.LookupIPOne(address(i), 0, TSocketFamily::sfAny, count, QString());
    while (answered < kFresh) {
        if (timer.elapsed() > 60000) {
            std::fprintf(stderr, "fresh look-ups did not finish: %d of %d\n", answered, kFresh);
            return 1;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
    const qint64 freshNs = timer.nsecsElapsed();

    const int callsBefore = resolver->calls();
    answered = 0;
    int named = 0;
    timer.restart();
    for (int i = 0; i < kCached; ++i)
        named += cache.LookupIPOne(address(i % kFresh), 0, TSocketFamily::sfAny, count, QString())
                         .endsWith(QLatin1String(".example"))
                     ? 1
                     : 0;
    const qint64 cachedNs = timer.nsecsElapsed();
    if (resolver->calls() != callsBefore || answered != 0 || named != kCached) {
        std::fprintf(stderr, "cached look-ups left the thread or missed: resolver calls %d, callbacks %d, named %d\n",
                     resolver->calls() - callsBefore, answered, named);
        return 1;
    }

    std::printf("name cache: %d cached look-ups   total %8.2f ms   per look-up %8.3f us\n", kCached, cachedNs / 1e6,
                cachedNs / 1e3 / kCached);
    std::printf("name cache: %d fresh look-ups     total %8.2f ms   per look-up %8.3f us  (%d worker threads)\n",
                kFresh, freshNs / 1e6, freshNs / 1e3 / kFresh, pool->maxThreads());
    return 0;
}
