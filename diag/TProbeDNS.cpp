#include "TProbeDNS.h"

#include <QRandomGenerator>

#include <cerrno>
#include <cstring>

namespace {

constexpr int RcodeFormErr = 1;
constexpr int RcodeNotImp = 4;

QString seconds(int ms)
{
    return QString::number(ms / 1000.0, 'g', 3);
}

} // namespace

TProbeDNS::TProbeDNS(std::unique_ptr<DnsTransport> transport) : m_transport(std::move(transport)) {}

QByteArray TProbeDNS::exchange(const DnsServerAddress& server, const QByteArray& query, bool tcp,
                               QDeadlineTimer deadline)
{
    const DnsExchangeResult result =
        tcp ? m_transport->exchangeTcp(server, query, deadline)
            : m_transport->exchangeUdp(
                  server, query, [&query](const QByteArray& reply) { return IsDnsReplyTo(reply, query); }, deadline);
    const QString where = DnsServerAddressText(server);
    const QString over = tcp ? QStringLiteral(" over TCP") : QString();
    switch (result.status) {
    case DnsExchangeStatus::Answered:
        break;
    case DnsExchangeStatus::Refused:
        throw EProbeDNS(
            ECONNREFUSED,
            tcp ? QStringLiteral("Connection refused: %1 answered truncated over UDP but takes no TCP").arg(where)
                : QStringLiteral("Connection refused: no DNS server at %1").arg(where));
    case DnsExchangeStatus::TimedOut:
        throw EProbeDNS(ETIMEDOUT,
                        QStringLiteral("No answer from %1%2 within %3 s").arg(where, over, seconds(m_timeoutMs)));
    case DnsExchangeStatus::Failed:
        throw EProbeDNS(result.error, QStringLiteral("Cannot ask %1%2: %3")
                                          .arg(where, over, QString::fromLocal8Bit(std::strerror(result.error))));
    }
    if (tcp && !IsDnsReplyTo(result.reply, query))
        throw EProbeDNS(EBADMSG, QStringLiteral("The answer from %1 over TCP does not match the query").arg(where));
    return result.reply;
}

void TProbeDNS::Query(const QString& domain)
{
    DnsServerAddress server;
    QString error;
    if (!ParseDnsServerAddress(DnsServerToAsk(m_server), server, &error))
        throw EProbeDNS(EINVAL, QStringLiteral("Invalid DNS server: %1").arg(error));
    const quint16 type = DnsTypeOfCode(m_code);
    if (type == 0)
        throw EProbeDNS(
            EINVAL,
            QStringLiteral("Query type code %1 is not one of 0 to %2").arg(m_code).arg(DnsQueryTypeCodeCount - 1));
    // A random id makes a forged answer harder to slip in.
    const quint16 id = quint16(QRandomGenerator::system()->bounded(65536));
    QByteArray query;
    if (!BuildDnsQuery(domain, type, id, true, query, &error))
        throw EProbeDNS(EINVAL, QStringLiteral("Invalid query: %1").arg(error));

    const QDeadlineTimer deadline(m_timeoutMs);
    DnsReply reply;
    const auto ask = [&](bool tcp) {
        const QByteArray wire = exchange(server, query, tcp, deadline);
        if (!ParseDnsReply(wire, reply, &error))
            throw EProbeDNS(
                EBADMSG, QStringLiteral("Malformed answer from %1%2: %3")
                             .arg(DnsServerAddressText(server), tcp ? QStringLiteral(" over TCP") : QString(), error));
    };
    ask(false);
    // A server that does not know EDNS may reject the OPT record: ask again without it.
    if ((reply.rcode == RcodeFormErr || reply.rcode == RcodeNotImp) && !reply.hasOpt) {
        BuildDnsQuery(domain, type, id, false, query, nullptr);
        ask(false);
    }
    if (reply.truncated)
        ask(true);

    m_records = std::move(reply.records);
    m_fieldIndex.assign(m_records.size(), 0);
    if (OnResponse)
        OnResponse(*this, int(id), domain, reply.rcode, DnsRcodeDescription(reply.rcode), reply.authoritative);
}

int TProbeDNS::RecordFieldCount(int i) const
{
    return i >= 0 && size_t(i) < m_records.size() ? int(m_records[size_t(i)].fields.size()) : 0;
}

int TProbeDNS::RecordFieldIndex(int i) const
{
    return i >= 0 && size_t(i) < m_fieldIndex.size() ? m_fieldIndex[size_t(i)] : 0;
}

void TProbeDNS::setRecordFieldIndex(int i, int j)
{
    if (i >= 0 && size_t(i) < m_fieldIndex.size())
        m_fieldIndex[size_t(i)] = j;
}

QString TProbeDNS::RecordTypeName(int i) const
{
    return i >= 0 && size_t(i) < m_records.size() ? m_records[size_t(i)].typeName : QString();
}

const DnsField* TProbeDNS::selectedField(int i) const
{
    if (i < 0 || size_t(i) >= m_records.size())
        return nullptr;
    const std::vector<DnsField>& fields = m_records[size_t(i)].fields;
    const int j = m_fieldIndex[size_t(i)];
    return j >= 0 && size_t(j) < fields.size() ? &fields[size_t(j)] : nullptr;
}

QString TProbeDNS::RecordFieldName(int i) const
{
    const DnsField* f = selectedField(i);
    return f ? f->name : QString();
}

QString TProbeDNS::RecordFieldValue(int i) const
{
    const DnsField* f = selectedField(i);
    return f ? f->value : QString();
}
