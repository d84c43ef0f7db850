// The helper's parts in this process: its record of actions, its serving loop's time limits, its system-call
// filter, and the kill and cut that wait for their record. Whatever raises capabilities or installs the
// filter runs in a child process, so this one keeps its rights.
#include "Audit.h"
#include "Handlers.h"
#include "Seccomp.h"
#include "Serve.h"
#include "linux/HelperProtocol.h"
#include "linux/UniqueFd.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <thread>

using namespace helperproto;

namespace {

// A folder of the test's own, removed at the end.
struct TempDir
{
    std::string path;
    TempDir()
    {
        char t[] = "/tmp/lw-helper-core-XXXXXX";
        path = ::mkdtemp(t) ? t : "";
    }
    ~TempDir() { std::filesystem::remove_all(path); }
};

// A system log: a datagram socket bound at path.
UniqueFd listenAt(const std::string& path)
{
    ::unlink(path.c_str());
    UniqueFd fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strcpy(a.sun_path, path.c_str());
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0)
        return UniqueFd();
    return fd;
}

std::string received(const UniqueFd& log)
{
    std::string all;
    char buf[2048];
    ssize_t n;
    while ((n = ::recv(log.get(), buf, sizeof buf, 0)) > 0)
        all += std::string(buf, size_t(n)) + "\n";
    return all;
}

std::string fileText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs f in a child process: its exit code, or 1000 + the signal that ended it.
int inChild(const std::function<int()>& f)
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(f() & 0xff);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFSIGNALED(status) ? 1000 + WTERMSIG(status) : WEXITSTATUS(status);
}

