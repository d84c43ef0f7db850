#include "TrafficColumns.h"

#include "TrafficTexts.h"
#include "TrafficTracker.h"

QString TrafficColumnTitle(TrafficColumn column)
{
    switch (column) {
    case TrafficColumn::Sent:
        return QStringLiteral("Sent");
    case TrafficColumn::Received:
        return QStringLiteral("Received");
    case TrafficColumn::SendRate:
        return QStringLiteral("Send rate");
    case TrafficColumn::ReceiveRate:
        return QStringLiteral("Receive rate");
    case TrafficColumn::Rtt:
        return QStringLiteral("RTT");
    case TrafficColumn::Retransmits:
        return QStringLiteral("Retransmits");
    }
    return {};
}

bool RowTraffic::has(TrafficColumn column) const
{
    switch (column) {
    case TrafficColumn::Sent:
    case TrafficColumn::Received:
        return (fields & TcpTraffic::HasBytes) != 0;
    case TrafficColumn::SendRate:
        return (fields & TcpTraffic::HasBytes) != 0 && sendRate >= 0;
    case TrafficColumn::ReceiveRate:
        return (fields & TcpTraffic::HasBytes) != 0 && receiveRate >= 0;
    case TrafficColumn::Rtt:
        return (fields & TcpTraffic::HasRtt) != 0 && rttUs != 0; // 0: never measured (a listener)
    case TrafficColumn::Retransmits:
        return (fields & TcpTraffic::HasRetransmits) != 0;
    }
    return false;
}

double RowTraffic::value(TrafficColumn column) const
{
    switch (column) {
    case TrafficColumn::Sent:
        return double(sent);
    case TrafficColumn::Received:
        return double(received);
    case TrafficColumn::SendRate:
        return sendRate;
    case TrafficColumn::ReceiveRate:
        return receiveRate;
    case TrafficColumn::Rtt:
        return rttUs;
    case TrafficColumn::Retransmits:
        return retransmits;
    }
    return 0;
}

QString RowTraffic::text(TrafficColumn column) const
{
    if (!has(column))
        return {};
    switch (column) {
    case TrafficColumn::Sent:
    case TrafficColumn::Received:
        return HumanBytes(value(column));
    case TrafficColumn::SendRate:
    case TrafficColumn::ReceiveRate:
        return HumanRate(value(column));
    case TrafficColumn::Rtt:
        return HumanRtt(rttUs);
    case TrafficColumn::Retransmits:
        return QString::number(retransmits);
    }
    return {};
}

QString RowTraffic::tip(TrafficColumn column) const
{
    if (!has(column))
        return {};
    switch (column) {
    case TrafficColumn::Sent:
        return QStringLiteral("%1 bytes").arg(sent);
    case TrafficColumn::Received:
        return QStringLiteral("%1 bytes").arg(received);
    case TrafficColumn::SendRate:
    case TrafficColumn::ReceiveRate:
        return QStringLiteral("%1 bytes per second").arg(value(column), 0, 'f', 1);
    case TrafficColumn::Rtt:
        return QStringLiteral("%1 microseconds, variation %2 microseconds").arg(rttUs).arg(rttVarUs);
    case TrafficColumn::Retransmits:
        return QStringLiteral("%1 segments retransmitted").arg(retransmits);
    }
    return {};
}

RowTraffic RowTrafficOf(const TConnInfo& row)
{
    RowTraffic r;
    if (!hasOwnTraffic(row)) // a listener's cells stay empty: it has no traffic of its own
        return r;
    const TcpTraffic& t = *row.Traffic;
    r.socketId = row.SocketId;
    r.sent = t.bytesSent;
    r.received = t.bytesReceived;
    r.sendRate = t.sendRate;
    r.receiveRate = t.receiveRate;
    r.rttUs = t.rttUs;
    r.rttVarUs = t.rttVarUs;
    r.retransmits = t.retransmits;
    r.fields = t.fields;
    return r;
}

std::vector<RowTraffic> RowTrafficOf(const TConnRows& rows)
{
    std::vector<RowTraffic> out;
    out.reserve(rows.size());
    for (const TConnInfo& c : rows)
        out.push_back(RowTrafficOf(c));
    return out;
}
