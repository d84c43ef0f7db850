#pragma once

#include "DnsTransport.h"

#include <deque>
#include <functional>
#include <vector>

/// A DNS transport that answers each exchange with the next scripted function of the query, and keeps the queries.
class FakeDnsTransport : public DnsTransport
{
public:
    using Script = std::function<DnsExchangeResult(const QByteArray& query)>;

    void push(Script step) { m_script.push_back(std::move(step)); }

    struct Sent
    {
        QByteArray query;
        bool tcp = false;
    };
    std::vector<Sent> sent;

    DnsExchangeResult exchangeUdp(const DnsServerAddress&, const QByteArray& query,
                                  const std::function<bool(const QByteArray&)>& accept, QDeadlineTimer) override
    {
        DnsExchangeResult r = next(query, false);
        if (r.status == DnsExchangeStatus::Answered && !accept(r.reply))
            return {DnsExchangeStatus::TimedOut, {}, 110};
        return r;
    }
    DnsExchangeResult exchangeTcp(const DnsServerAddress&, const QByteArray& query, QDeadlineTimer) override
    {
        return next(query, true);
    }

private:
    DnsExchangeResult next(const QByteArray& query, bool tcp)
    {
        sent.push_back({query, tcp});
        if (m_script.empty())
            return {DnsExchangeStatus::TimedOut, {}, 110};
        Script step = std::move(m_script.front());
        m_script.pop_front();
        return step(query);
    }

    std::deque<Script> m_script;
};
