#include "TAsyncDnsLookup.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include <netinet/in.h>

namespace {

/// Manual-reset wake-up event of one worker; created signalled.
class WakeEvent
{
public:
    void set()
    {
        std::lock_guard lock(m_mutex);
        m_signalled = true;
        m_cv.notify_all();
    }
    void reset()
    {
        std::lock_guard lock(m_mutex);
        m_signalled = false;
    }
    /// True when signalled, false when the wait timed out.
    bool wait(int msec)
    {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::milliseconds(msec), [this] { return m_signalled; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_signalled = true;
};

} // namespace

/// Lives on the owning thread; workers call drain() through a blocking queued call.
class DnsRelay : public QObject
{
    Q_OBJECT
public:
    explicit DnsRelay(std::function<void()> drain) : m_drain(std::move(drain)) {}
    Q_INVOKABLE void drain() { m_drain(); }

private:
    std::function<void()> m_drain;
};

struct TAsyncDnsLookup::Request
{
    quint64 id = 0;
    int FWndHandle = 0;
    int FMsgID = 0;
    TSocketFamily FSocketFamily = TSocketFamily::sfAny;
    int FProtocol = IPPROTO_TCP;
    int FState = 0; // 0 queued, 1 running, 2 delivered
    bool FReverse = false;
    bool FCanceled = false;
    QString FLookupName;
};

struct TAsyncDnsLookup::Worker
{
    WakeEvent FEvent;
    bool FBusy = true;          // guarded by FThreadsLock
    QStringList FDnsResultList; // the worker's own, reused; handed over under FQueueLock
};

struct TAsyncDnsLookup::Shared
{
    struct Target
    {
        QPointer<QObject> context; // touched on the owning thread only
        Receiver receiver;
    };
    struct Delivery
    {
        quint64 id;
        int handle;
        int msgId;
        int error;
        QStringList answers;
    };

    std::shared_ptr<NameResolver> resolver;
    int FMaxThreads = 1;
    const int FMinThreads = 0;
    std::atomic<int> FThreadIdleTimeoutMsec{60000};
    std::atomic<bool> FDestroying{false};

    // FQueueLock guards the queue, the request states, the targets, the mailbox and inDelivery.
    std::mutex FQueueLock;
    std::deque<std::shared_ptr<Request>> FQueue;
    std::unordered_map<int, Target> targets;
    std::deque<Delivery> mailbox;
    int inDelivery = 0;
    int nextHandle = 1;
    quint64 nextId = 1;

    // FThreadsLock guards the thread list and the busy flags. Never held together with FQueueLock.
    std::mutex FThreadsLock;
    std::vector<std::shared_ptr<Worker>> FThreads;

