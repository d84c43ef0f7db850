#include "HelperClient.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace helperproto;

namespace {

constexpr int kStartMs = 5000;   ///< a helper started directly greets within this
constexpr int kOwnersMs = 30000; ///< the scan of every process on a loaded machine
constexpr int kActionMs = 5000;  ///< one kill or cut

int64_t nowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool isExecutableFile(const std::string& path)
{
    struct stat st
    {
    };
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

bool isFile(const std::string& path)
{
    struct stat st
    {
    };
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// pkexec picks the polkit action whose exec.path is the path exactly as given: "/usr/bin/../lib/..." would
// fall to the generic action, which asks for the password every time and which no rule for ours allows.
std::string canonical(const std::string& path)
{
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real)
        return path;
    std::string r(real);
    std::free(real);
    return r;
}

} // namespace

HelperClient::HelperClient(std::string helperPath, std::string pkexecPath)
    : m_path(std::move(helperPath)), m_pkexec(std::move(pkexecPath))
{
}

HelperClient::~HelperClient()
{
    stop();
}

std::string HelperClient::FindHelper()
{
    if (const char* env = std::getenv("LINKWATCH_HELPER"); env && *env)
        return canonical(env);
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return {};
    self[n] = 0;
    std::string dir(self);
    dir.erase(dir.rfind('/') + 1);
    for (const char* rel : {"linkwatch-helper", "../lib/linkwatch/linkwatch-helper"})
        if (isFile(dir + rel))
            return canonical(dir + rel);
    return {};
}

bool HelperClient::mayRun() const
{
    return isExecutableFile(m_path);
}

bool HelperClient::mayRunThroughPkexec() const
{
    return !m_path.empty() && m_path[0] == '/' && isFile(m_path) && isExecutableFile(m_pkexec);
}

bool HelperClient::start(bool throughPkexec, std::string& why)
{
    std::lock_guard lock(m_mutex);
    reapLocked();
    if (m_state == State::Starting || m_state == State::Ready)
        return true;
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        why = std::strerror(errno);
        return false;
    }
    UniqueFd ours(pair[0]), theirs(pair[1]);
    // pkexec says on its error output why it refused; that text becomes the reason the user sees.
    UniqueFd errRead, errWrite;
    if (throughPkexec) {
        int err[2];
        if (::pipe2(err, O_CLOEXEC) != 0) {
            why = std::strerror(errno);
            return false;
        }
        errRead.reset(err[0]);
        errWrite.reset(err[1]);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The helper's end becomes its standard input and output; dup2 clears close-on-exec on the copies.
    posix_spawn_file_actions_adddup2(&actions, theirs.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, theirs.get(), STDOUT_FILENO);
    if (errWrite.valid())
        posix_spawn_file_actions_adddup2(&actions, errWrite.get(), STDERR_FILENO);
    std::vector<std::string> args;
    // Without an agent of the desktop pkexec would ask for the password on the terminal the program was
    // started from, if any, unseen behind the window (and stopped for good when that terminal runs it in the
    // background): the window is the only place to ask, so a missing agent is a refusal, said at once.
    if (throughPkexec)
        args = {m_pkexec, "--disable-internal-agent", m_path};
    else
        args = {m_path};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // pkexec refuses to run at all when a variable it checks looks odd to it (a SHELL not listed in
    // /etc/shells, a LANG with a slash), and it hands the helper none of them: it gets none.
    char* noEnvironment[] = {nullptr};
    pid_t child = -1;
    const int rc =
        posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), throughPkexec ? noEnvironment : environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        why = std::strerror(rc);
        return false;
    }
    if (errRead.valid())
        ::fcntl(errRead.get(), F_SETFL, ::fcntl(errRead.get(), F_GETFL) | O_NONBLOCK);
    m_fd = std::move(ours);
    m_errFd = std::move(errRead);
    m_child = child;
    m_throughPkexec = throughPkexec;
    m_state = State::Starting;
    m_lost.clear();
    m_caps = 0;
    m_ownersPending = false;
    publishLocked();
    return true;
}

HelperClient::State HelperClient::waitReady(int timeoutMs)
{
    State s;
    {
        std::lock_guard lock(m_mutex);
        readyLocked(timeoutMs);
        s = m_state;
    }
    notifyLost();
    return s;
}

HelperClient::State HelperClient::state() const
{
    std::lock_guard lock(m_publishedMutex);
    return m_published.state;
}

