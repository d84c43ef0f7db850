#include "DnsMessage.h"

#include <QStringList>
#include <QUrl>

#include <ldns/ldns.h>

#include <array>
#include <cstdlib>

namespace {

constexpr std::array<quint16, DnsQueryTypeCodeCount> TypeOfCode = {
    LDNS_RR_TYPE_A,   LDNS_RR_TYPE_AAAA,   LDNS_RR_TYPE_CNAME, LDNS_RR_TYPE_DNAME, LDNS_RR_TYPE_NS,
    LDNS_RR_TYPE_SOA, LDNS_RR_TYPE_MX,     LDNS_RR_TYPE_TXT,   LDNS_RR_TYPE_SRV,   LDNS_RR_TYPE_NAPTR,
    LDNS_RR_TYPE_CAA, LDNS_RR_TYPE_HTTPS,  LDNS_RR_TYPE_SVCB,  LDNS_RR_TYPE_TLSA,  LDNS_RR_TYPE_SSHFP,
    LDNS_RR_TYPE_DS,  LDNS_RR_TYPE_DNSKEY, LDNS_RR_TYPE_LOC,   LDNS_RR_TYPE_HINFO, LDNS_RR_TYPE_RP,
    LDNS_RR_TYPE_PTR};

// Room for large answers without IP fragmentation (the size the DNS flag day of 2020 settled on).
constexpr quint16 EdnsUdpSize = 1232;

// Field names of the record data, in wire order. Types missing here show their data in the generic form.
std::vector<const char*> rdataFieldNames(quint16 type)
{
    switch (type) {
    case LDNS_RR_TYPE_A:
    case LDNS_RR_TYPE_AAAA:
        return {"Address"};
    case LDNS_RR_TYPE_CNAME:
        return {"Canonical Name"};
    case LDNS_RR_TYPE_DNAME:
        return {"Target"};
    case LDNS_RR_TYPE_NS:
        return {"Name Server"};
    case LDNS_RR_TYPE_SOA:
        return {"Primary Name Server", "Responsible Mailbox", "Serial", "Refresh", "Retry", "Expire", "Minimum TTL"};
    case LDNS_RR_TYPE_MX:
        return {"Preference", "Mail Exchange"};
    case LDNS_RR_TYPE_SRV:
        return {"Priority", "Weight", "Port", "Target"};
    case LDNS_RR_TYPE_NAPTR:
        return {"Order", "Preference", "Flags", "Services", "Regexp", "Replacement"};
    case LDNS_RR_TYPE_CAA:
        return {"Flags", "Tag", "Value"};
    case LDNS_RR_TYPE_TLSA:
        return {"Certificate Usage", "Selector", "Matching Type", "Certificate Association Data"};
    case LDNS_RR_TYPE_SSHFP:
        return {"Algorithm", "Fingerprint Type", "Fingerprint"};
    case LDNS_RR_TYPE_DS:
        return {"Key Tag", "Algorithm", "Digest Type", "Digest"};
    case LDNS_RR_TYPE_DNSKEY:
        return {"Flags", "Protocol", "Algorithm", "Public Key"};
    case LDNS_RR_TYPE_HINFO:
        return {"CPU", "OS"};
    case LDNS_RR_TYPE_RP:
        return {"Mailbox", "Text Domain"};
    case LDNS_RR_TYPE_PTR:
        return {"Domain Name"};
    default:
        return {};
    }
}

QString takeLdnsText(char* text)
{
    const QString s = QString::fromUtf8(text);
    std::free(text);
    return s;
}

bool rdfText(const ldns_rdf* rdf, QString& text)
{
    char* s = rdf ? ldns_rdf2str(rdf) : nullptr;
    if (!s)
        return false;
    text = takeLdnsText(s);
    // Hash and key data in capitals, as the zone tools print them.
    if (ldns_rdf_get_type(rdf) == LDNS_RDF_TYPE_HEX)
        text = text.toUpper();
    return true;
}

// RFC 3597: "\# <length> <hex>", for data we do not read field by field.
QString genericData(const ldns_rr* rr)
{
    ldns_buffer* buffer = ldns_buffer_new(LDNS_MAX_PACKETLEN);
    QString text;
    if (buffer && ldns_rr_rdata2buffer_wire(buffer, rr) == LDNS_STATUS_OK) {
        const QByteArray data(reinterpret_cast<const char*>(ldns_buffer_begin(buffer)),
                              qsizetype(ldns_buffer_position(buffer)));
        text = QStringLiteral("\\# %1").arg(data.size());
        if (!data.isEmpty())
            text += QLatin1Char(' ') + QString::fromLatin1(data.toHex().toUpper());
    }
    ldns_buffer_free(buffer);
    return text;
}

// Service parameters come from ldns as one text ("alpn=h2,h3 port=8443"); each key becomes a field of its own.
void appendServiceParameters(const QString& text, std::vector<DnsField>& fields)
{
    QString token;
    bool quoted = false;
    auto flush = [&] {
        if (token.isEmpty())
            return;
        const qsizetype eq = token.indexOf(QLatin1Char('='));
        fields.push_back(eq < 0 ? DnsField{token, QString()} : DnsField{token.left(eq), token.mid(eq + 1)});
        token.clear();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\\') && i + 1 < text.size()) {
            token += c;
            token += text.at(++i);
        } else if (c == QLatin1Char('"')) {
            quoted = !quoted;
            token += c;
        } else if (c == QLatin1Char(' ') && !quoted) {
            flush();
        } else {
            token += c;
        }
    }
    flush();
}

