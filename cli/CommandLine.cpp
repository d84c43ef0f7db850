// The whole command line: the snapshot, and the commands that need the network and diagnostic engines.
#include "CliOutput.h"
#include "DiagCli.h"
#include "DnsCli.h"
#include "ScanCli.h"
#include "SnapshotCli.h"
#include "WhoisCli.h"

namespace {

// A command's host, name or query must follow it: "--ping --help" asks for help, and "--ping -x" is a
// mistake, never a host to resolve. A missing value, and the port scanner's own criteria, are left to the
// command, which names what it wanted. Returns -1 when the command line may go on, else the exit status.
int checkCommandValue(const QStringList& arguments, FILE* err, bool* wantsHelp)
{
    static const QStringList commands{QStringLiteral("--ping"),  QStringLiteral("--traceroute"),
                                      QStringLiteral("--dns"),   QStringLiteral("--geo"),
                                      QStringLiteral("--whois"), QStringLiteral("--scan")};
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (!commands.contains(arguments[i]))
            continue;
        const QString value = i + 1 < arguments.size() ? arguments[i + 1] : QString();
        if (value == QLatin1String("--help") || value == QLatin1String("-h")) {
            *wantsHelp = true;
            return -1;
        }
        if (value.startsWith(QLatin1Char('-')) && arguments[i] != QLatin1String("--scan")) {
            WriteUtf8(err,
                      QStringLiteral("linkwatch: %1 needs a value before any option; see --help\n").arg(arguments[i]));
            return 2;
        }
        return -1;
    }
    return -1;
}

} // namespace

int RunCommandLine(const Platforms& platforms, const QStringList& fullCommandLine, FILE* out, FILE* err,
                   const QByteArrayList& nativeArguments)
{
    // The program's entry has acted on it already, and it goes with any command.
    QStringList commandLine = fullCommandLine;
    commandLine.removeAll(QStringLiteral("--no-helper"));
    bool wantsHelp = false;
    if (const int status = checkCommandValue(commandLine, err, &wantsHelp); status >= 0)
        return status;
    // Help on any command is the one help text, which lists every command.
    const QStringList arguments = wantsHelp ? QStringList{commandLine.value(0), QStringLiteral("--help")} : commandLine;
    if (IsDnsCommandLine(arguments))
        return RunDnsCommandLine(arguments, out, err);
    if (const int status = RunDiagCommandLine(platforms, arguments, out, err); status >= 0)
        return status;
    if (IsScanCommandLine(arguments) && platforms.scan)
        return RunScanCommandLine(*platforms.scan, arguments, out, err);
    for (const QString& a : arguments.mid(1))
        if (IsWhoisArgument(a.toUtf8().constData()))
            return RunWhoisCommandLine(arguments, out, err);
    return RunSnapshotCommandLine(platforms.conns, platforms.destroyListener, arguments, out, err, nativeArguments);
}
