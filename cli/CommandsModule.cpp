// The module linkwatch-commands.so: the commands that need the network, diagnostic and port-scan engines. The
// program loads it only for them, so a snapshot starts without those libraries.
#include "CommandTable.h"
#include "linux/LinuxConnPlatform.h"
#include "linux/LinuxProbePlatform.h"
#include "linux/LinuxProcessPlatform.h"
#include "linux/LinuxScanPlatform.h"
#include "linux/LinuxSockDestroy.h"

extern "C" __attribute__((visibility("default"))) int
linkwatch_commands_main(const QStringList& arguments, const QByteArrayList& nativeArguments, FILE* out, FILE* err)
{
    LinuxConnPlatform conns;
    LinuxProcessPlatform processes;
    LinuxSockDestroy disconnect;
    LinuxProbePlatform probes;
    const auto scan = MakeLinuxScanPlatform();
    return RunCommandLine(Platforms{conns, processes, disconnect, &probes, nullptr, scan.get()}, arguments, out, err,
                          nativeArguments);
}
