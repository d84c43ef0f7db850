#include "SnapshotCli.h"

#include "CliOptions.h"
#include "CliOutput.h"
#include "Clock.h"
#include "CommandTable.h"
#include "CommonFunctions.h"
#include "SnapshotOutput.h"
#include "ConnPlatform.h"
#include "TrafficCli.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <QFile>

#include <cerrno>
#include <cstring>
#include <memory>

#include <strings.h>
#include <unistd.h>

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

// The bytes the user gave for an option's value: the text Qt decoded from them may have lost bytes that
// are not UTF-8, and a file name must be the one typed.
QByteArray nativeValue(const QString& value, const QByteArrayList& nativeArguments)
{
    for (const QByteArray& raw : nativeArguments) {
        const QString decoded = QString::fromLocal8Bit(raw);
        if (decoded == value)
            return raw;
        const qsizetype eq = raw.indexOf('=');
        if (raw.startsWith('-') && eq > 0 && QString::fromLocal8Bit(raw.mid(eq + 1)) == value)
            return raw.mid(eq + 1);
    }
    return QFile::encodeName(value);
}

} // namespace

int RunSnapshotCommandLine(ConnPlatform& conns, SockDestroyListener* destroyListener, const QStringList& arguments,
                           FILE* out, FILE* err, const QByteArrayList& nativeArguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Linkwatch shows every TCP and UDP endpoint of this machine with its state and owner.\n"
                       "Without options it opens its window; these commands need no display:\n") +
        CommandListHelp() +
        QStringLiteral("Every owner is shown, and other users' processes and connections can be ended, through the\n"
                       "privileged helper when this user may run it (see the manual page); --no-helper turns it off."));
    const QCommandLineOption helpOption(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                        QStringLiteral("Shows this help."));
    const QCommandLineOption versionOption(QStringList{QStringLiteral("v"), QStringLiteral("version")},
                                           QStringLiteral("Shows the version."));
    const QCommandLineOption snapshotOption(
        QStringLiteral("snapshot"),
        QStringLiteral("Prints the endpoints (tab-separated by default: a header line, then one line per endpoint)."));
    const QCommandLineOption familyOption(QStringLiteral("family"),
                                          QStringLiteral("Address family: any, ipv4 or ipv6 (default any)."),
                                          QStringLiteral("family"), QStringLiteral("any"));
    const QCommandLineOption typeOption(QStringLiteral("type"),
                                        QStringLiteral("Protocols: all, tcp or udp (default all)."),
                                        QStringLiteral("type"), QStringLiteral("all"));
    const QCommandLineOption helpAllOption(QStringLiteral("help-all"),
                                           QStringLiteral("Shows this help and the toolkit's options of the window."));
    parser.addOption(helpOption);
    parser.addOption(helpAllOption);
    parser.addOption(versionOption);
    parser.addOption(snapshotOption);
    parser.addOption(familyOption);
    parser.addOption(typeOption);
    const QCommandLineOption formatOption(
        QStringLiteral("format"),
        QStringLiteral("Output format: tsv (default), json, html or xlsx; json and html are the window's export "
                       "files, xlsx needs -o."),
        QStringLiteral("format"), QStringLiteral("tsv"));
    const QCommandLineOption outputOption(
        QStringLiteral("o"),
        QStringLiteral("Writes to the file instead of standard output (\"-\" is standard output); an existing "
                       "file is replaced only once the new one is complete, keeping its owner and rights; a device "
                       "or pipe is written to directly."),
        QStringLiteral("file"));
    parser.addOption(formatOption);
    parser.addOption(outputOption);
    // Taken by the program's entry before the command runs; listed here for the help.
    const QCommandLineOption noHelperOption(
        QStringLiteral("no-helper"),
        QStringLiteral("Does not use the privileged helper: owners and actions of this user's own processes only."));
    parser.addOption(noHelperOption);
    const QCommandLineOption statsOption(
        QStringLiteral("stats"),
        QStringLiteral("With --snapshot: adds each TCP connection's traffic figures from the kernel (bytes sent and "
                       "received, segments, round-trip time and its variance in microseconds, retransmits, delivery "
                       "rate in bytes per second); empty (null in json) for UDP."));
    const QCommandLineOption watchOption(
        QStringLiteral("watch"),
        QStringLiteral("Prints one line per endpoint opened or closed and per short connection, with a timestamp, "
                       "the endpoint's columns and the TCP byte counts, until SIGINT or SIGTERM; --format tsv "
                       "(default) or jsonl."));
    const QCommandLineOption intervalOption(
        QStringLiteral("interval"),
        QStringLiteral("With --watch: seconds between two looks at the endpoints, from 0.5 to 3600 (default 2)."),
        QStringLiteral("seconds"), QStringLiteral("2"));
    parser.addOption(statsOption);
    parser.addOption(watchOption);
    parser.addOption(intervalOption);

    // A usage error says what is wrong, then how the command line is used.
    auto usageError = [&](const QString& message) {
        WriteUtf8(err, QStringLiteral("linkwatch: %1\n\n").arg(message));
        WriteUtf8(err, parser.helpText());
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
        WriteUtf8(out,
                  parser.helpText() +
                      QStringLiteral("\nWindow options of the toolkit (without a command):\n"
                                     "  -platform NAME        the display platform (xcb, wayland, offscreen)\n"
                                     "  -display NAME         the X display\n"
                                     "  -style NAME           the widget style\n"
                                     "  -stylesheet FILE      a style sheet for the window\n"
                                     "  -reverse              right-to-left layout\n"
                                     "  -qwindowgeometry GEOMETRY\n"
                                     "                        the main window's size and place, e.g. 900x600+10+10\n"
                                     "  -qwindowtitle TITLE   the main window's title\n"));
        return FinishOutput(out, err, 0);
    }
    if (parser.isSet(versionOption)) {
        WriteUtf8(out, QStringLiteral("linkwatch %1\n").arg(QCoreApplication::applicationVersion()));
        return FinishOutput(out, err, 0);
    }
    if (!parser.positionalArguments().isEmpty())
        return usageError(QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().constFirst()));
    // Only the last of a repeated value would count.
    if (const QString repeated =
            RepeatedOption(parser, {&familyOption, &typeOption, &formatOption, &outputOption, &intervalOption});
        !repeated.isEmpty())
        return usageError(QStringLiteral("%1 is given more than once").arg(repeated));

    const QString familyText = parser.value(familyOption).toLower();
    int family;
    if (familyText == QLatin1String("any"))
        family = AfAny;
    else if (familyText == QLatin1String("ipv4"))
        family = AfIPv4;
    else if (familyText == QLatin1String("ipv6"))
        family = AfIPv6;
    else {
        WriteUtf8(err, QStringLiteral("linkwatch: --family must be any, ipv4 or ipv6, not '%1'\n").arg(familyText));
        return 2;
    }
    const QString typeText = parser.value(typeOption).toLower();
    int type;
    if (typeText == QLatin1String("all"))
        type = ConnTypeAll;
    else if (typeText == QLatin1String("tcp"))
        type = ConnTypeTcp;
    else if (typeText == QLatin1String("udp"))
        type = ConnTypeUdp;
    else {
        WriteUtf8(err, QStringLiteral("linkwatch: --type must be all, tcp or udp, not '%1'\n").arg(typeText));
        return 2;
    }

    const QString format = parser.value(formatOption).toLower();
    if (parser.isSet(watchOption)) {
        if (parser.isSet(snapshotOption))
            return usageError(QStringLiteral("--snapshot and --watch do not go together"));
        if (parser.isSet(outputOption))
            return usageError(QStringLiteral("--watch writes to standard output; redirect it instead of -o"));
        if (parser.isSet(statsOption))
            return usageError(QStringLiteral("--stats goes with --snapshot; --watch prints the byte counts anyway"));
        if (format != QLatin1String("tsv") && format != QLatin1String("jsonl")) {
            WriteUtf8(err,
                      QStringLiteral("linkwatch: --format of --watch must be tsv or jsonl, not '%1'\n").arg(format));
            return 2;
        }
        bool ok = false;
        const double seconds = parser.value(intervalOption).toDouble(&ok);
        if (!ok || !(seconds >= 0.5 && seconds <= 3600)) {
            WriteUtf8(err, QStringLiteral("linkwatch: --interval must be a number of seconds from 0.5 to 3600, not "
                                          "'%1'\n")
                               .arg(parser.value(intervalOption)));
            return 2;
        }
        WatchOptions options;
        options.family = family;
        options.type = type;
        options.jsonLines = format == QLatin1String("jsonl");
        options.intervalMs = qint64(seconds * 1000 + 0.5);
        return RunWatch(conns, destroyListener, options, Clock::steady(), out, err);
    }
    if (parser.isSet(intervalOption))
        return usageError(QStringLiteral("--interval goes with --watch"));
    if (!IsSnapshotFormat(format)) {
        WriteUtf8(err, QStringLiteral("linkwatch: --format must be tsv, json, html or xlsx, not '%1'\n").arg(format));
        return 2;
    }
    const QString outPath = parser.value(outputOption);
    if (parser.isSet(outputOption) && outPath.isEmpty()) {
        WriteUtf8(err, QStringLiteral("linkwatch: -o needs a file name\n"));
        return 2;
    }
    if (format == QLatin1String("xlsx") && outPath.isEmpty()) {
        WriteUtf8(err, QStringLiteral(
                           "linkwatch: --format xlsx needs -o FILE (a workbook is not written to the terminal)\n"));
        return 2;
    }
    // Snapshot options alone: the user meant a snapshot or mistyped, and a window would ignore them.
    if (!parser.isSet(snapshotOption))
        return usageError(QStringLiteral("no command given: --snapshot, --watch, --help or --version"));

    SnapshotRequest request;
    request.family = family;
    request.type = type;
    request.stats = parser.isSet(statsOption);
    request.format = format.toStdString();
    request.outPath = nativeValue(outPath, nativeArguments).toStdString();
    return WriteSnapshot(conns, request, out, err);
}

int RunSnapshotCommand(const CommandCall& call)
{
    return RunSnapshotCommandLine(call.platforms.conns, call.platforms.destroyListener, call.arguments, call.out,
                                  call.err, call.nativeArguments);
}