    DnsRelay* relay = nullptr;
};

TAsyncDnsLookup::TAsyncDnsLookup(std::shared_ptr<NameResolver> resolver, int maxThreads)
    : m_shared(std::make_shared<Shared>())
{
    Shared& s = *m_shared;
    s.resolver = resolver ? std::move(resolver) : NameResolver::system();
    s.FMaxThreads = std::max(1, maxThreads > 0 ? maxThreads : QThread::idealThreadCount());
    Shared* sp = &s;
    s.relay = new DnsRelay([sp] {
        // On the owning thread, while the delivering worker waits. The answers move out under the lock, so
        // the hand-over is ordered for the worker that reuses its list afterwards.
        std::deque<Shared::Delivery> batch;
        std::vector<Shared::Target> targets;
        {
            std::lock_guard lock(sp->FQueueLock);
            if (sp->FDestroying)
                return;
            batch.swap(sp->mailbox);
            for (const auto& d : batch) {
                auto it = sp->targets.find(d.handle);
                targets.push_back(it == sp->targets.end() ? Shared::Target{} : it->second);
            }
        }
        for (size_t i = 0; i < batch.size(); ++i) {
            QObject* context = targets[i].context.data();
            if (!context || !targets[i].receiver)
                continue;
            // The receiver runs from the event loop, not inside this call: it may well delete the pool.
            QMetaObject::invokeMethod(
                context,
                [receiver = targets[i].receiver, d = std::move(batch[i])] {
                    receiver(d.id, d.msgId, d.error, d.answers);
                },
                Qt::QueuedConnection);
        }
    });
}

TAsyncDnsLookup::~TAsyncDnsLookup()
{
    Shared& s = *m_shared;
    {
        std::lock_guard lock(s.FQueueLock);
        s.FDestroying = true;
        std::erase_if(s.FQueue, [](const std::shared_ptr<Request>& r) { return r->FState == 0; });
        for (auto& r : s.FQueue)
            r->FCanceled = true;
        s.mailbox.clear();
        s.targets.clear();
    }
    {
        std::lock_guard lock(s.FThreadsLock);
        for (auto& w : s.FThreads)
            w->FEvent.set();
    }
    // A worker may be blocked handing an answer to this thread: serve its call (it returns at once) so
    // the relay can go.
    for (;;) {
        {
            std::lock_guard lock(s.FQueueLock);
            if (s.inDelivery == 0)
                break;
        }
        QCoreApplication::sendPostedEvents(s.relay, QEvent::MetaCall);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    delete s.relay;
    s.relay = nullptr;
}

std::shared_ptr<TAsyncDnsLookup> TAsyncDnsLookup::forThisThread()
{
    thread_local std::shared_ptr<TAsyncDnsLookup> pool;
    if (!pool)
        pool = std::make_shared<TAsyncDnsLookup>();
    return pool;
}

int TAsyncDnsLookup::registerTarget(QObject* context, Receiver receiver)
{
    Shared& s = *m_shared;
    std::lock_guard lock(s.FQueueLock);
    const int handle = s.nextHandle++;
    s.targets[handle] = Shared::Target{context, std::move(receiver)};
    return handle;
}

void TAsyncDnsLookup::unregisterTarget(int handle)
{
    Shared& s = *m_shared;
    std::lock_guard lock(s.FQueueLock);
    s.targets.erase(handle);
    std::erase_if(s.FQueue,
                  [handle](const std::shared_ptr<Request>& r) { return r->FWndHandle == handle && r->FState == 0; });
    for (auto& r : s.FQueue)
        if (r->FWndHandle == handle)
            r->FCanceled = true;
    std::erase_if(s.mailbox, [handle](const Shared::Delivery& d) { return d.handle == handle; });
}

quint64 TAsyncDnsLookup::submit(int handle, int msgId, TSocketFamily family, bool reverse, const QString& name)
{
    Shared& s = *m_shared;
    quint64 id = 0;
    {
        std::lock_guard lock(s.FQueueLock);
        if (s.FDestroying || !s.targets.count(handle))
            return 0;
        auto req = std::make_shared<Request>();
        req->id = id = s.nextId++;
        req->FWndHandle = handle;
        req->FMsgID = msgId;
        req->FSocketFamily = family;
        req->FReverse = reverse;
        req->FLookupName = name;
        s.FQueue.push_back(std::move(req));
    }
    // Wake an idle worker, or start one while below the limit; otherwise the request waits its turn.
    std::lock_guard lock(s.FThreadsLock);
    for (auto& w : s.FThreads) {
        if (!w->FBusy) {
            w->FBusy = true;
            w->FEvent.set();
            return id;
        }
    }
    if (int(s.FThreads.size()) < s.FMaxThreads) {
        auto w = std::make_shared<Worker>();
        s.FThreads.push_back(w);
        std::thread(&TAsyncDnsLookup::runWorker, m_shared, w).detach();
    }
    return id;
}

bool TAsyncDnsLookup::cancel(quint64 requestId)
{
    Shared& s = *m_shared;
    std::lock_guard lock(s.FQueueLock);
    auto it = std::find_if(s.FQueue.begin(), s.FQueue.end(),
                           [requestId](const std::shared_ptr<Request>& r) { return r->id == requestId; });
    if (it == s.FQueue.end() || (*it)->FState == 2)
        return false;
    if ((*it)->FState == 0)
        s.FQueue.erase(it);
    else
        (*it)->FCanceled = true;
    return true;
}

int TAsyncDnsLookup::threadCount() const
{
    std::lock_guard lock(m_shared->FThreadsLock);
    return int(m_shared->FThreads.size());
}

int TAsyncDnsLookup::maxThreads() const
{
    return m_shared->FMaxThreads;
}

int TAsyncDnsLookup::requestCount() const
{
    std::lock_guard lock(m_shared->FQueueLock);
    return int(m_shared->FQueue.size());
}

void TAsyncDnsLookup::setThreadIdleTimeoutMsec(int msec)
{
    m_shared->FThreadIdleTimeoutMsec = std::max(1, msec);
}

int TAsyncDnsLookup::threadIdleTimeoutMsec() const
{
    return m_shared->FThreadIdleTimeoutMsec;
}

void TAsyncDnsLookup::removeRequest(Shared& s, const std::shared_ptr<Request>& req)
{
    std::lock_guard lock(s.FQueueLock);
    auto it = std::find(s.FQueue.begin(), s.FQueue.end(), req);
    if (it != s.FQueue.end())
        s.FQueue.erase(it);
}

void TAsyncDnsLookup::runWorker(std::shared_ptr<Shared> sp, std::shared_ptr<Worker> w)
{
    Shared& s = *sp;
    auto leave = [&] {
        std::lock_guard lock(s.FThreadsLock);
        std::erase(s.FThreads, w);
    };
    for (;;) {
        if (s.FDestroying)
            return leave();
        const bool signalled = w->FEvent.wait(s.FThreadIdleTimeoutMsec);
        if (s.FDestroying)
            return leave();
        if (!signalled) {
            // Idle for the whole wait: end, unless work has just been handed to us.
            std::unique_lock lock(s.FThreadsLock, std::try_to_lock);
            if (lock.owns_lock() && !w->FBusy && int(s.FThreads.size()) > s.FMinThreads) {
                std::erase(s.FThreads, w);
                return;
            }
        }
        std::shared_ptr<Request> req;
        {
            std::lock_guard lock(s.FQueueLock);
            for (auto& r : s.FQueue) {
                if (r->FState == 0) {
                    r->FState = 1;
                    req = r;
                    break;
                }
            }
        }
        if (!req) {
            w->FEvent.reset();
            {
                std::lock_guard lock(s.FThreadsLock);
                w->FBusy = false;
            }
            // A request queued while we still looked busy found no idle worker; take it ourselves.
            bool pending = false;
            {
                std::lock_guard lock(s.FQueueLock);
                pending = std::any_of(s.FQueue.begin(), s.FQueue.end(),
                                      [](const std::shared_ptr<Request>& r) { return r->FState == 0; });
            }
            if (pending) {
                std::lock_guard lock(s.FThreadsLock);
                w->FBusy = true;
                w->FEvent.set();
            }
            continue;
        }
        w->FDnsResultList.clear();
        const int error = s.resolver->resolve(req->FLookupName, req->FReverse, req->FSocketFamily, w->FDnsResultList);
        deliver(s, *w, req, error);
    }
}

void TAsyncDnsLookup::deliver(Shared& s, Worker& w, const std::shared_ptr<Request>& req, int error)
{
    bool handOver = false;
    {
        std::lock_guard lock(s.FQueueLock);
        if (!s.FDestroying && !req->FCanceled && s.targets.count(req->FWndHandle)) {
            req->FState = 2;
            s.mailbox.push_back({req->id, req->FWndHandle, req->FMsgID, error, w.FDnsResultList});
            ++s.inDelivery;
            handOver = true;
        }
    }
    if (handOver) {
        // Synchronous, with no lock held; the pool's destructor serves this call before the relay goes.
        QMetaObject::invokeMethod(s.relay, "drain", Qt::BlockingQueuedConnection);
        std::lock_guard lock(s.FQueueLock);
        --s.inDelivery;
    }
    removeRequest(s, req);
}

#include "TAsyncDnsLookup.moc"
