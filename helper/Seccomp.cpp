#include "Seccomp.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <linux/netlink.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/socket.h>

namespace {

struct Filter
{
    scmp_filter_ctx ctx;
    ~Filter() { seccomp_release(ctx); }
};

} // namespace

bool InstallHelperSeccomp(std::string& why, std::initializer_list<int> alsoAllowed)
{
    // Killing, not refusing with an error: a call outside this list means the helper does something it
    // was never written to do (a flaw being used, or a library that changed), and carrying on with an
    // error its code may not expect is the riskier of the two. The program sees its helper stop.
    Filter f{seccomp_init(SCMP_ACT_KILL_PROCESS)};
    if (!f.ctx) {
        why = "cannot make the system-call filter";
        return false;
    }
    int rc = 0;
    auto allow = [&](int call) {
        if (rc == 0)
            rc = seccomp_rule_add(f.ctx, SCMP_ACT_ALLOW, call, 0);
    };
    // Reading /proc and requests, writing answers and records, the channel's time limits.
    for (int call : {SCMP_SYS(read), SCMP_SYS(write), SCMP_SYS(close), SCMP_SYS(dup), SCMP_SYS(openat), SCMP_SYS(lseek),
                     SCMP_SYS(fstat), SCMP_SYS(newfstatat), SCMP_SYS(getdents64), SCMP_SYS(readlink),
                     SCMP_SYS(readlinkat), SCMP_SYS(poll), SCMP_SYS(ppoll), SCMP_SYS(clock_gettime),
                     SCMP_SYS(clock_nanosleep), SCMP_SYS(getpid), SCMP_SYS(gettid), SCMP_SYS(exit),
                     SCMP_SYS(exit_group), SCMP_SYS(rt_sigreturn), SCMP_SYS(rt_sigprocmask), SCMP_SYS(rt_sigaction), SCMP_SYS(restart_syscall)})
        allow(call);
    // Memory, and the threads of the owner scan (glibc asks for the processors it may use).
    for (int call : {SCMP_SYS(brk), SCMP_SYS(mmap), SCMP_SYS(munmap), SCMP_SYS(mremap), SCMP_SYS(mprotect),
                     SCMP_SYS(madvise), SCMP_SYS(futex), SCMP_SYS(set_robust_list), SCMP_SYS(rseq),
                     SCMP_SYS(sched_getaffinity), SCMP_SYS(sched_yield)})
        allow(call);
    // Raising a capability around one call, the kill by process descriptor.
    for (int call : {SCMP_SYS(capget), SCMP_SYS(capset), SCMP_SYS(pidfd_open), SCMP_SYS(pidfd_send_signal)})
        allow(call);
    // sock_diag look-ups and cuts, and the system log: only these two kinds of socket.
    for (int call : {SCMP_SYS(sendto), SCMP_SYS(sendmsg), SCMP_SYS(recvfrom), SCMP_SYS(recvmsg),
                     SCMP_SYS(setsockopt), SCMP_SYS(connect)})
        allow(call);
    if (rc == 0)
        rc = seccomp_rule_add(f.ctx, SCMP_ACT_ALLOW, SCMP_SYS(socket), 2, SCMP_A0(SCMP_CMP_EQ, AF_NETLINK),
                              SCMP_A2(SCMP_CMP_EQ, NETLINK_SOCK_DIAG));
    if (rc == 0)
        rc = seccomp_rule_add(f.ctx, SCMP_ACT_ALLOW, SCMP_SYS(socket), 3, SCMP_A0(SCMP_CMP_EQ, AF_UNIX),
                              SCMP_A1(SCMP_CMP_MASKED_EQ, 0xf, SOCK_DGRAM), SCMP_A2(SCMP_CMP_EQ, 0));
    // Threads, never processes: clone only with CLONE_THREAD; clone3, whose flags a filter cannot see,
    // answers "not implemented", so the C library falls back to clone.
    if (rc == 0)
        rc = seccomp_rule_add(f.ctx, SCMP_ACT_ALLOW, SCMP_SYS(clone), 1,
                              SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, CLONE_THREAD));
    if (rc == 0)
        rc = seccomp_rule_add(f.ctx, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0);
    // Descriptor flags (the channel's time-limited writing, opening /proc folders), nothing else fcntl does.
    for (int cmd : {F_GETFL, F_SETFL, F_GETFD, F_SETFD})
        if (rc == 0)
            rc = seccomp_rule_add(f.ctx, SCMP_ACT_ALLOW, SCMP_SYS(fcntl), 1, SCMP_A1(SCMP_CMP_EQ, scmp_datum_t(cmd)));
    for (int call : alsoAllowed)
        allow(call);
    if (rc != 0) {
        why = std::string("cannot make the system-call filter: ") + std::strerror(-rc);
        return false;
    }
    // PR_SET_NO_NEW_PRIVS is set already (the capabilities' drop), which loading a filter needs.
    if ((rc = seccomp_load(f.ctx)) != 0) {
        why = std::string("cannot install the system-call filter: ") + std::strerror(-rc);
        return false;
    }
    return true;
}
