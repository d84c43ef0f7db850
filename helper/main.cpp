// linkwatch-helper: the only part of Linkwatch that runs with rights. It answers three requests of the
// program that started it, over its standard input and output, and nothing else: see HelperProtocol.h.
#include "Caps.h"
#include "Handlers.h"
#include "linux/HelperProtocol.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/syscall.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

using namespace helperproto;

namespace {

constexpr int kRequestSeconds = 5; ///< a whole request, once its first byte has come

int64_t nowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool writeAll(const std::vector<uint8_t>& frame)
{
    size_t done = 0;
    while (done < frame.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, frame.data() + done, frame.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

enum class ReadResult { Request, Closed, Malformed };

// One request frame. Waits without end for its first byte (the program may be idle for hours), then
// gives the whole frame a few seconds.
ReadResult readRequest(Request& request, std::string& why)
{
    uint8_t buf[kHeaderSize + kMaxRequestPayload];
    size_t have = 0;
    int64_t deadline = -1;
    for (;;) {
        size_t payload = 0;
        const FrameStatus fs = SplitFrame(buf, have, kMaxRequestPayload, payload);
        if (fs == FrameStatus::Malformed) {
            why = "request length out of bounds";
            return ReadResult::Malformed;
        }
        if (fs == FrameStatus::Complete)
            return ParseRequestPayload(buf + kHeaderSize, payload, request, why) ? ReadResult::Request
                                                                                 : ReadResult::Malformed;
        // Never read past the frame: the next request stays in the channel.
        const size_t want =
            have < kHeaderSize
                ? kHeaderSize - have
                : kHeaderSize + (size_t(buf[0]) | size_t(buf[1]) << 8 | size_t(buf[2]) << 16 | size_t(buf[3]) << 24) -
                      have;
        int timeout = -1;
        if (deadline >= 0) {
            const int64_t left = deadline - nowMs();
            if (left <= 0) {
                why = "request not complete in time";
                return ReadResult::Malformed;
            }
            timeout = int(left);
        }
        pollfd p{STDIN_FILENO, POLLIN, 0};
        const int pr = ::poll(&p, 1, timeout);
        if (pr < 0 && errno == EINTR)
            continue;
        if (pr < 0)
            return ReadResult::Closed;
        if (pr == 0)
            continue; // the deadline check above ends it
        const ssize_t n = ::read(STDIN_FILENO, buf + have, want);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (have == 0)
                return ReadResult::Closed;
            why = "channel closed inside a request";
            return ReadResult::Malformed;
        }
        if (have == 0)
            deadline = nowMs() + kRequestSeconds * 1000;
        have += size_t(n);
    }
}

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
    openlog("linkwatch-helper", LOG_PID | LOG_NDELAY, LOG_AUTHPRIV);
    std::string why;
    if (!DropToHelperCapabilities(why)) {
        syslog(LOG_ERR, "uid %u: stopped: %s", unsigned(caller), why.c_str());
        writeAll(EncodeError(why));
        return 1;
    }
    if (!writeAll(EncodeHello(HeldCapabilities())))
        return 0;
    for (;;) {
        Request request;
        switch (readRequest(request, why)) {
        case ReadResult::Closed:
            return 0;
        case ReadResult::Malformed:
            syslog(LOG_WARNING, "uid %u: malformed request: %s", unsigned(caller), why.c_str());
            writeAll(EncodeError(why));
            return 3;
        case ReadResult::Request:
            break;
        }
        std::vector<uint8_t> answer;
        switch (request.type) {
        case MsgType::Owners:
            answer = EncodeOwnersReply(CollectOwners("/proc"));
            if (answer.empty())
                answer = EncodeError("owners answer too large");
            break;
        case MsgType::Kill:
            answer = EncodeStatus(KillIfStartedAt(request.kill, caller));
            break;
        case MsgType::Destroy:
            answer = EncodeStatus(DestroyConnection(request.destroy, caller));
            break;
        default:
            answer = EncodeError("unknown request");
            break;
        }
        if (!writeAll(answer))
            return 0;
    }
}
