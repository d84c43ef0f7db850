// Runs the program's side of the helper as whichever user starts it (the rights test starts it under
// another uid) and prints what it saw, one "key=value" per line.
#include "ConnPlatform.h"
#include "DisconnectPlatform.h"
#include "linux/HelperClient.h"
#include "linux/LinuxConnPlatform.h"
#include "linux/LinuxProcessPlatform.h"
#include "linux/LinuxSockDestroy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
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

// The rights of this program's children (the helper, once pkexec has become it), from their status files.
void printChildRights()
{
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return;
    const std::string self = std::to_string(::getpid());
    while (const dirent* e = ::readdir(proc)) {
        std::ifstream status(std::string("/proc/") + e->d_name + "/status");
        std::string line, fields;
        bool child = false;
        while (std::getline(status, line)) {
            if (line == "PPid:\t" + self)
                child = true;
            for (const char* key : {"Name", "Uid", "CapInh", "CapPrm", "CapEff", "CapBnd", "CapAmb", "NoNewPrivs"})
                if (line.rfind(std::string(key) + ":\t", 0) == 0)
                    fields += "child" + std::string(key) + "=" + line.substr(std::strlen(key) + 2) + "\n";
        }
        if (child)
            std::printf("%s", fields.c_str());
    }
    ::closedir(proc);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: helper_probe HELPER|- start|owners PORT|pkexec PORT|kill PID START|destroy LPORT RPORT\n"
                     "       helper_probe - listen\n");
        return 2;
    }
    const std::string command = argv[2];
    if (command == "listen") {
        // A listener owned by whoever runs this, on a loopback port it prints, until its input closes.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(fd, 4) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return 1;
        std::printf("port=%u\n", unsigned(ntohs(a.sin_port)));
        std::fflush(stdout);
        char c;
        while (::read(STDIN_FILENO, &c, 1) > 0) {
        }
        return 0;
    }
    // "-": the helper the program would find from where this probe lies.
    HelperClient helper(std::strcmp(argv[1], "-") == 0 ? HelperClient::FindHelper() : std::string(argv[1]));
    std::printf("path=%s\n", helper.path().c_str());
    std::printf("mayRun=%d\n", helper.mayRun() ? 1 : 0);
    std::string why;
    if (command == "pkexec" && argc == 4) {
        // The window's way for a user outside the helper's group: through pkexec, then the snapshot.
        std::printf("mayRunThroughPkexec=%d\n", helper.mayRunThroughPkexec() ? 1 : 0);
        const auto began = std::chrono::steady_clock::now();
        const bool started = helper.start(true, why);
        std::printf("started=%d\n", started ? 1 : 0);
        const bool ready = started && helper.waitReady(20000) == HelperClient::State::Ready;
        std::printf("ready=%d\n", ready ? 1 : 0);
        std::printf("waitedMs=%lld\n", static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                                  std::chrono::steady_clock::now() - began)
                                                                  .count()));
        std::printf("servesOwners=%d\n", helper.servesOwners() ? 1 : 0);
        if (ready)
            printChildRights();
        LinuxConnPlatform conns;
        conns.setHelper(&helper);
        std::printf("helped=%u\n", listenerOwner(conns, std::atoi(argv[3])));
        std::printf("lost=%s\n", helper.lostReason().c_str());
        return 0;
    }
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
        std::printf("unrecorded=%llu\n", static_cast<unsigned long long>(helper.refusedUnrecorded()));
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
