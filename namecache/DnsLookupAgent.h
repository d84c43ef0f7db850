#pragma once

#include "SocketFamily.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

class TAsyncDnsLookup;

/**
 * @brief A look-up agent on the owning thread: runs one look-up at a time through the resolver worker pool
 * and reports its end (error code, answer texts) through its done handler, from the event loop.
 * A cancelled look-up never reports; neither does one of a destroyed agent.
 */
class DnsLookupAgent : public QObject
{
    Q_OBJECT
public:
    using DoneHandler = std::function<void(int error, const QStringList& answers)>;

    explicit DnsLookupAgent(std::shared_ptr<TAsyncDnsLookup> pool, QObject* parent = nullptr);
    ~DnsLookupAgent() override;

    void setOnDone(DoneHandler handler) { m_onDone = std::move(handler); }
    TSocketFamily family() const { return m_family; }
    void setFamily(TSocketFamily family) { m_family = family; }

    /** @brief Starts a reverse look-up (numeric address to names). False, with @p error, when not started. */
    bool reverseLookup(const QString& address, QString* error = nullptr);
    /** @brief Starts a forward look-up (host name to addresses). False, with @p error, when not started. */
    bool forwardLookup(const QString& name, QString* error = nullptr);
    /** @brief Whether a look-up is running. */
    bool isLookingUp() const { return m_current != 0; }
    /** @brief Abandons the running look-up, if any: its answer will not be reported. */
    void cancel();

private:
    bool start(const QString& name, bool reverse, QString* error);
    void received(quint64 requestId, int error, const QStringList& answers);

    std::shared_ptr<TAsyncDnsLookup> m_pool;
    int m_handle = 0;
    quint64 m_current = 0;
    TSocketFamily m_family = TSocketFamily::sfAny;
    DoneHandler m_onDone;
};
