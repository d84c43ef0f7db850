// The command line's commands, one row each: routing, value checks, dispatch and the help are all made from it.
#include "CommandTable.h"

#include "CliOutput.h"
#include "SnapshotCli.h"

#include <algorithm>
#include <string_view>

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
    {"--record", kNoValue, kProgram, "[--family F] [--type T] [--interval SECONDS] [--file FILE]",
     "records every endpoint opened and closed into the connection\nhistory until interrupted", RunSnapshotCommand},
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
bool names(const CommandRow& command, std::string_view argument)
{
    const std::string_view option(command.option);
    if (argument == option)
        return true;
    return command.takesValue && argument.size() > option.size() && argument.starts_with(option) &&
           argument[option.size()] == '=';
}

// A command's value must follow it: "--ping --help" asks for help, and "--ping -x" is a mistake, never a host to
// resolve. A missing value is left to the command, which names what it wanted. Returns -1 when the command line may
// go on, else the exit status.
int checkCommandValue(const CommandRow& command, const std::vector<std::string>& arguments, FILE* err,
                      bool* wantsHelp)
{
    if (!command.takesValue)
        return -1;
    const auto at = std::find(arguments.begin() + std::min<std::size_t>(arguments.size(), 1), arguments.end(),
                              std::string_view(command.option));
    if (at == arguments.end() || at + 1 == arguments.end())
        return -1; // "--ping=HOST", or no value at all
    const std::string& value = *(at + 1);
    if (value == "--help" || value == "-h") {
        *wantsHelp = true;
        return -1;
    }
    if (value.starts_with('-')) {
        WriteUtf8(err, std::string("linkwatch: ") + command.option + " needs a value before any option; see --help\n");
        return 2;
    }
    return -1;
}

} // namespace

std::span<const CommandRow> CommandTable()
{
    return kCommands;
}

const CommandRow* FindCommand(const std::vector<std::string>& arguments)
{
    for (std::size_t i = 1; i < arguments.size(); ++i)
        for (const CommandRow& command : kCommands)
            if (names(command, arguments[i]))
                return &command;
    return nullptr;
}

bool IsOtherCommandLine(const std::vector<std::string>& arguments)
{
    const CommandRow* command = FindCommand(arguments);
    return command && command->needsModule;
}

std::string CommandListHelp()
{
    constexpr std::size_t kHelpColumn = 22;
    const std::string indent(kHelpColumn, ' ');
    std::string text;
    for (const CommandRow& command : kCommands) {
        std::string line = std::string("  ") + command.option;
        if (*command.usage)
            line += std::string(" ") + command.usage;
        // What it does starts in its column, on the next line when the usage reaches it.
        if (line.size() < kHelpColumn)
            line.resize(kHelpColumn, ' ');
        else
            line += "\n" + indent;
        for (const char* c = command.help; *c; ++c)
            line += *c == '\n' ? "\n" + indent : std::string(1, *c);
        text += line + '\n';
    }
    return text;
}

int RunCommandLine(ConnPlatform& conns, SockDestroyListener* destroyListener, const Platforms* platforms,
                   const std::vector<std::string>& fullCommandLine, FILE* out, FILE* err)
{
    // The program's entry has acted on it already, and it goes with any command.
    std::vector<std::string> arguments = fullCommandLine;
    std::erase(arguments, std::string_view("--no-helper"));
    const CommandRow* command = FindCommand(arguments);
    bool wantsHelp = false;
    if (command) {
        if (const int status = checkCommandValue(*command, arguments, err, &wantsHelp); status >= 0)
            return status;
    }
    // Help on any command is the one help text, which lists every command.
    if (wantsHelp)
        return RunSnapshotCommandLine(conns, destroyListener,
                                      {arguments.empty() ? std::string() : arguments.front(), "--help"}, out, err);
    if (!command) // --help, --version, or a usage error
        return RunSnapshotCommandLine(conns, destroyListener, arguments, out, err);
    if (!command->runner) {
        WriteUtf8(err, std::string("linkwatch: ") + command->option + " is not available here\n");
        return 1;
    }
    return command->runner(CommandCall{*command, conns, destroyListener, platforms, arguments, out, err});
}
