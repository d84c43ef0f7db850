#include "SnapshotCli.h"

#include "CliOutput.h"
#include "Clock.h"
#include "CommandTable.h"
#include "OptionParser.h"
#include "RecordCli.h"
#include "SnapshotOutput.h"
#include "TrafficCli.h"

#include <cstring>

#include <strings.h>

namespace {

// Arguments the window's toolkit takes itself; the ones in the first list take a value. Any other
// argument belongs to the command line, which answers a mistake with its usage instead of starting
// a window that would ignore it.
const char* const kWindowOptionsWithValue[] = {"-platform",
                                               "-platformpluginpath",
                                               "-platformtheme",
                                               "-plugin",
                                               "-qwindowgeometry",
                                               "-qwindowicon",
                                               "-qwindowtitle",
                                               "-display",
                                               "-geometry",
                                               "-style",
                                               "-stylesheet",
                                               "-session",
                                               "-name",
                                               "-title",
                                               "-qmljsdebugger",
                                               "-fontengine",
                                               "-visual",
                                               "-graphicssystem"};
const char* const kWindowFlags[] = {"-reverse", "-widgetcount", "-nograb", "-dograb", "-sync", "-testability"};
// Options of the window and the command line alike.
const char* const kSharedFlags[] = {"--no-helper"};

bool isWindowArgument(int argc, char** argv, int& i)
{
    for (const char* o : kSharedFlags)
        if (!std::strcmp(argv[i], o))
            return true;
    // Qt takes these with one or two dashes, and "-style=fusion" as well as "-style fusion".
    const char* a = argv[i];
    if (a[0] == '-' && a[1] == '-')
        ++a;
    const char* eq = std::strchr(a, '=');
    const size_t nameLen = eq ? size_t(eq - a) : std::strlen(a);
    for (const char* o : kWindowOptionsWithValue)
        if (std::strlen(o) == nameLen && !std::strncmp(a, o, nameLen)) {
            if (!eq && i + 1 < argc)
                ++i; // its value
            return true;
        }
    for (const char* o : kWindowFlags)
        if (!std::strcmp(a, o))
            return true;
    return false;
}

} // namespace

bool IsCommandLineRun(int argc, char** argv)
{
    // Started through a file named "whois", the program is the whois window, which takes its first argument
    // as the query.
    if (argc > 0) {
        const char* slash = std::strrchr(argv[0], '/');
        const char* name = slash ? slash + 1 : argv[0];
        if (!strcasecmp(name, "whois"))
            return false;
    }
    for (int i = 1; i < argc; ++i) {
        // Every command and option of the command line is one the window does not take.
        if (!isWindowArgument(argc, argv, i))
            return true;
    }
    return false;
}

namespace {

OptionParser::Option addOption(OptionParser& parser, std::vector<std::string> names, const char* description,
                               const char* valueName = "", const char* defaultValue = "")
{
    return parser.addOption({std::move(names), description, valueName, defaultValue});
}

} // namespace

