// linkwatch-helper: the only part of Linkwatch that runs with rights. It answers three requests of the
// program that started it, over its standard input and output, and nothing else: see HelperProtocol.h.
#include "Audit.h"
#include "Caps.h"
#include "Handlers.h"
#include "Seccomp.h"
#include "Serve.h"
#include "linux/HelperProtocol.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/syscall.h>
#include <unistd.h>

using namespace helperproto;

#if defined(__SANITIZE_ADDRESS__)
// A sanitizer build: the leak check at exit would trace the process from a new one, which the system-call
// filter ends.
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=0";
}
#endif

namespace {

// Who asked: the user who started the helper, or, started through pkexec, the user pkexec names (pkexec
// sets it and clears the rest of the environment; only then is the real user root).
uid_t callerUid()
{
    const uid_t real = getuid();
    if (real != 0)
        return real;
    const char* text = std::getenv("PKEXEC_UID");
    if (!text || !*text || std::strlen(text) > 10)
        return real;
    char* end = nullptr;
    const unsigned long v = std::strtoul(text, &end, 10);
    return *end == 0 && v < 0xffffffffUL ? uid_t(v) : real;
}

} // namespace

int main(int argc, char**)
{
    if (argc != 1) {
        std::fprintf(stderr, "linkwatch-helper: takes no arguments; Linkwatch starts it and talks to it over a pipe\n");
        return 2;
    }
    // Nothing of the starting program's open files but the channel and the error output.
    syscall(SYS_close_range, 3u, ~0u, 0u);
    std::signal(SIGPIPE, SIG_IGN);
    const uid_t caller = callerUid();
    const std::string who = "uid " + std::to_string(caller) + ": ";
    Audit audit;
    std::string why;
    if (!DropToHelperCapabilities(why) || !InstallHelperSeccomp(why)) {
        audit.record(who + "stopped: " + why);
        WriteFrame(STDOUT_FILENO, EncodeError(why), ServeLimits{}.answerMs);
        return 1;
    }
    if (WriteFrame(STDOUT_FILENO, EncodeHello(HeldCapabilities()), ServeLimits{}.answerMs) != 0)
        return 0;
    const Answerer answer = [&](const Request& request) {
        switch (request.type) {
        case MsgType::Owners: {
            std::vector<uint8_t> frame = EncodeOwnersReply(CollectOwners("/proc"));
            return frame.empty() ? EncodeError("owners answer too large") : frame;
        }
        case MsgType::Kill:
            return EncodeStatus(KillIfStartedAt(request.kill, caller, audit));
        case MsgType::Destroy:
            return EncodeStatus(DestroyConnection(request.destroy, caller, audit));
        default:
            return EncodeError("unknown request");
        }
    };
    switch (Serve(STDIN_FILENO, STDOUT_FILENO, ServeLimits{}, answer, why)) {
    case ServeEnd::Closed:
        return 0;
    case ServeEnd::Malformed:
        audit.record(who + "malformed request: " + why);
        return 3;
    case ServeEnd::Stalled:
    case ServeEnd::Failed:
        audit.record(who + "stopped: " + why);
        return 4;
    }
    return 0;
}
