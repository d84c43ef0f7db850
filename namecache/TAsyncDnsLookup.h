#pragma once

#include "NameResolver.h"
#include "SocketFamily.h"

#include <QStringList>

#include <functional>
#include <memory>

class QObject;

/**
 * @brief Resolver worker pool: runs blocking name look-ups on worker threads (created on demand up to the
 * number of logical processors, each ending after a minute idle) and hands every answer to the thread that
 * created the pool, synchronously and with no lock held. Cancelled look-ups and look-ups whose target is
 * gone never report.
 *
 * Everything but the workers runs on the owning thread (normally the user-interface thread).
 */
class TAsyncDnsLookup
{
public:
    /** @brief Receives one answer on the owning thread: request id, message number, error (0 = ok), answers. */
    using Receiver = std::function<void(quint64 requestId, int msgId, int error, const QStringList& answers)>;

    /** @brief A pool over @p resolver with at most @p maxThreads workers (0: one per logical processor). */
    explicit TAsyncDnsLookup(std::shared_ptr<NameResolver> resolver = NameResolver::system(), int maxThreads = 0);
    /** @brief Cancels everything still queued or running; workers end after their current resolver call. */
    ~TAsyncDnsLookup();
    TAsyncDnsLookup(const TAsyncDnsLookup&) = delete;
    TAsyncDnsLookup& operator=(const TAsyncDnsLookup&) = delete;

    /** @brief The pool of the calling thread, made on first use with the system resolver. */
    static std::shared_ptr<TAsyncDnsLookup> forThisThread();

    /**
     * @brief Registers a target: its answers are passed to @p receiver on the owning thread while
     * @p context lives. Returns the target's handle.
     */
    int registerTarget(QObject* context, Receiver receiver);
    /** @brief Forgets a target and cancels its requests; answers on their way are dropped. */
    void unregisterTarget(int handle);

    /**
     * @brief Queues a look-up of @p name for the target @p handle: a reverse one (numeric address to names)
     * or a forward one (host name to address texts). Returns the request id, or 0 when refused. When no
     * worker thread can be started, the look-up still answers: with the error, from the event loop.
     */
    quint64 submit(int handle, int msgId, TSocketFamily family, bool reverse, const QString& name);
    /** @brief Cancels a queued or running request; false when it is unknown or already being delivered. */
    bool cancel(quint64 requestId);

    /** @brief Worker threads alive now. */
    int threadCount() const;
    int maxThreads() const;
    /** @brief Requests queued, running or being delivered. */
    int requestCount() const;
    /** @brief How long an idle worker waits for work before it ends (default 60000 ms). */
    void setThreadIdleTimeoutMsec(int msec);
    int threadIdleTimeoutMsec() const;

private:
    struct Shared;
    struct Worker;
    struct Request;
    static void runWorker(std::shared_ptr<Shared> s, std::shared_ptr<Worker> w);
    static void deliver(Shared& s, Worker& w, const std::shared_ptr<Request>& req, int error);
    static void handOver(Shared& s);
    /** @brief Ends a queued request with an error (no worker could be started for it). */
    static void failQueued(Shared& s, quint64 requestId, int error);

    std::shared_ptr<Shared> m_shared;
};
