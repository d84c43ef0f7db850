// The module linkwatch-commands.so: the commands that need the network, diagnostic and port-scan engines. The
// program loads it only for them, so a snapshot starts without those libraries.
#include "CommandTable.h"
#include "linux/LinuxConnPlatform.h"
#include "linux/LinuxProbePlatform.h"
#include "linux/LinuxProcessPlatform.h"
#include "linux/LinuxScanPlatform.h"
#include "linux/LinuxSockDestroy.h"

#include <QCoreApplication>

#include <string>
#include <vector>

extern "C" __attribute__((visibility("default"))) int linkwatch_commands_main(int argc, char** argv, FILE* out,
                                                                                FILE* err)
{
    // The arguments as the system gave them; the application below only serves the engines' event loops.
    const std::vector<std::string> arguments(argv, argv + argc);
    int appArgc = argc;
    QCoreApplication app(appArgc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("linkwatch"));
    QCoreApplication::setApplicationVersion(QStringLiteral(LINKWATCH_VERSION));
    LinuxConnPlatform conns;
    LinuxProcessPlatform processes;
    LinuxSockDestroy disconnect;
    LinuxProbePlatform probes;
    const auto scan = MakeLinuxScanPlatform();
    return RunCommandLine(Platforms{conns, processes, disconnect, &probes, nullptr, scan.get()}, arguments, out, err);
}
