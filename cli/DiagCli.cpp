// --ping, --traceroute and --geo: the result window's transcripts on standard output, for scripts and ssh.
#include "DiagCli.h"

#include "CliText.h"
#include "CommandTable.h"
#include "DiagTranscripts.h"
#include "GeoIPLookup.h"
#include "TProbePing.h"
#include "TProbeTraceRoute.h"

namespace {

void writeLine(FILE* file, const QString& text)
{
    WriteUtf8(file, text);
    std::fputc('\n', file);
    FlushOutput(file); // a trace takes seconds: show each line as it comes
}

// A service's error may carry its whole answer (a megabyte of HTML): the terminal gets its beginning.
QString shortened(const QString& text)
{
    constexpr qsizetype kLimit = 300;
    if (text.size() <= kLimit)
        return text;
    const qsizetype shown = text.at(kLimit - 1).isHighSurrogate() ? kLimit - 1 : kLimit; // never half a character
    return text.left(shown) + QStringLiteral(" [... %1 more characters]").arg(text.size() - shown);
}

// Every geolocation text may hold the server's words: no control character of them reaches the terminal.
int runGeo(const QString& address, FILE* out, FILE* err)
{
    try {
        const GeoAnswer answer = GeoIPLookup(address);
        if (answer.text(QStringLiteral("status")) != QLatin1String("success")) {
            writeLine(err, TerminalText(shortened(QStringLiteral("Geolocation IP error: ") +
                                                  answer.text(QStringLiteral("message"))),
                                        false));
            return 1;
        }
        GeoTranscript(answer, QStringLiteral("Geolocation IP Address ") + address,
                      [out](const QString& line) { writeLine(out, TerminalText(line, false)); });
        return 0;
    } catch (const GeoError& e) {
        // An HTML page after "Invalid JSON returned: " keeps its lines.
        writeLine(err, QStringLiteral("linkwatch: ") + TerminalText(shortened(e.message()), true));
        return 1;
    }
}

} // namespace

int RunDiagCommand(const CommandCall& call)
{
    const QStringList arguments = ArgumentTexts(call.arguments);
    FILE* const out = call.out;
    FILE* const err = call.err;
    const QString option = QLatin1String(call.command.option);
    // The command and its target, nothing else: "--ping HOST" or "--ping=HOST".
    QString target;
    if (arguments.size() == 3 && arguments.at(1) == option)
        target = arguments.at(2);
    else if (arguments.size() == 2 && arguments.at(1).startsWith(option + QLatin1Char('=')))
        target = arguments.at(1).mid(option.size() + 1);
    if (target.isEmpty()) {
        writeLine(err,
                  QStringLiteral("linkwatch: usage: linkwatch %1 %2").arg(option, QLatin1String(call.command.usage)));
        return 2;
    }
    const auto line = [out](const QString& text) { writeLine(out, text); };
    if (option == QLatin1String("--geo"))
        return FinishOutput(out, err, runGeo(target, out, err));
    if (!call.platforms || !call.platforms->probes) {
        writeLine(err, QStringLiteral("linkwatch: %1 is not available here").arg(option));
        return 1;
    }
    ProbePlatform& platform = *call.platforms->probes;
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
