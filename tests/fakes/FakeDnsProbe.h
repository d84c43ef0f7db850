#pragma once

#include "DnsProbe.h"

#include <QList>
#include <QMap>
#include <QStringList>

#include <utility>
#include <vector>

/// DNS answers scripted per record-type code; records what was asked.
class FakeDnsProbe : public DnsProbe
{
public:
    struct Record
    {
        QString type;
        QList<std::pair<QString, QString>> fields; ///< name, value
    };
    struct Answer
    {
        int status = 0;
        QList<Record> records;
        int raiseCode = 0; ///< non-zero: Query() throws EProbeDNS with this code and raiseText
        QString raiseText;
    };

    QMap<int, Answer> answers; ///< by type code; a code without an entry answers status 0 with no records
    QStringList queries;       ///< "<code> <domain>" per Query()
    int nextRequestId = 100;

    QString DNSServer() const override { return m_server; }
    void setDNSServer(const QString& server) override { m_server = server; }
    uint8_t QueryTypeCode() const override { return m_code; }
    void setQueryTypeCode(uint8_t code) override { m_code = code; }

    void Query(const QString& domain) override
    {
        queries << QStringLiteral("%1 %2").arg(m_code).arg(domain);
        const Answer answer = answers.value(m_code);
        if (answer.raiseCode != 0)
            throw EProbeDNS(answer.raiseCode, answer.raiseText);
        m_current = answer;
        m_index.assign(size_t(answer.records.size()), 0);
        if (OnResponse)
            OnResponse(*this, nextRequestId++, domain, answer.status,
                       answer.status ? QStringLiteral("error") : QString(), false);
        m_current = Answer();
        m_index.clear();
    }

    int RecordCount() const override { return int(m_current.records.size()); }
    int RecordFieldCount(int i) const override { return int(m_current.records.at(i).fields.size()); }
    int RecordFieldIndex(int i) const override { return m_index.at(size_t(i)); }
    void setRecordFieldIndex(int i, int j) override { m_index.at(size_t(i)) = j; }
    QString RecordTypeName(int i) const override { return m_current.records.at(i).type; }
    QString RecordFieldName(int i) const override
    {
        return m_current.records.at(i).fields.at(m_index[size_t(i)]).first;
    }
    QString RecordFieldValue(int i) const override
    {
        return m_current.records.at(i).fields.at(m_index[size_t(i)]).second;
    }

private:
    QString m_server;
    uint8_t m_code = 0;
    Answer m_current;
    std::vector<int> m_index;
};