// ldns prints a location as one text, "52 22 23.000 N 04 53 32.000 E -2m 1m 10000m 10m" (RFC 1876), always
// with all twelve parts; they are split into six named fields, or kept whole if the text has another shape.
void appendLocation(const QString& text, std::vector<DnsField>& fields)
{
    const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() != 12) {
        fields.push_back({QStringLiteral("Location"), text});
        return;
    }
    fields.push_back({QStringLiteral("Latitude"), parts.mid(0, 4).join(QLatin1Char(' '))});
    fields.push_back({QStringLiteral("Longitude"), parts.mid(4, 4).join(QLatin1Char(' '))});
    fields.push_back({QStringLiteral("Altitude"), parts.at(8)});
    fields.push_back({QStringLiteral("Size"), parts.at(9)});
    fields.push_back({QStringLiteral("Horizontal Precision"), parts.at(10)});
    fields.push_back({QStringLiteral("Vertical Precision"), parts.at(11)});
}

DnsRecord recordOf(const ldns_rr* rr)
{
    const quint16 type = ldns_rr_get_type(rr);
    DnsRecord record;
    record.typeName = takeLdnsText(ldns_rr_type2str(ldns_rr_type(type)));
    QString owner;
    rdfText(ldns_rr_owner(rr), owner);
    record.fields.push_back({QStringLiteral("Name"), owner});
    record.fields.push_back({QStringLiteral("TTL"), QString::number(ldns_rr_ttl(rr))});

    const size_t count = ldns_rr_rd_count(rr);
    std::vector<DnsField> data;
    bool readable = true;
    QString text;
    if (type == LDNS_RR_TYPE_TXT) {
        for (size_t i = 0; i < count && readable; ++i) {
            readable = rdfText(ldns_rr_rdf(rr, i), text);
            data.push_back({count == 1 ? QStringLiteral("Text") : QStringLiteral("Text %1").arg(i + 1), text});
        }
    } else if (type == LDNS_RR_TYPE_LOC && count == 1 && rdfText(ldns_rr_rdf(rr, 0), text)) {
        appendLocation(text, data);
    } else if (type == LDNS_RR_TYPE_SVCB || type == LDNS_RR_TYPE_HTTPS) {
        readable = count >= 2 && count <= 3;
        for (size_t i = 0; i < count && readable; ++i) {
            readable = rdfText(ldns_rr_rdf(rr, i), text);
            if (i == 0)
                data.push_back({QStringLiteral("Priority"), text});
            else if (i == 1)
                data.push_back({QStringLiteral("Target"), text});
            else
                appendServiceParameters(text, data);
        }
    } else {
        const std::vector<const char*> names = rdataFieldNames(type);
        readable = !names.empty() && names.size() == count;
        for (size_t i = 0; i < count && readable; ++i) {
            readable = rdfText(ldns_rr_rdf(rr, i), text);
            data.push_back({QString::fromLatin1(names[i]), text});
        }
    }
    if (!readable) {
        data.clear();
        data.push_back({QStringLiteral("Data"), genericData(rr)});
    }
    record.fields.insert(record.fields.end(), data.begin(), data.end());
    return record;
}

quint16 readU16(const QByteArray& wire, qsizetype at)
{
    return quint16((uchar(wire.at(at)) << 8) | uchar(wire.at(at + 1)));
}

// Length of the question (name, type, class) that starts at byte 12 of an uncompressed message; 0 if none fits.
qsizetype questionLength(const QByteArray& wire)
{
    qsizetype at = 12;
    while (at < wire.size()) {
        const uchar label = uchar(wire.at(at));
        if (label == 0)
            return at + 1 + 4 <= wire.size() ? at + 1 + 4 - 12 : 0;
        if (label > 63)
            return 0;
        at += 1 + label;
    }
    return 0;
}

} // namespace

quint16 DnsTypeOfCode(int code)
{
    return code >= 0 && code < DnsQueryTypeCodeCount ? TypeOfCode[size_t(code)] : 0;
}

