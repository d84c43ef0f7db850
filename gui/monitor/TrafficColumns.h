#pragma once

#include "ConnInfo.h"

#include <QString>

#include <cstdint>
#include <vector>

/// The optional traffic columns of the monitor table, in their order after its text fields.
enum class TrafficColumn { Sent, Received, SendRate, ReceiveRate, Rtt, Retransmits };
constexpr int kTrafficColumnCount = 6;

/** @brief The title of a traffic column ("Sent", "Received", "Send rate", "Receive rate", "RTT", "Retransmits"). */
QString TrafficColumnTitle(TrafficColumn column);

/// One table row's traffic figures, kept beside its texts; a row without figures (UDP, time-wait) has fields 0.
struct RowTraffic
{
    uint64_t socketId = 0;
    uint64_t sent = 0;
    uint64_t received = 0;
    double sendRate = -1; ///< bytes per second; negative while not known (first sight, a closed row)
    double receiveRate = -1;
    uint32_t rttUs = 0;
    uint32_t rttVarUs = 0;
    uint32_t retransmits = 0;
    uint32_t fields = 0; ///< the TcpTraffic::Field bits present

    /** @brief Whether the row has a figure for the column. */
    bool has(TrafficColumn column) const;
    /** @brief The column's figure as a number (bytes, bytes per second, microseconds, a count), for sorting. */
    double value(TrafficColumn column) const;
    /** @brief The cell text in human units; empty without a figure. */
    QString text(TrafficColumn column) const;
    /** @brief The exact figure for the cell's tooltip; empty without a figure. */
    QString tip(TrafficColumn column) const;
};

/** @brief The figures of a snapshot row (with the rates its tracker set). */
RowTraffic RowTrafficOf(const TConnInfo& row);

/** @brief The figures of every row, in row order. */
std::vector<RowTraffic> RowTrafficOf(const TConnRows& rows);
