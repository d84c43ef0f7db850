// Runs the program's side of the helper as whichever user starts it (the rights test starts it under
// another uid) and prints what it saw, one "key=value" per line.
#include "ConnPlatform.h"
#include "DisconnectPlatform.h"
#include "linux/HelperClient.h"
#include "linux/LinuxConnPlatform.h"
#include "linux/LinuxProcessPlatform.h"
#include "linux/LinuxSockDestroy.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

uint32_t listenerOwner(LinuxConnPlatform& platform, int port)
{
    std::vector<RawEndpoint> rows;
    platform.beginSnapshot();
    platform.table(EndpointTable::Tcp4, rows);
    platform.endSnapshot();
    for (const RawEndpoint& r : rows)
        if (r.localPort == port && r.state == 2)
            return r.pid;
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: helper_probe HELPER start|owners PORT|kill PID START|destroy LPORT RPORT\n");
        return 2;
    }
    HelperClient helper(argv[1]);
    const std::string command = argv[2];
    std::printf("mayRun=%d\n", helper.mayRun() ? 1 : 0);
    std::string why;
    const bool started = helper.start(false, why);
    std::printf("started=%d\n", started ? 1 : 0);
    std::printf("ready=%d\n", started && helper.waitReady(5000) == HelperClient::State::Ready ? 1 : 0);
    if (command == "owners" && argc == 4) {
        LinuxConnPlatform alone;
        std::printf("alone=%u\n", listenerOwner(alone, std::atoi(argv[3])));
        LinuxConnPlatform withHelper;
        withHelper.setHelper(&helper);
        std::printf("helped=%u\n", listenerOwner(withHelper, std::atoi(argv[3])));
    } else if (command == "kill" && argc == 5) {
        std::printf("status=%d\n",
                    helper.kill(uint32_t(std::strtoul(argv[3], nullptr, 10)), std::strtoull(argv[4], nullptr, 10)));
    } else if (command == "platform-kill" && argc == 5) {
        LinuxProcessPlatform processes;
        processes.setHelper(&helper);
        std::printf("killed=%d\n", processes.terminateIfStartedAt(uint32_t(std::strtoul(argv[3], nullptr, 10)),
                                                                  std::strtoll(argv[4], nullptr, 10))
                                       ? 1
                                       : 0);
    } else if (command == "destroy" && argc == 5) {
        LinuxSockDestroy disconnect;
        disconnect.setHelper(&helper);
        TcpSocketEntry e;
        const uint32_t loopback = htonl(INADDR_LOOPBACK);
        std::memcpy(e.localAddr.data(), &loopback, 4);
        if (std::atoi(argv[4]) != 0)
            std::memcpy(e.remoteAddr.data(), &loopback, 4);
        e.localPort = uint16_t(std::atoi(argv[3]));
        e.remotePort = uint16_t(std::atoi(argv[4]));
        std::printf("status=%d\n", disconnect.destroy(e));
    }
    std::printf("lost=%s\n", helper.lostReason().c_str());
    return 0;
}
