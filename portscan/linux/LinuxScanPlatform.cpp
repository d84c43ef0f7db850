// TCP connect probes on Linux: non-blocking sockets waited for with poll().
#include "LinuxScanPlatform.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace {

class LinuxScanPlatform : public ScanPlatform
{
public:
    bool resolveIPv4(const QString& host, uint32_t& address) override
    {
        const QByteArray name = host.toUtf8();
        in_addr a{};
        if (::inet_pton(AF_INET, name.constData(), &a) == 1) {
            address = a.s_addr;
            return true;
        }
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* result = nullptr;
        if (::getaddrinfo(name.constData(), nullptr, &hints, &result) != 0 || !result)
            return false;
        address = reinterpret_cast<const sockaddr_in*>(result->ai_addr)->sin_addr.s_addr;
        ::freeaddrinfo(result);
        return true;
    }

    int startConnect(uint32_t address, uint16_t port, ProbeState& state, int& error) override
    {
        state = ProbeState::Closed;
        error = 0;
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            state = ProbeState::Failed;
            error = errno;
            return -1;
        }
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = address;
        sa.sin_port = htons(port);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0) {
            state = connectOutcome(fd);
            if (state == ProbeState::Open) {
                state = ProbeState::Pending; // closed by the caller after reporting
                return fd;
            }
        } else if (errno == EINPROGRESS) {
            state = ProbeState::Pending;
            return fd;
        } else if (isLocalShortage(errno)) {
            // This machine, not the target, ran out of something: the port's state is unknown.
            state = ProbeState::Failed;
            error = errno;
        }
        ::close(fd);
        return -1;
    }

    void waitConnects(const std::vector<int>& sockets, std::vector<char>& done, int timeoutMs) override
    {
        m_polls.resize(sockets.size());
        for (size_t i = 0; i < sockets.size(); ++i)
            m_polls[i] = pollfd{sockets[i], POLLOUT, 0};
        done.assign(sockets.size(), 0);
        if (::poll(m_polls.data(), nfds_t(m_polls.size()), timeoutMs) <= 0)
            return;
        for (size_t i = 0; i < sockets.size(); ++i)
            done[i] = m_polls[i].revents != 0;
    }

    ProbeState connectOutcome(int fd) override
    {
        int error = 0;
        socklen_t len = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0)
            return ProbeState::Closed;
        sockaddr_in local{}, peer{};
        socklen_t localLen = sizeof local, peerLen = sizeof peer;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLen) != 0 ||
            ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0)
            return ProbeState::Closed;
        // A connect to a free port of this machine from that same port meets itself: nobody listens there.
        if (local.sin_addr.s_addr == peer.sin_addr.s_addr && local.sin_port == peer.sin_port)
            return ProbeState::Closed;
        return ProbeState::Open;
    }

    void closeSocket(int fd) override { ::close(fd); }

    int maxSockets() override
    {
        rlimit limit{};
        if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
            return 256;
        const rlim_t cap = 4096;
        const rlim_t allowed = limit.rlim_cur == RLIM_INFINITY ? cap + 1024 : limit.rlim_cur;
        const rlim_t open = openDescriptors();
        const rlim_t free = allowed > open ? allowed - open : 0;
        // The rest of the program keeps a reserve for the files and connections it opens meanwhile.
        const rlim_t reserve = std::min<rlim_t>(64, free / 4);
        return int(std::clamp<rlim_t>(free - reserve, 1, cap));
    }

private:
    static bool isLocalShortage(int error)
    {
        return error == EADDRNOTAVAIL || error == EAGAIN || error == ENOBUFS || error == ENOMEM || error == EMFILE ||
               error == ENFILE;
    }

    // Descriptors this process has open now; a count of /proc/self/fd without the one reading it.
    static rlim_t openDescriptors()
    {
        DIR* dir = ::opendir("/proc/self/fd");
        if (!dir)
            return 64;
        rlim_t count = 0;
        while (const dirent* entry = ::readdir(dir))
            count += entry->d_name[0] != '.';
        ::closedir(dir);
        return count > 0 ? count - 1 : 0;
    }

    std::vector<pollfd> m_polls;
};

} // namespace

std::unique_ptr<ScanPlatform> MakeLinuxScanPlatform()
{
    return std::make_unique<LinuxScanPlatform>();
}
