#include "TAsyncDnsLookup.h"

#include <QObject>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <netinet/in.h>
#include <unistd.h>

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
    bool FHandedOver = false; // the owning thread has taken the answer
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
        std::shared_ptr<Request> request;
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

    // FQueueLock guards the queue, the request states, the targets, the mailbox and the wake-up pipe.
    std::mutex FQueueLock;
    std::condition_variable handedOver; // a delivering worker waits on it for the owning thread
    std::deque<std::shared_ptr<Request>> FQueue;
    std::unordered_map<int, Target> targets;
    std::deque<Delivery> mailbox;
    int wakeFds[2] = {-1, -1}; // workers write a byte, the owning thread's notifier reads
    int nextHandle = 1;
    quint64 nextId = 1;

    // FThreadsLock guards the thread list and the busy flags. Never held together with FQueueLock.
    std::mutex FThreadsLock;
    std::vector<std::shared_ptr<Worker>> FThreads;

    QSocketNotifier* notifier = nullptr;
};

TAsyncDnsLookup::TAsyncDnsLookup(std::shared_ptr<NameResolver> resolver, int maxThreads)
    : m_shared(std::make_shared<Shared>())
{
    Shared& s = *m_shared;
    s.resolver = resolver ? std::move(resolver) : NameResolver::system();
    s.FMaxThreads = std::max(1, maxThreads > 0 ? maxThreads : QThread::idealThreadCount());
    // Workers wake this thread through a pipe rather than through Qt, so they never call into the toolkit.
    if (pipe2(s.wakeFds, O_NONBLOCK | O_CLOEXEC) != 0)
        qFatal("resolver pool: no wake-up pipe: %s", strerror(errno));
    s.notifier = new QSocketNotifier(s.wakeFds[0], QSocketNotifier::Read);
    Shared* sp = &s;
    QObject::connect(s.notifier, &QSocketNotifier::activated, s.notifier, [sp] { handOver(*sp); });
}

void TAsyncDnsLookup::handOver(Shared& s)
{
    // On the owning thread, while the delivering workers wait: take their answers under the lock.
    char sink[64];
    while (read(s.wakeFds[0], sink, sizeof sink) > 0) {
    }
    std::deque<Shared::Delivery> batch;
    std::vector<Shared::Target> targets;
    {
        std::lock_guard lock(s.FQueueLock);
        if (s.FDestroying)
            return;
        batch.swap(s.mailbox);
        for (auto& d : batch) {
            d.request->FHandedOver = true;
            auto it = s.targets.find(d.handle);
            targets.push_back(it == s.targets.end() ? Shared::Target{} : it->second);
        }
    }
    s.handedOver.notify_all();
    for (size_t i = 0; i < batch.size(); ++i) {
        QObject* context = targets[i].context.data();
        if (!context || !targets[i].receiver)
            continue;
        // The receiver runs from the event loop, not inside this call: it may well delete the pool.
        QMetaObject::invokeMethod(
            context,
            [receiver = targets[i].receiver, d = std::move(batch[i])] { receiver(d.id, d.msgId, d.error, d.answers); },
            Qt::QueuedConnection);
    }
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
        // No worker writes to the pipe once it has seen FDestroying under this lock.
        delete s.notifier;
        s.notifier = nullptr;
        close(s.wakeFds[0]);
        close(s.wakeFds[1]);
    }
    s.handedOver.notify_all();
    std::lock_guard lock(s.FThreadsLock);
    for (auto& w : s.FThreads)
        w->FEvent.set();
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
    // Answers already waiting for this thread are dropped; their workers need not wait any longer.
    std::erase_if(s.mailbox, [handle](const Shared::Delivery& d) {
        if (d.handle != handle)
            return false;
        d.request->FHandedOver = true;
        return true;
    });
    s.handedOver.notify_all();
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
    int startError = 0;
    {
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
            // Registered only once its thread runs: a worker without one would look busy for ever.
            try {
                std::thread(&TAsyncDnsLookup::runWorker, m_shared, w).detach();
                s.FThreads.push_back(w);
            } catch (const std::system_error& e) {
                // With other workers the request waits for one of them; with none it could never run.
                if (s.FThreads.empty())
                    startError = e.code().value() ? e.code().value() : EAGAIN;
            }
        }
    }
    if (startError)
        failQueued(s, id, startError);
    return id;
}

void TAsyncDnsLookup::failQueued(Shared& s, quint64 requestId, int error)
{
    std::lock_guard lock(s.FQueueLock);
    auto it = std::find_if(s.FQueue.begin(), s.FQueue.end(),
                           [requestId](const std::shared_ptr<Request>& r) { return r->id == requestId; });
    if (it == s.FQueue.end() || (*it)->FState != 0)
        return;
    const std::shared_ptr<Request> req = *it;
    s.FQueue.erase(it);
    // Answered like any look-up, from the event loop: the caller is still inside submit().
    req->FState = 2;
    s.mailbox.push_back({req, req->id, req->FWndHandle, req->FMsgID, error, {}});
    const char one = 1;
    [[maybe_unused]] const ssize_t n = write(s.wakeFds[1], &one, 1);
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
    std::unique_lock lock(s.FQueueLock);
    if (!s.FDestroying && !req->FCanceled && s.targets.count(req->FWndHandle)) {
        req->FState = 2;
        s.mailbox.push_back({req, req->id, req->FWndHandle, req->FMsgID, error, w.FDnsResultList});
        const char one = 1;
        // A full pipe already holds a wake-up, so a failed write loses nothing.
        [[maybe_unused]] const ssize_t n = write(s.wakeFds[1], &one, 1);
        // Synchronous: wait (holding nothing) until the owning thread has taken the answer.
        s.handedOver.wait(lock, [&] { return req->FHandedOver || s.FDestroying; });
    }
    auto it = std::find(s.FQueue.begin(), s.FQueue.end(), req);
    if (it != s.FQueue.end())
        s.FQueue.erase(it);
}