int RunSnapshotCommandLine(ConnPlatform& conns, SockDestroyListener* destroyListener,
                           const std::vector<std::string>& arguments, FILE* out, FILE* err)
{
    OptionParser parser;
    parser.setDescription(
        "Linkwatch shows every TCP and UDP endpoint of this machine with its state and owner.\n"
        "Without options it opens its window; these commands need no display:\n" +
        CommandListHelp() +
        "Every owner is shown, and other users' processes and connections can be ended, through the\n"
        "privileged helper when this user may run it (see the manual page); --no-helper turns it off.");
    const auto helpOption = addOption(parser, {"h", "help"}, "Shows this help.");
    const auto helpAllOption =
        addOption(parser, {"help-all"}, "Shows this help and the toolkit's options of the window.");
    const auto versionOption = addOption(parser, {"v", "version"}, "Shows the version.");
    const auto snapshotOption = addOption(
        parser, {"snapshot"},
        "Prints the endpoints (tab-separated by default: a header line, then one line per endpoint).");
    const auto familyOption =
        addOption(parser, {"family"}, "Address family: any, ipv4 or ipv6 (default any).", "family", "any");
    const auto typeOption = addOption(parser, {"type"}, "Protocols: all, tcp or udp (default all).", "type", "all");
    const auto formatOption = addOption(parser, {"format"},
                                        "Output format: tsv (default), json, html or xlsx; json and html are the "
                                        "window's export files, xlsx needs -o.",
                                        "format", "tsv");
    const auto outputOption =
        addOption(parser, {"o"},
                  "Writes to the file instead of standard output (\"-\" is standard output); an existing file is "
                  "replaced only once the new one is complete, keeping its owner and rights; a device or pipe is "
                  "written to directly.",
                  "file");
    // Taken by the program's entry before the command runs; listed here for the help.
    addOption(parser, {"no-helper"},
              "Does not use the privileged helper: owners and actions of this user's own processes only.");
    const auto statsOption =
        addOption(parser, {"stats"},
                  "With --snapshot: adds each TCP connection's traffic figures from the kernel (bytes sent and "
                  "received, segments, round-trip time and its variance in microseconds, retransmits, delivery rate "
                  "in bytes per second); empty (null in json) for UDP.");
    const auto watchOption =
        addOption(parser, {"watch"},
                  "Prints one line per endpoint opened or closed and per short connection, with a timestamp, the "
                  "endpoint's columns and the TCP byte counts, until SIGINT or SIGTERM; --format tsv (default) or "
                  "jsonl.");
    const auto intervalOption =
        addOption(parser, {"interval"},
                  "With --watch or --record: seconds between two looks at the endpoints, from 0.5 to 3600 (default "
                  "2).",
                  "seconds", "2");
    const auto recordOption =
        addOption(parser, {"record"},
                  "Records every endpoint there and every one opened, closed or short into the connection history, "
                  "until SIGINT or SIGTERM (read it with --history).");
    const auto fileOption = addOption(
        parser, {"file"}, "With --record: the history file (default history.db3 in Linkwatch's data folder).", "file");

    // A usage error says what is wrong, then how the command line is used.
    auto usageError = [&](const std::string& message) {
        WriteUtf8(err, "linkwatch: " + message + "\n\n");
        WriteUtf8(err, parser.helpText());
        return 2;
    };
    auto valueError = [&](const std::string& message) {
        WriteUtf8(err, "linkwatch: " + message + "\n");
        return 2;
    };
    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    if (parser.isSet(helpOption)) {
        WriteUtf8(out, parser.helpText());
        return FinishOutput(out, err, 0);
    }
    if (parser.isSet(helpAllOption)) {
        // The window's toolkit takes these before anything of ours when the program starts without a command.
        WriteUtf8(out, parser.helpText() +
                           "\nWindow options of the toolkit (without a command):\n"
                           "  -platform NAME        the display platform (xcb, wayland, offscreen)\n"
                           "  -display NAME         the X display\n"
                           "  -style NAME           the widget style\n"
                           "  -stylesheet FILE      a style sheet for the window\n"
                           "  -reverse              right-to-left layout\n"
                           "  -qwindowgeometry GEOMETRY\n"
                           "                        the main window's size and place, e.g. 900x600+10+10\n"
                           "  -qwindowtitle TITLE   the main window's title\n");
        return FinishOutput(out, err, 0);
    }
    if (parser.isSet(versionOption)) {
        WriteUtf8(out, "linkwatch " LINKWATCH_VERSION "\n");
        return FinishOutput(out, err, 0);
    }
    if (!parser.positionalArguments().empty())
        return usageError("unexpected argument '" + ShownText(parser.positionalArguments().front()) + "'");
    // Only the last of a repeated value would count.
    for (const auto option : {familyOption, typeOption, formatOption, outputOption, intervalOption, fileOption})
        if (parser.values(option).size() > 1)
            return usageError(parser.optionText(option) + " is given more than once");

    const std::string familyText = LowerText(parser.value(familyOption));
    int family;
    if (familyText == "any")
        family = AfAny;
    else if (familyText == "ipv4")
        family = AfIPv4;
    else if (familyText == "ipv6")
        family = AfIPv6;
    else
        return valueError("--family must be any, ipv4 or ipv6, not '" + familyText + "'");
    const std::string typeText = LowerText(parser.value(typeOption));
    int type;
    if (typeText == "all")
        type = ConnTypeAll;
    else if (typeText == "tcp")
        type = ConnTypeTcp;
    else if (typeText == "udp")
        type = ConnTypeUdp;
    else
        return valueError("--type must be all, tcp or udp, not '" + typeText + "'");

    const std::string format = LowerText(parser.value(formatOption));
    double intervalSeconds = 2;
    if (parser.isSet(intervalOption) &&
        (!ParseDecimal(parser.value(intervalOption), &intervalSeconds) ||
         !(intervalSeconds >= 0.5 && intervalSeconds <= 3600)))
        intervalSeconds = -1; // told by the command that takes it
    if (parser.isSet(recordOption)) {
        if (parser.isSet(snapshotOption) || parser.isSet(watchOption))
            return usageError("--record goes neither with --snapshot nor with --watch");
        for (const auto option : {outputOption, formatOption, statsOption})
            if (parser.isSet(option))
                return usageError("--record writes the history; " + parser.optionText(option) + " is not for it");
        if (intervalSeconds < 0)
            return valueError("--interval must be a number of seconds from 0.5 to 3600, not '" +
                              ShownText(parser.value(intervalOption)) + "'");
        if (parser.isSet(fileOption) && parser.value(fileOption).empty())
            return valueError("--file needs a file name");
        WatchOptions options;
        options.family = family;
        options.type = type;
        options.intervalMs = static_cast<long long>(intervalSeconds * 1000 + 0.5);
        return RunRecord(conns, destroyListener, options, parser.value(fileOption), err);
    }
    if (parser.isSet(fileOption))
        return usageError("--file goes with --record");
    if (parser.isSet(watchOption)) {
        if (parser.isSet(snapshotOption))
            return usageError("--snapshot and --watch do not go together");
        if (parser.isSet(outputOption))
            return usageError("--watch writes to standard output; redirect it instead of -o");
        if (parser.isSet(statsOption))
            return usageError("--stats goes with --snapshot; --watch prints the byte counts anyway");
        if (format != "tsv" && format != "jsonl")
            return valueError("--format of --watch must be tsv or jsonl, not '" + format + "'");
        double seconds = 0;
        if (!ParseDecimal(parser.value(intervalOption), &seconds) || !(seconds >= 0.5 && seconds <= 3600))
            return valueError("--interval must be a number of seconds from 0.5 to 3600, not '" +
                              ShownText(parser.value(intervalOption)) + "'");
        WatchOptions options;
        options.family = family;
        options.type = type;
        options.jsonLines = format == "jsonl";
        options.intervalMs = static_cast<long long>(seconds * 1000 + 0.5);
        return RunWatch(conns, destroyListener, options, Clock::steady(), out, err);
    }
    if (parser.isSet(intervalOption))
        return usageError("--interval goes with --watch or --record");
    if (!IsSnapshotFormat(format.c_str()))
        return valueError("--format must be tsv, json, html or xlsx, not '" + format + "'");
    const std::string& outPath = parser.value(outputOption);
    if (parser.isSet(outputOption) && outPath.empty())
        return valueError("-o needs a file name");
    if (format == "xlsx" && outPath.empty())
        return valueError("--format xlsx needs -o FILE (a workbook is not written to the terminal)");
    // Snapshot options alone: the user meant a snapshot or mistyped, and a window would ignore them.
    if (!parser.isSet(snapshotOption))
        return usageError("no command given: --snapshot, --watch, --record, --help or --version");

    SnapshotRequest request;
    request.family = family;
    request.type = type;
    request.stats = parser.isSet(statsOption);
    request.format = format;
    request.outPath = outPath;
    return WriteSnapshot(conns, request, out, err);
}

int RunSnapshotCommand(const CommandCall& call)
{
    return RunSnapshotCommandLine(call.conns, call.destroyListener, call.arguments, call.out,
                                  call.err);
}
