// `linkwatch --scan`: the port scanner's engine and log lines on the command line, for scripts.
#include "ScanCli.h"

#include "CliOptions.h"
#include "CliText.h"
#include "CommandTable.h"
#include "PortScanner.h"
#include "ScanChecks.h"

#include <QCommandLineParser>
#include <QElapsedTimer>

namespace {

// "-p 22,80" is a port list, "-p 1-1024" and "-p 22" a range.
bool parsePorts(const QString& text, ScanCriteria& criteria)
{
    const qsizetype dash = text.indexOf(QLatin1Char('-'), 1);
    if (!text.contains(QLatin1Char(','))) {
        int from = 0, to = 0;
        const bool ok = dash < 0 ? TextToInt(text, from) && TextToInt(text, to)
                                 : TextToInt(text.left(dash), from) && TextToInt(text.mid(dash + 1), to);
        if (ok) {
            criteria.mode = ScanMode::Range;
            criteria.portFrom = from;
            criteria.portTo = to;
            return true;
        }
    }
    criteria.mode = ScanMode::PortList;
    criteria.portList = text;
    return true;
}

} // namespace

int RunScanCommand(const CommandCall& call)
{
    FILE* const out = call.out;
    FILE* const err = call.err;
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Scans the TCP ports of a host or of an address range such as 192.168.1.1-15 by full connects and prints "
        "one line per port, as the port-scan window does."));
    const QCommandLineOption helpOption(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                        QStringLiteral("Shows this help."));
    const QCommandLineOption scanOption(QStringLiteral("scan"), QStringLiteral("The host, address or range to scan."),
                                        QStringLiteral("host"));
    const QCommandLineOption portsOption(
        QStringLiteral("p"), QStringLiteral("Ports: a range (1-1024), one port, or a comma-separated list (22,80)."),
        QStringLiteral("ports"));
    const QCommandLineOption knownOption(QStringLiteral("known"),
                                         QStringLiteral("Scans the 97 well-known ports (the default)."));
    const QCommandLineOption timeoutOption(QStringLiteral("timeout"),
                                           QStringLiteral("Connect time-out in milliseconds, 1 to 120000 (default "
                                                          "100)."),
                                           QStringLiteral("ms"), QStringLiteral("100"));
    const QCommandLineOption openOnlyOption(QStringLiteral("open-only"),
                                            QStringLiteral("Prints no line for closed ports."));
    parser.addOptions({helpOption, scanOption, portsOption, knownOption, timeoutOption, openOnlyOption});
    if (!parser.parse(ArgumentTexts(call.arguments))) {
        WriteUtf8(err, QStringLiteral("linkwatch: %1\nTry 'linkwatch --scan HOST --help'.\n").arg(parser.errorText()));
        return 2;
    }
    if (parser.isSet(helpOption)) {
        WriteUtf8(out, parser.helpText());
        return FinishOutput(out, err, 0);
    }
    if (!parser.positionalArguments().isEmpty()) {
        WriteUtf8(
            err,
            QStringLiteral("linkwatch: unexpected argument '%1'\n").arg(parser.positionalArguments().constFirst()));
        return 2;
    }
    if (const QString repeated = RepeatedOption(parser, {&scanOption, &portsOption, &timeoutOption});
        !repeated.isEmpty()) {
        WriteUtf8(err, QStringLiteral("linkwatch: %1 is given more than once\n").arg(repeated));
        return 2;
    }
    if (parser.isSet(portsOption) && parser.isSet(knownOption)) {
        WriteUtf8(err, QStringLiteral("linkwatch: -p and --known exclude each other\n"));
        return 2;
    }
    int timeout = 0;
    if (!TextToInt(parser.value(timeoutOption), timeout) || timeout < 1 || timeout > 120000) {
        WriteUtf8(err, QStringLiteral("linkwatch: Port scanning timeout is from 1 to 120000!\n"));
        return 2;
    }

    ScanCriteria criteria;
    criteria.host = parser.value(scanOption);
    criteria.mode = ScanMode::KnownPorts;
    if (parser.isSet(portsOption))
        parsePorts(parser.value(portsOption), criteria);
    ScanPlan plan;
    const CriteriaError error = PlanScan(criteria, plan);
    if (error != CriteriaError::None) {
        WriteUtf8(err, QStringLiteral("linkwatch: %1\n").arg(CriteriaErrorText(error)));
        return 2;
    }

    if (!call.platforms || !call.platforms->scan) {
        WriteUtf8(err, QStringLiteral("linkwatch: --scan is not available here\n"));
        return 1;
    }

    QElapsedTimer elapsed;
    elapsed.start();
    const bool openOnly = parser.isSet(openOnlyOption);
    WriteUtf8(out, plan.header + QStringLiteral("\n\n"));
    PortScanner scanner(*call.platforms->scan);
    qsizetype notFound = 0;
    const std::atomic<bool> stop{false};
    QString text, line;
    const bool completed = scanner.run(plan, timeout, stop, [&](const std::vector<ScanEvent>& events) {
        text.clear();
        for (const ScanEvent& e : events) {
            notFound += e.kind == ScanEvent::NotFound;
            if (ScanEventLine(plan, e, openOnly, line))
                text += line + QLatin1Char('\n');
        }
        WriteUtf8(out, text);
        std::fflush(out);
    });
    if (!completed) {
        // A probe that could not start (no descriptor left): the ports from there on are unknown.
        std::fflush(out);
        WriteUtf8(err, QStringLiteral("linkwatch: %1\n").arg(scanner.error()));
        return 1;
    }
    if (notFound == plan.hosts.size()) {
        // No host resolved: nothing was scanned, which a script must not take for a scan without open ports.
        std::fflush(out);
        WriteUtf8(err,
                  QStringLiteral("linkwatch: nothing was scanned: %1 was not found\n").arg(criteria.host.trimmed()));
        return FinishOutput(out, err, 1);
    }
    WriteUtf8(out, QStringLiteral("Scan completed\n") + ScanTimeLine(elapsed.elapsed()) + QLatin1Char('\n'));
    return FinishOutput(out, err, 0);
}
