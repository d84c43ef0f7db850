#pragma once

#include "ProbeErrors.h"

#include <QString>

#include <cstdint>
#include <functional>

/**
 * @brief The DNS record query engine as the window and the command line use it: one query at a time,
 * synchronous, its answer handed to OnResponse inside Query(). While OnResponse runs, the record
 * members describe that answer; records are counted from 0 and each is a list of named fields.
 * TProbeDNS implements it; tests put a scripted fake in its place.
 */
class DnsProbe
{
public:
    /// Handler of one answer: (sender, RequestId, Domain, StatusCode, Description, Authoritative).
    using ResponseHandler = std::function<void(DnsProbe& sender, int requestId, const QString& domain,
                                               int statusCode, const QString& description, bool authoritative)>;

    virtual ~DnsProbe() = default;

    /** @brief The server asked: an address with an optional port ("127.0.0.1:5353", "[::1]:5353"). */
    virtual QString DNSServer() const = 0;
    /** @brief Sets the server for the next queries. */
    virtual void setDNSServer(const QString& server) = 0;

    /** @brief The record-type code (0 to 20) of the next query. */
    virtual uint8_t QueryTypeCode() const = 0;
    /** @brief Sets the record-type code of the next query. */
    virtual void setQueryTypeCode(uint8_t code) = 0;

    /**
     * @brief Sends one query about `domain` and returns after OnResponse has fired for its answer.
     * An error status (NXDOMAIN, REFUSED, ...) is an answer with a non-zero StatusCode; no answer in time
     * or no usable server throws EProbeDNS.
     */
    virtual void Query(const QString& domain) = 0;

    /** @brief Number of records of the answer being handled. */
    virtual int RecordCount() const = 0;
    /** @brief Number of fields of record i. */
    virtual int RecordFieldCount(int i) const = 0;
    /** @brief The field of record i that RecordFieldName and RecordFieldValue return. */
    virtual int RecordFieldIndex(int i) const = 0;
    /** @brief Selects field j of record i. */
    virtual void setRecordFieldIndex(int i, int j) = 0;
    /** @brief Type name of record i ("A", "MX", ...). */
    virtual QString RecordTypeName(int i) const = 0;
    /** @brief Name of the selected field of record i. */
    virtual QString RecordFieldName(int i) const = 0;
    /** @brief Value of the selected field of record i, as text. */
    virtual QString RecordFieldValue(int i) const = 0;

    /// Fires once per Query(), inside it; StatusCode 0 means success.
    ResponseHandler OnResponse;
};