std::string HelperClient::lostReason() const
{
    std::lock_guard lock(m_publishedMutex);
    return m_published.lost;
}

void HelperClient::setOnLost(std::function<void(const std::string&)> onLost)
{
    std::lock_guard lock(m_mutex);
    m_onLost = std::move(onLost);
}

void HelperClient::stop()
{
    std::lock_guard lock(m_mutex);
    endChildLocked();
    m_state = State::Off;
    m_exes.clear();
    reapLocked();
    publishLocked();
}

void HelperClient::publishLocked()
{
    std::lock_guard lock(m_publishedMutex);
    m_published = {m_state, m_caps, m_throughPkexec, m_lost};
}

bool HelperClient::readyLocked(int timeoutMs)
{
    reapLocked();
    if (m_state == State::Ready)
        return true;
    if (m_state != State::Starting)
        return false;
    Reply hello;
    // Through pkexec a time-out leaves it starting: the administrator may still be typing.
    if (receiveLocked(hello, timeoutMs) != 0)
        return false;
    if (hello.type != MsgType::Hello) {
        loseLocked(hello.type == MsgType::Error ? "the helper refused to start: " + PrintableText(hello.text)
                                                : "the helper greeted with something else");
        return false;
    }
    m_caps = hello.caps;
    m_state = State::Ready;
    m_errFd.reset();
    publishLocked();
    return true;
}

bool HelperClient::holds(uint32_t caps)
{
    bool ok;
    {
        std::lock_guard lock(m_mutex);
        ok = readyLocked(m_throughPkexec ? 0 : kStartMs) && (m_caps & caps) == caps;
    }
    notifyLost();
    return ok;
}

bool HelperClient::servesOwners() const
{
    std::lock_guard lock(m_publishedMutex);
    constexpr uint32_t owners = CapDacReadSearch | CapSysPtrace;
    return m_published.state == State::Ready && (m_published.caps & owners) == owners;
}

bool HelperClient::offersOwners() const
{
    {
        std::lock_guard lock(m_publishedMutex);
        if (m_published.state == State::Starting && !m_published.throughPkexec)
            return true;
    }
    return servesOwners();
}

bool HelperClient::canScanOwners()
{
    return holds(CapDacReadSearch | CapSysPtrace);
}

bool HelperClient::canKill()
{
    return holds(CapKill);
}

bool HelperClient::canDestroy()
{
    return holds(CapNetAdmin);
}

int HelperClient::sendOwners()
{
    int rc;
    {
        std::lock_guard lock(m_mutex);
        if (m_ownersPending) {
            rc = 0;
        } else if (!(m_state == State::Starting && !m_throughPkexec) && !readyLocked(0)) {
            // A helper started directly takes the request behind its greeting: no wait for it here,
            // so its start overlaps with the caller's own work.
            rc = ENOTCONN;
        } else {
            Request r;
            r.type = MsgType::Owners;
            rc = sendLocked(EncodeRequest(r));
            m_ownersPending = rc == 0;
        }
    }
    notifyLost();
    return rc;
}

int HelperClient::receiveOwners(OwnersReply& out)
{
    int rc;
    {
        std::lock_guard lock(m_mutex);
        if (!m_ownersPending) {
            rc = ENOTCONN;
        } else if (!readyLocked(kStartMs)) {
            rc = ENOTCONN; // the loss is recorded, with its reason
        } else {
            m_ownersPending = false;
            Reply reply;
            rc = receiveLocked(reply, kOwnersMs);
            if (rc == 0 && reply.type != MsgType::OwnersReply) {
                loseLocked(reply.type == MsgType::Error ? "the helper failed: " + PrintableText(reply.text)
                                                        : "the helper answered something else");
                rc = EBADMSG;
            }
            if (rc == 0) {
                out = std::move(reply.owners);
                m_exes.clear();
                for (const ProcessOwners& p : out.processes)
                    if (!p.exe.empty())
                        m_exes[p.pid] = {p.start, p.exe};
            }
        }
    }
    notifyLost();
    return rc;
}

int HelperClient::kill(uint32_t pid, uint64_t start)
{
    Request r;
    r.type = MsgType::Kill;
    r.kill = {pid, start};
    return action(r);
}

int HelperClient::destroy(const DestroyRequest& request)
{
    Request r;
    r.type = MsgType::Destroy;
    r.destroy = request;
    return action(r);
}

