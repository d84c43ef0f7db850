#pragma once

#include "DnsMessage.h"
#include "DnsProbe.h"
#include "DnsTransport.h"

#include <memory>
#include <vector>

/**
 * @brief The DNS record query engine: one recursive query per call over UDP with EDNS0, again over TCP when the
 * answer comes truncated, the answer records read field by field.
 */
class TProbeDNS final : public DnsProbe
{
public:
    /** @brief An engine on a transport (MakeLinuxDnsTransport() for the system's sockets). */
    explicit TProbeDNS(std::unique_ptr<DnsTransport> transport);

    QString DNSServer() const override { return m_server; }
    void setDNSServer(const QString& server) override { m_server = server; }
    uint8_t QueryTypeCode() const override { return m_code; }
    void setQueryTypeCode(uint8_t code) override { m_code = code; }
    void Query(const QString& domain) override;

    int RecordCount() const override { return int(m_records.size()); }
    int RecordFieldCount(int i) const override;
    int RecordFieldIndex(int i) const override;
    void setRecordFieldIndex(int i, int j) override;
    QString RecordTypeName(int i) const override;
    QString RecordFieldName(int i) const override;
    QString RecordFieldValue(int i) const override;

    /** @brief Time one query may take, UDP and TCP together, in milliseconds (5000 unless set). */
    int TimeoutMs() const { return m_timeoutMs; }
    /** @brief Sets the time one query may take. */
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }

private:
    const DnsField* selectedField(int i) const;
    QByteArray exchange(const DnsServerAddress& server, const QByteArray& query, bool tcp, QDeadlineTimer deadline);

    std::unique_ptr<DnsTransport> m_transport;
    QString m_server = QStringLiteral("8.8.8.8");
    uint8_t m_code = 0;
    int m_timeoutMs = 5000;
    std::vector<DnsRecord> m_records;
    std::vector<int> m_fieldIndex;
};
