#include "DiagTranscripts.h"

#include "DnsProbe.h"

#include "GeoIPLookup.h"
#include "TProbePing.h"
#include "TProbeTraceRoute.h"

#include <algorithm>
#include <vector>

TranscriptEnd PingTranscript(TProbePing& ping, const QString& host, const LineSink& line)
{
    line(QStringLiteral("Ping ") + host);
    line(QStringLiteral(" "));
    try {
        ping.setPacketSize(32);
        ping.setTimeout(2);
        ping.PingHost(host); // only supplies the answering address of the next line
        // Without a reply there is no answering address; the host asked stands in for it.
        const QString source = ping.ResponseTime() < 0 ? host : ping.ResponseSource();
        line(QStringLiteral("Pinging %1 [%2] with 32 bytes of data:").arg(host, source));
        int sent = 0;
        int lost = 0;
        std::vector<int> times; // answered echoes only: a lost echo has no round trip
        for (int k = 1; k <= 4; ++k) {
            ++sent;
            ping.PingHost(host);
            if (ping.ResponseTime() < 0) {
                ++lost;
                line(QStringLiteral("Request timed out."));
            } else {
                times.push_back(ping.ResponseTime());
                line(QStringLiteral("Reply from %1: bytes=%2 time=%3")
                         .arg(ping.ResponseSource())
                         .arg(ping.PacketSize())
                         .arg(ping.ResponseTime()));
            }
        }
        line(QStringLiteral("Ping completed"));
        const int received = sent - lost;
        const int loss = sent == 0 ? 0 : lost * 100 / sent;
        line(QString());
        line(QStringLiteral("Ping statistics for ") + (ping.ResponseTime() < 0 ? host : ping.ResponseSource()));
        line(QStringLiteral("    Packets: Sent = %1, Received = %2, Lost = %3 (%4% loss)")
                 .arg(sent)
                 .arg(received)
                 .arg(lost)
                 .arg(loss));
        if (times.empty())
            return TranscriptEnd::NoReply;
        long long sum = 0;
        for (int t : times)
            sum += t;
        line(QStringLiteral("Approximate round trip times in milli-seconds:"));
        line(QStringLiteral("    Minimum = %1ms, Maximum = %2ms, Average = %3ms")
                 .arg(*std::min_element(times.begin(), times.end()))
                 .arg(*std::max_element(times.begin(), times.end()))
                 .arg(sum / qsizetype(times.size())));
        return TranscriptEnd::Complete;
    } catch (const EProbePing& e) {
        line(QStringLiteral("Error accessing ") + (ping.RemoteHost().isEmpty() ? host : ping.RemoteHost()));
        line(e.message());
        return TranscriptEnd::ProbeError;
    }
}

TranscriptEnd TraceTranscript(TProbeTraceRoute& trace, const QString& host, const LineSink& line)
{
    try {
        line(QStringLiteral("Tracing route to ") + host);
        line(QStringLiteral("over a maximum of 30 hops:"));
        line(QString());
        trace.TraceTo(host);
        line(QString());
        line(QStringLiteral("Trace complete."));
        return TranscriptEnd::Complete;
    } catch (const EProbeTraceRoute& e) {
        line(e.message());
        return TranscriptEnd::ProbeError;
    }
}

QString TraceHopLine(int hopNumber, const QString& hostAddress, int duration)
{
    return QString::number(hopNumber + 1) + QStringLiteral("       ") +
           (duration == -1 ? QStringLiteral("*") : QString::number(duration)) + QStringLiteral(" ms   ") + hostAddress;
}

void GeoTranscript(const GeoAnswer& answer, const QString& heading, const LineSink& line)
{
    line(heading);
    line(QString());
    static const std::pair<const char*, const char*> rows[] = {
        {"Country: ", "country"}, {"Region: ", "regionName"}, {"City: ", "city"}, {"ISP: ", "isp"}, {"Org: ", "org"},
        {"ASN: ", "as"},          {"Timezone: ", "timezone"}, {"Lat: ", "lat"},   {"Lon: ", "lon"},
    };
    for (const auto& [label, key] : rows)
        line(QString::fromLatin1(label) + answer.text(QString::fromLatin1(key)));
}

void DnsAnswerRows(DnsProbe& dns, int requestId, int statusCode, const std::function<void(const DnsAnswerRow&)>& row)
{
    if (statusCode != 0) {
        row({requestId, QStringLiteral("-"), QStringLiteral("N/A"), QStringLiteral("N/A")});
        return;
    }
    for (int i = 0; i < dns.RecordCount(); ++i)
        for (int j = 0; j < dns.RecordFieldCount(i); ++j) {
            dns.setRecordFieldIndex(i, j);
            DnsAnswerRow r;
            if (j == 0) {
                r.id = requestId;
                r.type = dns.RecordTypeName(i);
            }
            r.field = dns.RecordFieldName(i);
            r.value = dns.RecordFieldValue(i);
            row(r);
        }
}