bool BuildDnsQuery(const QString& domain, quint16 type, quint16 id, bool edns, QByteArray& wire, QString* error)
{
    QByteArray ascii = domain.toUtf8();
    for (const QChar c : domain) {
        if (c.unicode() >= 0x80) {
            ascii = QUrl::toAce(domain, QUrl::AceTransitionalProcessing);
            break;
        }
    }
    ldns_rdf* name = ascii.isEmpty() ? nullptr : ldns_dname_new_frm_str(ascii.constData());
    if (!name) {
        if (error)
            *error = QStringLiteral("'%1' is not a domain name").arg(domain);
        return false;
    }
    ldns_pkt* pkt = ldns_pkt_query_new(name, ldns_rr_type(type), LDNS_RR_CLASS_IN, LDNS_RD);
    if (!pkt) {
        if (error)
            *error = QStringLiteral("out of memory");
        return false;
    }
    ldns_pkt_set_id(pkt, id);
    if (edns)
        ldns_pkt_set_edns_udp_size(pkt, EdnsUdpSize);
    uint8_t* bytes = nullptr;
    size_t size = 0;
    const ldns_status status = ldns_pkt2wire(&bytes, pkt, &size);
    ldns_pkt_free(pkt);
    if (status != LDNS_STATUS_OK) {
        std::free(bytes);
        if (error)
            *error = QStringLiteral("cannot build a query for '%1': %2")
                         .arg(domain, QString::fromUtf8(ldns_get_errorstr_by_id(status)));
        return false;
    }
    wire = QByteArray(reinterpret_cast<const char*>(bytes), qsizetype(size));
    std::free(bytes);
    return true;
}

bool IsDnsReplyTo(const QByteArray& wire, const QByteArray& query)
{
    if (wire.size() < 12 || query.size() < 12 || readU16(wire, 0) != readU16(query, 0) || !(uchar(wire.at(2)) & 0x80))
        return false;
    const quint16 questions = readU16(wire, 4);
    // Some servers leave the question out of an error reply; an answer without it could be meant for any
    // query that happened to draw the same id.
    if (questions == 0)
        return (uchar(wire.at(3)) & 0x0f) != 0;
    const qsizetype length = questionLength(query);
    if (questions != 1 || length == 0 || wire.size() < 12 + length)
        return false;
    // Names compare without regard to ASCII case (RFC 4343).
    return wire.mid(12, length - 4).toLower() == query.mid(12, length - 4).toLower() &&
           wire.mid(12 + length - 4, 4) == query.mid(12 + length - 4, 4);
}

bool ParseDnsReply(const QByteArray& wire, DnsReply& reply, QString* error)
{
    ldns_pkt* pkt = nullptr;
    const ldns_status status =
        ldns_wire2pkt(&pkt, reinterpret_cast<const uint8_t*>(wire.constData()), size_t(wire.size()));
    if (status != LDNS_STATUS_OK || !pkt) {
        if (error)
            *error = QStringLiteral("unreadable reply: %1").arg(QString::fromUtf8(ldns_get_errorstr_by_id(status)));
        return false;
    }
    reply = DnsReply{};
    reply.id = ldns_pkt_id(pkt);
    reply.authoritative = ldns_pkt_aa(pkt);
    reply.truncated = ldns_pkt_tc(pkt);
    reply.hasOpt = ldns_pkt_edns(pkt);
    reply.rcode = int(ldns_pkt_get_rcode(pkt)) | (reply.hasOpt ? int(ldns_pkt_edns_extended_rcode(pkt)) << 4 : 0);
    const ldns_rr_list* answer = ldns_pkt_answer(pkt);
    const size_t count = answer ? ldns_rr_list_rr_count(answer) : 0;
    reply.records.reserve(count);
    for (size_t i = 0; i < count; ++i)
        reply.records.push_back(recordOf(ldns_rr_list_rr(answer, i)));
    ldns_pkt_free(pkt);
    return true;
}

QString DnsRcodeDescription(int rcode)
{
    static const char* const names[][2] = {
        {"NOERROR", "No error"},
        {"FORMERR", "Format error"},
        {"SERVFAIL", "Server failure"},
        {"NXDOMAIN", "Non-existent domain"},
        {"NOTIMP", "Not implemented"},
        {"REFUSED", "Query refused"},
        {"YXDOMAIN", "Name exists when it should not"},
        {"YXRRSET", "Record set exists when it should not"},
        {"NXRRSET", "Record set that should exist does not"},
        {"NOTAUTH", "Server not authoritative for zone"},
        {"NOTZONE", "Name not contained in zone"},
    };
    if (rcode >= 0 && rcode < int(std::size(names)))
        return QStringLiteral("%1 (%2)").arg(QLatin1String(names[rcode][1]), QLatin1String(names[rcode][0]));
    if (rcode == 16)
        return QStringLiteral("Bad OPT version (BADVERS)");
    return QStringLiteral("Response code %1").arg(rcode);
}
