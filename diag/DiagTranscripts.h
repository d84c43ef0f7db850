#pragma once

#include <QString>

#include <functional>
#include <optional>

class GeoAnswer;
class TProbePing;
class TProbeTraceRoute;

/// Receives one transcript line; an empty text is an empty line.
using LineSink = std::function<void(const QString& line)>;

/// How a transcript ended.
enum class TranscriptEnd {
    Complete,   ///< every line written
    NoReply,    ///< ping: complete, but no echo was answered
    ProbeError, ///< ended early by the engine's error, whose message is the last line
};

/**
 * @brief The ping transcript of `host`: a header echo, four counted echoes, the statistics over the echoes that
 * were answered. Engine errors end it with "Error accessing ..." and the message; other errors propagate.
 */
TranscriptEnd PingTranscript(TProbePing& ping, const QString& host, const LineSink& line);

/**
 * @brief The traceroute transcript of `host`: header, TraceTo() (the caller's OnHop writes the hop lines),
 * footer. An engine error ends it with its message instead of the footer.
 */
TranscriptEnd TraceTranscript(TProbeTraceRoute& trace, const QString& host, const LineSink& line);

/** @brief One hop line: ordinal, seven blanks, time or "*", " ms   ", address. */
QString TraceHopLine(int hopNumber, const QString& hostAddress, int duration);

/** @brief The lines of a successful geolocation answer: `heading`, a blank line, then one line per field. */
void GeoTranscript(const GeoAnswer& answer, const QString& heading, const LineSink& line);

class DnsProbe;

/** @brief One row of a DNS record query's table; only a record's first row carries the request id and type. */
struct DnsAnswerRow
{
    std::optional<int> id;
    QString type;
    QString field;
    QString value;
};

/**
 * @brief The table rows of one DNS answer, as the probe describes it while its response event runs: one "-" /
 * "N/A" row for an error status, otherwise one row per field of every record.
 */
void DnsAnswerRows(DnsProbe& dns, int requestId, int statusCode, const std::function<void(const DnsAnswerRow&)>& row);
