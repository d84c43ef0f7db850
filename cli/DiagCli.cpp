// --ping, --traceroute and --geo: the result window's transcripts on standard output, for scripts and ssh.
#include "DiagCli.h"

#include "CliOutput.h"
#include "DiagTranscripts.h"
#include "GeoIPLookup.h"
#include "TProbePing.h"
#include "TProbeTraceRoute.h"

#include <cstring>

namespace {

void writeLine(FILE* file, const QString& text)
{
    WriteUtf8(file, text);
    std::fputc('\n', file);
    FlushOutput(file); // a trace takes seconds: show each line as it comes
}

// Every geolocation text may hold the server's words: no control character of them reaches the terminal.
int runGeo(const QString& address, FILE* out, FILE* err)
{
    try {
        const GeoAnswer answer = GeoIPLookup(address);
        if (answer.text(QStringLiteral("status")) != QLatin1String("success")) {
            writeLine(
                err,
                TerminalText(QStringLiteral("Geolocation IP error: ") + answer.text(QStringLiteral("message")), false));
            return 1;
        }
        GeoTranscript(answer, QStringLiteral("Geolocation IP Address ") + address,
                      [out](const QString& line) { writeLine(out, TerminalText(line, false)); });
        GeoCoordinate(answer.text(QStringLiteral("lat")));
        GeoCoordinate(answer.text(QStringLiteral("lon")));
        return 0;
    } catch (const GeoError& e) {
        // An HTML page after "Invalid JSON returned: " keeps its lines.
        writeLine(err, QStringLiteral("linkwatch: ") + TerminalText(e.message(), true));
        return 1;
    }
}

} // namespace

int RunDiagCommandLine(const Platforms& platforms, const QStringList& arguments, FILE* out, FILE* err)
{
    qsizetype at = -1;
    for (qsizetype i = 1; i < arguments.size() && at < 0; ++i)
        if (IsDiagOption(arguments.at(i).toUtf8().constData()))
            at = i;
    if (at < 0)
        return -1;
    const QString option = arguments.at(at);
    if (arguments.size() != 3 || at != 1 || arguments.at(2).isEmpty()) {
        writeLine(err, QStringLiteral("linkwatch: usage: linkwatch %1 %2")
                           .arg(option,
                                option == QLatin1String("--geo") ? QStringLiteral("ADDRESS") : QStringLiteral("HOST")));
        return 2;
    }
    const QString target = arguments.at(2);
    const auto line = [out](const QString& text) { writeLine(out, text); };
    if (option == QLatin1String("--geo"))
        return FinishOutput(out, err, runGeo(target, out, err));
    if (!platforms.probes) {
        writeLine(err, QStringLiteral("linkwatch: %1 is not available here").arg(option));
        return 1;
    }
    ProbePlatform& platform = *platforms.probes;
    if (option == QLatin1String("--ping")) {
        TProbePing ping(platform);
        return FinishOutput(out, err, PingTranscript(ping, target, line) == TranscriptEnd::Complete ? 0 : 1);
    }
    TProbeTraceRoute trace(platform);
    trace.OnHop = [&](TProbeTraceRoute&, int hop, const QString& address, int duration) {
        line(TraceHopLine(hop, address, duration));
    };
    return FinishOutput(out, err, TraceTranscript(trace, target, line) == TranscriptEnd::Complete ? 0 : 1);
}
