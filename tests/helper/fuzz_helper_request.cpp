// Fuzz target of what the helper reads from its client (the request frames, also through its serving loop
// over a real channel) and of what the client reads back (the answers), and of the /proc stat text whose
// process name any user chooses. It runs under the helper's system-call filter.
#include "Handlers.h"
#include "Seccomp.h"
#include "Serve.h"
#include "linux/HelperProtocol.h"
#include "linux/UniqueFd.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>

using namespace helperproto;

namespace {

// The serving loop with stand-in answers (no process is killed, no connection cut), over a socket pair:
// the input is the client's side of the channel, then the client closes it.
void serveOnce(const uint8_t* data, size_t size)
{
    int sv[2];
    if (size > 512 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
        return;
    const UniqueFd client(sv[0]), helper(sv[1]);
    if (::write(client.get(), data, size) != ssize_t(size))
        std::abort();
    ::shutdown(client.get(), SHUT_WR);
    std::string why;
    const ServeEnd end = Serve(helper.get(), helper.get(), ServeLimits{50, 50},
                               [](const Request& r) {
                                   return r.type == MsgType::Owners ? EncodeOwnersReply({}) : EncodeStatus(0);
                               },
                               why);
    if (end == ServeEnd::Stalled || why.empty())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The filter needs what the helper's capability drop sets first.
    std::string why;
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        !InstallHelperSeccomp(why, {
                                       // the channel of each input
                                       SYS_socketpair, SYS_shutdown,
                                       // the fuzzing engine and its sanitizers
                                       SYS_getrusage, SYS_sigaltstack, SYS_setitimer, SYS_getrlimit, SYS_prlimit64,
                                       SYS_nanosleep, SYS_kill, SYS_tgkill, SYS_gettimeofday, SYS_sched_getaffinity,
                                       SYS_unlink, SYS_rename, SYS_mkdir, SYS_ioctl, SYS_pread64, SYS_uname,
                                       SYS_getppid, SYS_wait4, SYS_open, SYS_stat,
                                   })) {
        std::fprintf(stderr, "cannot install the helper's system-call filter: %s\n", why.c_str());
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The byte stream as the helper sees it: frame after frame until one is malformed or cut short.
    size_t at = 0;
    for (int frames = 0; frames < 64; ++frames) {
        size_t payload = 0;
        if (SplitFrame(data + at, size - at, kMaxRequestPayload, payload) != FrameStatus::Complete)
            break;
        Request request;
        std::string why;
        if (ParseRequestPayload(data + at + kHeaderSize, payload, request, why)) {
            // What parses encodes back to the same bytes: nothing is read that was not checked.
            const std::vector<uint8_t> again = EncodeRequest(request);
            if (again.size() != kHeaderSize + payload || !std::equal(again.begin(), again.end(), data + at))
                std::abort();
        } else if (why.empty()) {
            std::abort();
        }
        at += kHeaderSize + payload;
    }
    Reply reply;
    std::string why;
    if (ParseReplyPayload(data, size, reply, why) && reply.type == MsgType::OwnersReply) {
        const std::vector<uint8_t> again = EncodeOwnersReply(reply.owners);
        if (again.size() != kHeaderSize + size || !std::equal(again.begin() + kHeaderSize, again.end(), data))
            std::abort();
    }
    serveOnce(data, size);
    uint64_t start = 0;
    uint32_t flags = 0;
    std::string name;
    ParseStatFields(reinterpret_cast<const char*>(data), size, start, flags, &name);
    return 0;
}