struct Sleeper
{
    pid_t pid = ::fork();
    Sleeper()
    {
        if (pid == 0) {
            ::execlp("sleep", "sleep", "60", nullptr);
            ::_exit(127);
        }
        // Until the child has become sleep: the name in its stat file.
        for (int i = 0; i < 200 && fileText("/proc/" + std::to_string(pid) + "/comm") != "sleep\n"; ++i)
            ::usleep(5000);
    }
    ~Sleeper()
    {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    uint64_t start() const
    {
        const std::string stat = fileText("/proc/" + std::to_string(pid) + "/stat");
        uint64_t start = 0;
        uint32_t flags = 0;
        ParseStatFields(stat.data(), stat.size(), start, flags);
        return start;
    }
    bool alive() const
    {
        // Not reaped yet, a killed child is a zombie: state Z.
        const std::string stat = fileText("/proc/" + std::to_string(pid) + "/stat");
        const size_t close = stat.rfind(')');
        return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
    }
};

uint16_t portOf(int fd)
{
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

DestroyRequest loopbackRequest(uint16_t localPort, uint16_t remotePort)
{
    DestroyRequest r;
    const uint32_t lo = htonl(INADDR_LOOPBACK);
    std::memcpy(r.local.data(), &lo, 4);
    std::memcpy(r.remote.data(), &lo, 4);
    r.localPort = localPort;
    r.remotePort = remotePort;
    return r;
}

} // namespace

TEST(HelperAudit, TheSystemLogElseTheKernelLogElseNoRecord)
{
    TempDir dir;
    const std::string systemLog = dir.path + "/log", kernelLog = dir.path + "/kmsg";
    const struct
    {
        const char* name;
        bool systemLogListens;
        bool kernelLogWritable;
        const char* where; ///< "system", "kernel" or nothing
    } cases[] = {
        {"both", true, true, "system"},
        {"no system log", false, true, "kernel"},
        {"neither", false, false, nullptr},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(kernelLog);
        if (c.kernelLogWritable)
            std::ofstream{kernelLog};
        UniqueFd log = c.systemLogListens ? listenAt(systemLog) : UniqueFd();
        if (!c.systemLogListens)
            ::unlink(systemLog.c_str());
        Audit audit(AuditPaths{systemLog, kernelLog});
        const bool written = audit.record("uid 7: cuts \x1b[31mred\nline");
        const std::string line = "linkwatch-helper[" + std::to_string(::getpid()) + "]: uid 7: cuts  [31mred line";
        EXPECT_EQ(written, c.where != nullptr) << c.name;
        const std::string inSystem = log.valid() ? received(log) : "";
        const std::string inKernel = c.kernelLogWritable ? fileText(kernelLog) : "";
        EXPECT_EQ(inSystem.find(line) != std::string::npos, c.where && std::strcmp(c.where, "system") == 0)
            << c.name << ": " << inSystem;
        EXPECT_EQ(inKernel.find(line) != std::string::npos, c.where && std::strcmp(c.where, "kernel") == 0)
            << c.name << ": " << inKernel;
        if (!c.where) {
            EXPECT_NE(audit.failure().find(systemLog), std::string::npos) << audit.failure();
            EXPECT_NE(audit.failure().find(kernelLog), std::string::npos) << audit.failure();
        }
    }
    // A log that restarted (a new socket at the same place) gets the next record.
    UniqueFd log = listenAt(systemLog);
    Audit audit(AuditPaths{systemLog, dir.path + "/none/kmsg"});
    ASSERT_TRUE(audit.record("first"));
    log = listenAt(systemLog);
    EXPECT_TRUE(audit.record("second")) << audit.failure();
    EXPECT_NE(received(log).find("second"), std::string::npos);
}

TEST(HelperAudit, AKillOrCutIsDoneOnlyOnceRecordedAndFailuresAreRecordedToo)
{
    TempDir dir;
    const std::string systemLog = dir.path + "/log";
    const AuditPaths none{dir.path + "/none", dir.path + "/none/kmsg"};
    const AuditPaths logged{systemLog, dir.path + "/none/kmsg"};
    const UniqueFd log = listenAt(systemLog);

    Sleeper sleeper;
    const KillRequest kill{uint32_t(sleeper.pid), sleeper.start()};
    EXPECT_EQ(inChild([&] {
                  Audit audit(none);
                  return KillIfStartedAt(kill, 7, audit);
              }),
              kStatusNotRecorded);
    EXPECT_TRUE(sleeper.alive());

    // A connection whose cut has no record stays; a made-up peer and a listener are answered at once.
    const UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
    ASSERT_EQ(::listen(listener.get(), 4), 0);
    to.sin_port = htons(portOf(listener.get()));
    const UniqueFd client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_EQ(::connect(client.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
    const UniqueFd accepted(::accept(listener.get(), nullptr, nullptr));
    DestroyRequest listenerOnly = loopbackRequest(portOf(listener.get()), 0);
    listenerOnly.remote = {};
    const struct
    {
        const char* name;
        DestroyRequest request;
        int status;
        const char* record;
    } cuts[] = {
        {"without a record", loopbackRequest(portOf(client.get()), portOf(listener.get())), kStatusNotRecorded, ""},
        {"a made-up peer", loopbackRequest(portOf(listener.get()), 9), ENOENT, "no such connection"},
        {"the listener", listenerOnly, EPERM, "refused to cut listener"},
    };
    for (const auto& c : cuts) {
        EXPECT_EQ(inChild([&] {
                      Audit audit(std::strcmp(c.name, "without a record") == 0 ? none : logged);
                      return DestroyConnection(c.request, 7, audit);
                  }),
                  c.status)
            << c.name;
        EXPECT_NE(received(log).find(c.record), std::string::npos) << c.name;
    }
    char byte;
    EXPECT_EQ(::recv(client.get(), &byte, 1, MSG_DONTWAIT), -1);
    EXPECT_EQ(errno, EAGAIN); // not ECONNABORTED: still connected

    // Failed attempts leave a record: a process that is gone, a thread's id.
    pid_t gone = ::fork();
    if (gone == 0)
        ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    std::promise<pid_t> tid;
    std::promise<void> release;
    std::thread thread([&] {
        tid.set_value(pid_t(::syscall(SYS_gettid)));
        release.get_future().wait();
    });
    const pid_t threadId = tid.get_future().get();
    const struct
    {
        uint32_t pid;
        int status;
        std::string record;
    } failures[] = {
        {uint32_t(gone), ESRCH, "could not kill process " + std::to_string(gone)},
        {uint32_t(threadId), ESRCH, "could not kill process " + std::to_string(threadId) + ": a thread's id"},
        {1, EPERM, "refused to kill process 1"},
    };
    for (const auto& f : failures) {
        EXPECT_EQ(inChild([&] {
                      Audit audit(logged);
                      return KillIfStartedAt({f.pid, 1}, 7, audit);
                  }),
                  f.status)
            << f.record;
        EXPECT_NE(received(log).find("uid 7: " + f.record), std::string::npos) << f.record;
    }
    release.set_value();
    thread.join();

    EXPECT_EQ(inChild([&] {
                  Audit audit(logged);
                  return KillIfStartedAt(kill, 7, audit);
              }),
              0);
    EXPECT_NE(received(log).find("uid 7: kills process " + std::to_string(sleeper.pid) + " (sleep)"),
              std::string::npos);
    for (int i = 0; i < 200 && sleeper.alive(); ++i)
        ::usleep(5000);
    EXPECT_FALSE(sleeper.alive());
}

TEST(HelperServe, AClientThatStopsReadingOrSendsHalfARequestIsLeftInTime)
{
    const std::vector<uint8_t> owners = EncodeRequest(Request{});
    const struct
    {
        const char* name;
        std::vector<uint8_t> sent;
        ServeEnd end;
        const char* why;
    } cases[] = {
        {"stops reading", owners, ServeEnd::Stalled, "answer not taken in time"},
        {"half a request", {owners.begin(), owners.begin() + 5}, ServeEnd::Malformed, "request not complete in time"},
    };
    for (const auto& c : cases) {
        int sv[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
        const UniqueFd client(sv[0]), helper(sv[1]);
        ASSERT_EQ(::write(client.get(), c.sent.data(), c.sent.size()), ssize_t(c.sent.size()));
        // Far more than a socket holds, so that the writing waits for the client.
        const std::vector<uint8_t> big(32 << 20, 0);
        auto served = std::async(std::launch::async, [&] {
            std::string why;
            const ServeEnd end =
                Serve(helper.get(), helper.get(), ServeLimits{200, 200}, [&](const Request&) { return big; }, why);
            return std::make_pair(end, why);
        });
        if (served.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ::shutdown(helper.get(), SHUT_RDWR); // so that the loop ends and the test can report
            FAIL() << c.name << ": still serving";
        }
        const auto [end, why] = served.get();
        EXPECT_EQ(end, c.end) << c.name;
        EXPECT_EQ(why, c.why) << c.name;
    }
}

TEST(HelperSeccomp, OnlyTheHelpersCallsAreAllowed)
{
    const struct
    {
        const char* name;
        std::function<int()> call;
        int result; ///< the child's exit code, or 1000 + SIGSYS when the filter ended it
    } cases[] = {
        {"reading /proc",
         [] {
             const UniqueFd fd(::open("/proc/self/stat", O_RDONLY | O_CLOEXEC));
             char b[64];
             return fd.valid() && ::read(fd.get(), b, sizeof b) > 0 ? 0 : 1;
         },
         0},
        {"a thread (clone3 refused, clone with CLONE_THREAD)",
         [] {
             int v = 0;
             std::thread([&] { v = 1; }).join();
             return v == 1 ? 0 : 1;
         },
         0},
        {"a sock_diag socket",
         [] { return UniqueFd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)).valid() ? 0 : 1; },
         0},
        {"a datagram socket for the system log",
         [] { return UniqueFd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)).valid() ? 0 : 1; }, 0},
        {"a TCP socket", [] { return ::socket(AF_INET, SOCK_STREAM, 0) >= 0 ? 0 : 1; }, 1000 + SIGSYS},
        {"a netlink socket of another kind", [] { return ::socket(AF_NETLINK, SOCK_DGRAM, NETLINK_ROUTE) >= 0 ? 0 : 1; },
         1000 + SIGSYS},
        {"a new process", [] { return int(::syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0)) >= 0 ? 0 : 1; }, 1000 + SIGSYS},
        {"running a program",
         [] {
             ::execl("/bin/true", "true", nullptr);
             return 1;
         },
         1000 + SIGSYS},
        {"changing the user", [] { return ::setuid(0) == 0 ? 0 : 1; }, 1000 + SIGSYS},
        {"a duplicated descriptor by fcntl", [] { return ::fcntl(0, F_DUPFD, 100) >= 0 ? 0 : 1; }, 1000 + SIGSYS},
    };
    for (const auto& c : cases) {
        const int result = inChild([&] {
            std::string why;
            if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || !InstallHelperSeccomp(why))
                return 99;
            return c.call();
        });
        EXPECT_EQ(result, c.result) << c.name;
    }
}
