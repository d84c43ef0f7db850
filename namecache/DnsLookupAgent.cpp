#include "DnsLookupAgent.h"

#include "TAsyncDnsLookup.h"

DnsLookupAgent::DnsLookupAgent(std::shared_ptr<TAsyncDnsLookup> pool, QObject* parent)
    : QObject(parent), m_pool(std::move(pool))
{
    m_handle = m_pool->registerTarget(
        this, [this](quint64 id, int, int error, const QStringList& answers) { received(id, error, answers); });
}

DnsLookupAgent::~DnsLookupAgent()
{
    m_pool->unregisterTarget(m_handle);
}

bool DnsLookupAgent::reverseLookup(const QString& address, QString* error)
{
    return start(address, true, error);
}

bool DnsLookupAgent::forwardLookup(const QString& name, QString* error)
{
    return start(name, false, error);
}

bool DnsLookupAgent::start(const QString& name, bool reverse, QString* error)
{
    if (m_current != 0) {
        if (error)
            *error = QStringLiteral("look-up already running");
        return false;
    }
    m_current = m_pool->submit(m_handle, 0, m_family, reverse, name);
    if (m_current == 0) {
        if (error)
            *error = QStringLiteral("resolver pool is shutting down");
        return false;
    }
    return true;
}

void DnsLookupAgent::cancel()
{
    if (m_current != 0)
        m_pool->cancel(m_current);
    // An answer already on its way is recognised as stale by its id.
    m_current = 0;
}

void DnsLookupAgent::received(quint64 requestId, int error, const QStringList& answers)
{
    if (requestId == 0 || requestId != m_current)
        return;
    m_current = 0;
    if (m_onDone) {
        const DoneHandler handler = m_onDone;
        handler(error, answers);
    }
}