int HelperClient::action(const Request& request)
{
    Reply reply;
    int rc;
    {
        std::lock_guard lock(m_mutex);
        rc = exchangeLocked(EncodeRequest(request), reply, kActionMs);
    }
    notifyLost();
    if (rc == 0 && reply.status == helperproto::kStatusNotRecorded)
        ++m_refusedUnrecorded;
    return rc != 0 ? rc : reply.status;
}

bool HelperClient::cachedExe(uint32_t pid, uint64_t start, std::string& exe) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_exes.find(pid);
    if (it == m_exes.end() || it->second.start != start)
        return false;
    exe = it->second.path;
    return true;
}

int HelperClient::exchangeLocked(const std::vector<uint8_t>& request, Reply& reply, int timeoutMs)
{
    if (!readyLocked(m_throughPkexec ? 0 : kStartMs))
        return ENOTCONN;
    if (m_ownersPending) {
        // An owners answer not collected would be read as this request's: take it off the channel first.
        m_ownersPending = false;
        Reply stale;
        if (const int rc = receiveLocked(stale, kOwnersMs))
            return rc;
    }
    if (const int rc = sendLocked(request))
        return rc;
    if (const int rc = receiveLocked(reply, timeoutMs))
        return rc;
    if (reply.type != MsgType::Status) {
        loseLocked(reply.type == MsgType::Error ? "the helper failed: " + PrintableText(reply.text)
                                                : "the helper answered something else");
        return EBADMSG;
    }
    return 0;
}

int HelperClient::sendLocked(const std::vector<uint8_t>& frame)
{
    size_t done = 0;
    while (done < frame.size()) {
        // No SIGPIPE when the helper has gone: the error is the answer.
        const ssize_t n = ::send(m_fd.get(), frame.data() + done, frame.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int code = n < 0 ? errno : EPIPE;
            loseLocked(std::string("the helper stopped listening: ") + std::strerror(code));
            return code;
        }
        done += size_t(n);
    }
    return 0;
}

int HelperClient::receiveLocked(Reply& reply, int timeoutMs)
{
    if (!m_fd.valid())
        return ENOTCONN;
    // The whole answer within the time, however the helper splits it.
    const int64_t deadline = nowMs() + timeoutMs;
    uint8_t header[kHeaderSize];
    std::vector<uint8_t> payload;
    size_t have = 0, want = kHeaderSize;
    uint8_t* target = header;
    bool inPayload = false;
    for (;;) {
        if (have == want) {
            if (inPayload)
                break;
            // The length alone decides here: then exactly that many bytes are read.
            const uint32_t n =
                uint32_t(header[0]) | uint32_t(header[1]) << 8 | uint32_t(header[2]) << 16 | uint32_t(header[3]) << 24;
            if (n < 2 || n > kMaxReplyPayload) {
                loseLocked("the helper sent a message of impossible length");
                return EBADMSG;
            }
            payload.resize(n);
            target = payload.data();
            have = 0;
            want = n;
            inPayload = true;
            continue;
        }
        const int64_t left = deadline - nowMs();
        pollfd p{m_fd.get(), POLLIN, 0};
        const int pr = ::poll(&p, 1, left > 0 ? int(left) : 0);
        if (pr < 0 && errno == EINTR)
            continue;
        if (pr < 0) {
            const int code = errno;
            loseLocked(std::string("the helper's channel failed: ") + std::strerror(code));
            return code;
        }
        if (pr == 0) {
            if (nowMs() < deadline)
                continue;
            // Waiting for the administrator's consent through pkexec is no failure yet.
            if (m_state == State::Starting && m_throughPkexec && have == 0 && !inPayload)
                return ETIMEDOUT;
            loseLocked("the helper did not answer in time");
            return ETIMEDOUT;
        }
        const ssize_t n = ::recv(m_fd.get(), target + have, want - have, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0) {
            loseLocked(m_state == State::Starting && m_throughPkexec ? pkexecRefusalLocked() : "the helper stopped");
            return EPIPE;
        }
        have += size_t(n);
    }
    std::string why;
    if (!ParseReplyPayload(payload.data(), payload.size(), reply, why)) {
        loseLocked("the helper sent a malformed answer: " + why);
        return EBADMSG;
    }
    return 0;
}

