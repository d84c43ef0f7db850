// The command line's commands, one row each: routing, value checks, dispatch and the help are all made from it.
#include "CommandTable.h"

#include "CliOutput.h"
#include "SnapshotCli.h"

// The runners of the commands that need the module. The program links none of them (it loads the module for those
// rows, so their runner is null there); the module and the tests link them all, and then the rows hold them.
[[gnu::weak]] int RunDiagCommand(const CommandCall& call);
[[gnu::weak]] int RunDnsCommand(const CommandCall& call);
[[gnu::weak]] int RunWhoisCommand(const CommandCall& call);
[[gnu::weak]] int RunScanCommand(const CommandCall& call);
[[gnu::weak]] int RunHistoryCommand(const CommandCall& call);

namespace {

constexpr bool kValue = true, kNoValue = false;
constexpr bool kModule = true, kProgram = false;

// To add a command: a row here and its runner (in the module's library, lw_cli, when it needs the network engines,
// declared weak above). The manual page and the bash completion in dist/ list it too; tests/dist checks them
// against --help.
const CommandRow kCommands[] = {
    // --snapshot and --watch share their options, so one runner parses both.
    {"--snapshot", kNoValue, kProgram, "[--family F] [--type T] [--format FMT] [-o FILE] [--stats]",
     "prints the endpoints (options below)", RunSnapshotCommand},
    {"--watch", kNoValue, kProgram, "[--family F] [--type T] [--interval SECONDS] [--format tsv|jsonl]",
     "prints a line per endpoint opened or closed until interrupted", RunSnapshotCommand},
    {"--ping", kValue, kModule, "HOST", "pings a host: one echo, then four counted, and statistics", RunDiagCommand},
    {"--traceroute", kValue, kModule, "HOST", "traces the route to a host", RunDiagCommand},
    {"--dns", kValue, kModule, "NAME [--server ADDR[:PORT]]", "asks 21 DNS record types about a name", RunDnsCommand},
    {"--geo", kValue, kModule, "ADDRESS", "looks up where an address is", RunDiagCommand},
    {"--whois", kValue, kModule, "QUERY [--server HOST] [--timeout SECONDS]",
     "asks whois servers about a domain name or address, printing\nthe answers as they arrive", RunWhoisCommand},
    {"--scan", kValue, kModule, "HOST [-p PORTS | --known] [--timeout MS] [--open-only]",
     "scans TCP ports of a host or an address range", RunScanCommand},
    {"--history", kNoValue, kModule,
     "[--since TIME] [--until TIME] [--process NAME] [--remote ADDRESS] [--port N] [--protocol tcp|udp] [--limit N] "
     "[--summary] [--format tsv|json|jsonl] [--file FILE]",
     "prints the recorded connection history, newest first, or with\n--summary the totals per process",
     RunHistoryCommand},
};

// Whether an argument names the command: its option, or "--option=VALUE" when it takes a value.
bool names(const CommandRow& command, const QString& argument)
{
    const QLatin1String option(command.option);
    if (argument == option)
        return true;
    return command.takesValue && argument.size() > option.size() && argument.startsWith(option) &&
           argument.at(option.size()) == QLatin1Char('=');
}

// A command's value must follow it: "--ping --help" asks for help, and "--ping -x" is a mistake, never a host to
// resolve. A missing value is left to the command, which names what it wanted. Returns -1 when the command line may
// go on, else the exit status.
int checkCommandValue(const CommandRow& command, const QStringList& arguments, FILE* err, bool* wantsHelp)
{
    if (!command.takesValue)
        return -1;
    const qsizetype at = arguments.indexOf(QLatin1String(command.option), 1);
    if (at < 0 || at + 1 >= arguments.size())
        return -1; // "--ping=HOST", or no value at all
    const QString& value = arguments.at(at + 1);
    if (value == QLatin1String("--help") || value == QLatin1String("-h")) {
        *wantsHelp = true;
        return -1;
    }
    if (value.startsWith(QLatin1Char('-'))) {
        WriteUtf8(err, QStringLiteral("linkwatch: %1 needs a value before any option; see --help\n")
                           .arg(QLatin1String(command.option)));
        return 2;
    }
    return -1;
}

} // namespace

std::span<const CommandRow> CommandTable()
{
    return kCommands;
}

const CommandRow* FindCommand(const QStringList& arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i)
        for (const CommandRow& command : kCommands)
            if (names(command, arguments.at(i)))
                return &command;
    return nullptr;
}

bool IsOtherCommandLine(const QStringList& arguments)
{
    const CommandRow* command = FindCommand(arguments);
    return command && command->needsModule;
}

QString CommandListHelp()
{
    constexpr qsizetype kHelpColumn = 22;
    QString text;
    for (const CommandRow& command : kCommands) {
        QString line = QStringLiteral("  ") + QLatin1String(command.option);
        if (*command.usage)
            line += QLatin1Char(' ') + QLatin1String(command.usage);
        // What it does starts in its column, on the next line when the usage reaches it.
        if (line.size() < kHelpColumn)
            line = line.leftJustified(kHelpColumn);
        else
            line += QLatin1Char('\n') + QString(kHelpColumn, QLatin1Char(' '));
        line += QString::fromUtf8(command.help)
                    .replace(QLatin1Char('\n'), QLatin1Char('\n') + QString(kHelpColumn, QLatin1Char(' ')));
        text += line + QLatin1Char('\n');
    }
    return text;
}

int RunCommandLine(const Platforms& platforms, const QStringList& fullCommandLine, FILE* out, FILE* err,
                   const QByteArrayList& nativeArguments)
{
    // The program's entry has acted on it already, and it goes with any command.
    QStringList arguments = fullCommandLine;
    arguments.removeAll(QStringLiteral("--no-helper"));
    const CommandRow* command = FindCommand(arguments);
    bool wantsHelp = false;
    if (command) {
        if (const int status = checkCommandValue(*command, arguments, err, &wantsHelp); status >= 0)
            return status;
    }
    // Help on any command is the one help text, which lists every command.
    if (wantsHelp)
        return RunSnapshotCommandLine(platforms.conns, platforms.destroyListener,
                                      {arguments.value(0), QStringLiteral("--help")}, out, err);
    if (!command) // --help, --version, or a usage error
        return RunSnapshotCommandLine(platforms.conns, platforms.destroyListener, arguments, out, err, nativeArguments);
    if (!command->runner) {
        WriteUtf8(err, QStringLiteral("linkwatch: %1 is not available here\n").arg(QLatin1String(command->option)));
        return 1;
    }
    return command->runner(CommandCall{*command, platforms, arguments, nativeArguments, out, err});
}
