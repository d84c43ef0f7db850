// Opens N endpoints on loopback over several processes (both families, TCP and UDP), prints "ready"
// when all are open, and holds them until standard input closes or it is killed.
#include "LoopbackSockets.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

[[noreturn]] void die(const char* what)
{
    std::fprintf(stderr, "populate: %s: %s\n", what, std::strerror(errno));
    _exit(1);
}

// One child: `count` endpoints, about a third UDP, the rest TCP pairs and a few listeners.
void child(int count, int readyFd)
{
    std::vector<int> fds;
    fds.reserve(size_t(count) + 8);
    const int udp = count / 3;
    for (int i = 0; i < udp; ++i) {
        const int family = i % 2 ? AF_INET6 : AF_INET;
        const int fd = socket(family, SOCK_DGRAM, 0);
        if (fd < 0)
            die("udp socket");
        socklen_t len;
        sockaddr_storage a = LoopbackAddress(family, 0, len);
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), len) != 0)
            die("udp bind");
        fds.push_back(fd);
    }
    int listeners[2];
    for (int f = 0; f < 2; ++f) {
        const int family = f ? AF_INET6 : AF_INET;
        listeners[f] = socket(family, SOCK_STREAM, 0);
        socklen_t len;
        sockaddr_storage a = LoopbackAddress(family, 0, len);
        if (bind(listeners[f], reinterpret_cast<sockaddr*>(&a), len) != 0 || listen(listeners[f], 512) != 0)
            die("listen");
    }
    int made = udp + 2;
    for (int i = 0; made + 2 <= count; ++i, made += 2) {
        const int f = i % 2;
        const int family = f ? AF_INET6 : AF_INET;
        const int c = socket(family, SOCK_STREAM, 0);
        if (c < 0)
            die("tcp socket");
        socklen_t len;
        sockaddr_storage a = LoopbackAddress(family, BoundPort(listeners[f]), len);
        if (connect(c, reinterpret_cast<sockaddr*>(&a), len) != 0)
            die("connect");
        const int s = accept(listeners[f], nullptr, nullptr);
        if (s < 0)
            die("accept");
        fds.push_back(c);
        fds.push_back(s);
    }
    char ok = 1;
    if (write(readyFd, &ok, 1) != 1)
        _exit(1);
    pause();
    _exit(0);
}

} // namespace

int main(int argc, char** argv)
{
    const int total = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int procs = argc > 2 ? std::atoi(argv[2]) : 8;
    if (total < procs * 4 || procs < 1) {
        std::fprintf(stderr, "usage: populate N [processes]\n");
        return 2;
    }
    rlimit rl{};
    getrlimit(RLIMIT_NOFILE, &rl);
    rl.rlim_cur = rl.rlim_max;
    setrlimit(RLIMIT_NOFILE, &rl);
    int pipefd[2];
    if (pipe(pipefd) != 0)
        die("pipe");
    std::vector<pid_t> children;
    for (int p = 0; p < procs; ++p) {
        const int share = total / procs + (p < total % procs ? 1 : 0);
        const pid_t pid = fork();
        if (pid == 0) {
            close(pipefd[0]);
            child(share, pipefd[1]);
        }
        children.push_back(pid);
    }
    close(pipefd[1]);
    int ready = 0;
    char c;
    while (ready < procs && read(pipefd[0], &c, 1) == 1)
        ++ready;
    const bool ok = ready == procs;
    std::printf(ok ? "ready\n" : "failed\n");
    std::fflush(stdout);
    // Hold until the caller closes our input, then take the children down.
    char buf[64];
    while (ok && read(STDIN_FILENO, buf, sizeof buf) > 0) {
    }
    for (pid_t pid : children)
        kill(pid, SIGKILL);
    for (pid_t pid : children)
        waitpid(pid, nullptr, 0);
    return ok ? 0 : 1;
}