std::string HelperClient::pkexecRefusalLocked()
{
    // pkexec writes why, then exits, and the channel closes with its exit: both are there, or nearly.
    int status = -1;
    for (int i = 0; i < 50 && m_child > 0; ++i) {
        const pid_t r = ::waitpid(m_child, &status, WNOHANG);
        if (r == m_child || (r < 0 && errno != EINTR)) {
            m_child = -1; // reaped: never signalled again, the number may be another process's by now
            break;
        }
        ::usleep(20000);
    }
    char text[1024];
    const ssize_t n = m_errFd.valid() ? ::read(m_errFd.get(), text, sizeof text) : -1;
    m_errFd.reset();
    // The first line alone (pkexec adds "This incident has been reported."), as plain printable text.
    const std::string first(text, size_t(std::max<ssize_t>(n, 0)));
    const std::string line = PrintableText(first.substr(0, std::min<size_t>(first.find('\n'), 200)));
    if (WIFEXITED(status) && WEXITSTATUS(status) == 126)
        return "the administrator's password was not given";
    return line.empty() ? std::string("pkexec ended without starting it") : "pkexec said: " + line;
}

void HelperClient::endChildLocked()
{
    m_errFd.reset();
    // Closing the channel ends the helper; a helper started directly is also sent SIGKILL (one started
    // through pkexec runs as root, beyond this program's signals).
    m_fd.reset();
    if (m_child > 0) {
        ::kill(m_child, SIGKILL);
        m_unreaped.push_back(m_child);
        m_child = -1;
    }
}

void HelperClient::loseLocked(const std::string& why)
{
    endChildLocked();
    const bool wasServing = m_state == State::Starting || m_state == State::Ready;
    m_state = State::Lost;
    m_ownersPending = false;
    m_exes.clear();
    if (wasServing) {
        m_lost = why;
        m_lostToTell = why;
    }
    reapLocked();
    publishLocked();
}

void HelperClient::reapLocked()
{
    // Never blocks: a child that has not ended yet is looked at again on the next call.
    for (size_t i = 0; i < m_unreaped.size();) {
        const pid_t r = ::waitpid(m_unreaped[i], nullptr, WNOHANG);
        if (r == m_unreaped[i] || (r < 0 && errno == ECHILD)) {
            m_unreaped[i] = m_unreaped.back();
            m_unreaped.pop_back();
        } else {
            ++i;
        }
    }
    // A helper that ended on its own shows as a closed channel on the next read.
}

void HelperClient::notifyLost()
{
    std::function<void(const std::string&)> call;
    std::string why;
    {
        std::lock_guard lock(m_mutex);
        if (m_lostToTell.empty() || !m_onLost)
            return;
        why = std::move(m_lostToTell);
        m_lostToTell.clear();
        call = m_onLost;
    }
    call(why);
}

std::string PrintableText(const std::string& text)
{
    // Valid UTF-8 stays (a translated pkexec speaks the user's language); control characters, C1 ones
    // included (a terminal takes U+009B for the start of a command), and bytes that are no UTF-8 go.
    std::string out;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t size = text.size();
    for (size_t i = 0; i < size;) {
        const unsigned char c = p[i];
        size_t len = c < 0x80 ? 1 : (c & 0xe0) == 0xc0 ? 2 : (c & 0xf0) == 0xe0 ? 3 : (c & 0xf8) == 0xf0 ? 4 : 0;
        uint32_t cp = len == 1 ? c : len == 2 ? c & 0x1f : len == 3 ? c & 0x0f : c & 0x07;
        bool valid = len > 0 && i + len <= size;
        for (size_t k = 1; valid && k < len; ++k) {
            valid = (p[i + k] & 0xc0) == 0x80;
            cp = cp << 6 | (p[i + k] & 0x3f);
        }
        // Overlong forms, surrogates and values past Unicode are no UTF-8 either.
        static const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (valid && (cp < least[len] || (cp >= 0xd800 && cp <= 0xdfff) || cp > 0x10ffff))
            valid = false;
        if (!valid) {
            ++i;
            continue;
        }
        if (cp >= 0x20 && cp != 0x7f && !(cp >= 0x80 && cp <= 0x9f))
            out.append(text, i, len);
        i += len;
    }
    return out;
}

bool NoHelperRequested(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--no-helper") == 0)
            return true;
    return false;
}

bool RunsWithEveryRight()
{
    return ::geteuid() == 0;
}
