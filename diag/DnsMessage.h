#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

/** @brief One named field of a record, as text. */
struct DnsField
{
    QString name;
    QString value;
};

/** @brief One resource record: its type name ("A", "TYPE65280") and its fields, owner name and TTL first. */
struct DnsRecord
{
    QString typeName;
    std::vector<DnsField> fields;
};

/** @brief What a reply says. */
struct DnsReply
{
    quint16 id = 0;
    int rcode = 0; ///< with the extended bits of an OPT record
    bool authoritative = false;
    bool truncated = false;
    bool hasOpt = false;
    std::vector<DnsRecord> records; ///< the answer section
};

/** @brief The number of query type codes (0 to 20). */
constexpr int DnsQueryTypeCodeCount = 21;

/** @brief The record type that a query type code selects (0 A, 1 AAAA, ... 20 PTR); 0 for codes past 20. */
quint16 DnsTypeOfCode(int code);

/** @brief Builds a recursive query for `domain` (non-ASCII names in their ASCII form), with an EDNS0 record when
 * `edns`; false with a reason when `domain` is no domain name. */
bool BuildDnsQuery(const QString& domain, quint16 type, quint16 id, bool edns, QByteArray& wire, QString* error);

/** @brief Whether `wire` is a response to `query`: the same id and the same question (or none). */
bool IsDnsReplyTo(const QByteArray& wire, const QByteArray& query);

/** @brief Reads a reply and names and prints the fields of its answer records; false with a reason for a message
 * that cannot be read. */
bool ParseDnsReply(const QByteArray& wire, DnsReply& reply, QString* error);

/** @brief The name and meaning of a response code ("Non-existent domain (NXDOMAIN)"). */
QString DnsRcodeDescription(int rcode);
