#include "Serve.h"

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

using namespace helperproto;

namespace {

int64_t nowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

enum class ReadResult { Request, Closed, Malformed };

// One request frame. Waits without end for its first byte (the program may be idle for hours), then
// gives the whole frame a few seconds.
ReadResult readRequest(int in, int requestMs, Request& request, std::string& why)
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
        pollfd p{in, POLLIN, 0};
        const int pr = ::poll(&p, 1, timeout);
        if (pr < 0 && errno == EINTR)
            continue;
        if (pr < 0)
            return ReadResult::Closed;
        if (pr == 0)
            continue; // the deadline check above ends it
        const ssize_t n = ::read(in, buf + have, want);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0) {
            if (have == 0)
                return ReadResult::Closed;
            why = "channel closed inside a request";
            return ReadResult::Malformed;
        }
        if (have == 0)
            deadline = nowMs() + requestMs;
        have += size_t(n);
    }
}

} // namespace

int WriteFrame(int out, const std::vector<uint8_t>& frame, int ms)
{
    const int64_t deadline = nowMs() + ms;
    size_t done = 0;
    while (done < frame.size()) {
        const ssize_t n = ::write(out, frame.data() + done, frame.size() - done);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            return EPIPE;
        if (errno != EAGAIN)
            return errno;
        const int64_t left = deadline - nowMs();
        if (left <= 0)
            return ETIMEDOUT;
        pollfd p{out, POLLOUT, 0};
        if (::poll(&p, 1, int(left)) < 0 && errno != EINTR)
            return errno;
    }
    return 0;
}

ServeEnd Serve(int in, int out, const ServeLimits& limits, const Answerer& answer, std::string& why)
{
    // Non-blocking, so that a write waits only as long as the limit says. Not a terminal (the helper run
    // by hand), whose mode the shell shares: someone is at hand there.
    struct stat st{};
    const bool channel = ::fstat(out, &st) == 0 && (S_ISSOCK(st.st_mode) || S_ISFIFO(st.st_mode));
    const int flags = ::fcntl(out, F_GETFL);
    if (channel && (flags < 0 || ::fcntl(out, F_SETFL, flags | O_NONBLOCK) != 0)) {
        why = "cannot bound the writing of answers";
        WriteFrame(out, EncodeError(why), limits.answerMs);
        return ServeEnd::Malformed;
    }
    for (;;) {
        Request request;
        switch (readRequest(in, limits.requestMs, request, why)) {
        case ReadResult::Closed:
            why = "channel closed";
            return ServeEnd::Closed;
        case ReadResult::Malformed:
            WriteFrame(out, EncodeError(why), limits.answerMs);
            return ServeEnd::Malformed;
        case ReadResult::Request:
            break;
        }
        const std::vector<uint8_t> frame = answer(request);
        if (const int rc = WriteFrame(out, frame, limits.answerMs)) {
            why = rc == ETIMEDOUT ? "answer not taken in time" : "channel closed";
            return rc == ETIMEDOUT ? ServeEnd::Stalled : ServeEnd::Closed;
        }
        // An error message ends the channel, as the client expects.
        if (frame.size() > kHeaderSize + 1 && frame[kHeaderSize + 1] == uint8_t(MsgType::Error)) {
            why = "could not answer: " + std::string(frame.begin() + kHeaderSize + 2, frame.end());
            return ServeEnd::Failed;
        }
    }
}
