#include "CommandRouting.h"
#include "CommonFunctions.h"
#include "SiblingModule.h"
#include "SnapshotCli.h"
#include "linux/LinuxConnPlatform.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <string>

namespace {

// The window lives in a module beside the program, loaded only when a window is wanted.
int runWindow(int argc, char** argv)
{
    std::string error;
    using Entry = int (*)(int, char**, const char*);
    auto entry = reinterpret_cast<Entry>(LoadSiblingSymbol("linkwatch-gui.so", "linkwatch_gui_main", &error));
    if (!entry) {
        std::fprintf(stderr, "linkwatch: cannot load the window module:%s\n", error.c_str());
        return 1;
    }
    return entry(argc, argv, LINKWATCH_VERSION);
}

// Commands that need the network engines live in a module too: a snapshot starts without their libraries.
int runOtherCommand(const QStringList& arguments, const QByteArrayList& nativeArguments)
{
    std::string error;
    using Entry = int (*)(const QStringList&, const QByteArrayList&, FILE*, FILE*);
    auto entry =
        reinterpret_cast<Entry>(LoadSiblingSymbol("linkwatch-commands.so", "linkwatch_commands_main", &error));
    if (!entry) {
        std::fprintf(stderr, "linkwatch: cannot load the command module:%s\n", error.c_str());
        return 1;
    }
    return entry(arguments, nativeArguments, stdout, stderr);
}

} // namespace

int main(int argc, char** argv)
{
    // A file-size limit makes a write fail with EFBIG, which is reported, instead of killing the program
    // halfway through a file.
    std::signal(SIGXFSZ, SIG_IGN);
    InitFormatSettings();
    if (!IsCommandLineRun(argc, argv))
        return runWindow(argc, argv);
    // No display needed: the command line works over ssh and in scripts.
    QByteArrayList nativeArguments;
    for (int i = 0; i < argc; ++i)
        nativeArguments.append(QByteArray(argv[i]));
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("linkwatch"));
    QCoreApplication::setApplicationVersion(QStringLiteral(LINKWATCH_VERSION));
    const QStringList arguments = app.arguments();
    if (IsOtherCommandLine(arguments))
        return runOtherCommand(arguments, nativeArguments);
    LinuxConnPlatform conns;
    return RunSnapshotCommandLine(conns, arguments, stdout, stderr, nativeArguments);
}
