#include "CommandTable.h"
#include "CoreDates.h"
#include "SiblingModule.h"
#include "SnapshotCli.h"
#include "linux/HelperClient.h"
#include "linux/LinuxConnPlatform.h"
#include "linux/LinuxSockDestroyListener.h"

#include <clocale>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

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
int runOtherCommand(int argc, char** argv)
{
    std::string error;
    using Entry = int (*)(int, char**, FILE*, FILE*);
    auto entry = reinterpret_cast<Entry>(LoadSiblingSymbol("linkwatch-commands.so", "linkwatch_commands_main", &error));
    if (!entry) {
        std::fprintf(stderr, "linkwatch: cannot load the command module:%s\n", error.c_str());
        return 1;
    }
    return entry(argc, argv, stdout, stderr);
}

} // namespace

int main(int argc, char** argv)
{
    // The C library's messages (the reasons of failed calls) in the user's language; numbers always with a
    // full stop, as every output writes them.
    std::setlocale(LC_ALL, "");
    std::setlocale(LC_NUMERIC, "C");
    // A file-size limit makes a write fail with EFBIG, which is reported, instead of killing the program
    // halfway through a file.
    std::signal(SIGXFSZ, SIG_IGN);
    InitTimeFormat();
    if (!IsCommandLineRun(argc, argv))
        return runWindow(argc, argv);
    // No display needed: the command line works over ssh and in scripts. The arguments keep the system's bytes.
    const std::vector<std::string> arguments(argv, argv + argc);
    if (IsOtherCommandLine(arguments))
        return runOtherCommand(argc, argv);
    LinuxConnPlatform conns;
    // A member of the helper's group sees every owner through it; root needs no helper. Whatever it cannot
    // do, the program does alone, and says so when the helper fails.
    HelperClient helper(HelperClient::FindHelper());
    if (!NoHelperRequested(argc, argv) && !RunsWithEveryRight() && helper.mayRun()) {
        helper.setOnLost([](const std::string& why) {
            std::fprintf(stderr, "linkwatch: %s; owners of your own processes only\n", why.c_str());
        });
        std::string why;
        if (helper.start(false, why))
            conns.setHelper(&helper);
        else
            std::fprintf(stderr, "linkwatch: cannot start the helper %s: %s\n", helper.path().c_str(), why.c_str());
    }
    LinuxSockDestroyListener destroyListener; // opens nothing until --watch starts it
    // The program runs only its own commands; the others are the command module's.
    return RunCommandLine(conns, &destroyListener, nullptr, arguments, stdout, stderr);
}
