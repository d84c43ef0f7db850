// Cutting connections: address parsing, and the real kernel path against loopback connections in a
// network namespace of the test's own, so no connection of another program can be touched.
#include "Disconnect.h"
#include "DisconnectPlatform.h"
#include "fakes/FakeDisconnectPlatform.h"
#include "linux/LinuxSockDestroy.h"

#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A refusal for lack of rights is told apart from every other failure: only it can the helper lift.
TEST(DisconnectRights, RefusalForLackOfRightsIsNoted)
{
    struct Case
    {
        const char* name;
        int socketsError;
        QSet<uint16_t> refused;
        bool lacked;
        int cut; // of the process's two connections
    };
    const Case cases[] = {
        {"all cut", 0, {}, false, 2},
        {"one refused, the other still cut", 0, {50000}, true, 1},
        {"sockets of another user's process", EACCES, {}, true, 0},
        {"process gone", ESRCH, {}, false, 0},
    };
    for (const Case& c : cases) {
        FakeDisconnectPlatform fake;
        fake.v4 = {FakeDisconnectPlatform::row("10.0.0.5", 50000, "203.0.113.7", 443, 100),
                   FakeDisconnectPlatform::row("10.0.0.5", 50001, "203.0.113.7", 443, 101)};
        fake.owners = {{3, {100, 101}}};
        fake.socketsError = c.socketsError;
        fake.refused = c.refused;
        bool lacked = !c.lacked;
        EXPECT_EQ(DisconnectProcess(fake, 3, &lacked), c.cut) << c.name;
        EXPECT_EQ(lacked, c.lacked) << c.name;
        if (c.socketsError != 0)
            continue;
        fake.destroyed.clear();
        int cut = -1;
        lacked = !c.lacked;
        EXPECT_TRUE(DisconnectRemoteIP(fake, QStringLiteral("203.0.113.7"), &cut, &lacked)) << c.name;
        EXPECT_EQ(cut, c.cut) << c.name;
        EXPECT_EQ(lacked, c.lacked) << c.name;
    }
}

// The real layer of this machine, as the program hands it in.
LinuxSockDestroy real;

class Fd
{
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(Fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Fd& operator=(Fd&& other) noexcept
    {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Address and port of either family in one sockaddr_storage.
sockaddr_storage endpoint(const char* addr, uint16_t port, socklen_t& len)
{
    sockaddr_storage ss{};
    if (std::strchr(addr, ':')) {
        auto* sa = reinterpret_cast<sockaddr_in6*>(&ss);
        sa->sin6_family = AF_INET6;
        sa->sin6_port = htons(port);
        inet_pton(AF_INET6, addr, &sa->sin6_addr);
        len = sizeof *sa;
    } else {
        auto* sa = reinterpret_cast<sockaddr_in*>(&ss);
        sa->sin_family = AF_INET;
        sa->sin_port = htons(port);
        inet_pton(AF_INET, addr, &sa->sin_addr);
        len = sizeof *sa;
    }
    return ss;
}

Fd listenOn(const char* addr, uint16_t& port)
{
    socklen_t len = 0;
    sockaddr_storage ss = endpoint(addr, 0, len);
    Fd fd(::socket(ss.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int off = 0;
    if (ss.ss_family == AF_INET6)
        ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&ss), len) != 0 || ::listen(fd.get(), 8) != 0)
        return Fd();
    ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&ss), &len);
    port = ntohs(ss.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port
                                          : reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
    return fd;
}

// A client bound to from (either family) connected to to:port; -1 on failure.
int connectRaw(const char* from, const char* to, uint16_t port)
{
    socklen_t len = 0;
    sockaddr_storage local = endpoint(from, 0, len);
    const int fd = ::socket(local.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), len) != 0) {
        ::close(fd);
        return -1;
    }
    sockaddr_storage remote = endpoint(to, port, len);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&remote), len) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

Fd acceptOne(const Fd& listener)
{
    pollfd p{listener.get(), POLLIN, 0};
    if (::poll(&p, 1, 5000) != 1)
        return Fd();
    return Fd(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
}

int tcpState(const Fd& fd)
{
    tcp_info info{};
    socklen_t len = sizeof info;
    if (::getsockopt(fd.get(), IPPROTO_TCP, TCP_INFO, &info, &len) != 0)
        return -1;
    return info.tcpi_state;
}

// A cut socket is closed; the peer's reset travels over loopback, so allow a bounded moment.
bool isCut(const Fd& fd)
{
    QElapsedTimer timer;
    timer.start();
    do {
        if (tcpState(fd) == TCP_CLOSE)
            return true;
        QThread::msleep(5);
    } while (timer.elapsed() < 2000);
    return false;
}

bool bringLoopbackUp()
{
    Fd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    ifreq req{};
    std::strncpy(req.ifr_name, "lo", IFNAMSIZ - 1);
    if (::ioctl(fd.get(), SIOCGIFFLAGS, &req) != 0)
        return false;
    req.ifr_flags |= IFF_UP;
    return ::ioctl(fd.get(), SIOCSIFFLAGS, &req) == 0;
}

// Why the kernel tests cannot run here; empty when they can.
QString g_skipReason;

class KernelDisconnect : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (::unshare(CLONE_NEWNET) != 0 || !bringLoopbackUp()) {
            g_skipReason = QStringLiteral("cannot create a private network namespace (needs CAP_SYS_ADMIN): ") +
                           QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        uint16_t port = 0;
        Fd listener = listenOn("127.0.0.1", port);
        Fd client(connectRaw("127.0.0.1", "127.0.0.1", port));
        Fd server = acceptOne(listener);
        TcpSocketEntry probe;
        std::vector<TcpSocketEntry> rows;
        const int tableRc = real.tcpTable(false, rows);
        for (const TcpSocketEntry& r : rows)
            if (r.remotePort == port)
                probe = r;
        if (tableRc != 0 || probe.remotePort != port) {
            g_skipReason = QStringLiteral("the sock_diag dump of TCP sockets is not available");
            return;
        }
        const int rc = real.destroy(probe);
        if (rc == EPERM || rc == EACCES)
            g_skipReason = QStringLiteral("cutting connections needs CAP_NET_ADMIN, which this process lacks");
        else if (rc == EOPNOTSUPP)
            g_skipReason = QStringLiteral("the kernel lacks SOCK_DESTROY (built without CONFIG_INET_DIAG_DESTROY)");
        else if (rc != 0)
            g_skipReason = QStringLiteral("SOCK_DESTROY failed: ") + QString::fromLocal8Bit(std::strerror(rc));
    }

    void SetUp() override
    {
        if (!g_skipReason.isEmpty())
            GTEST_SKIP() << g_skipReason.toStdString();
    }
};

} // namespace

TEST(Disconnect, TextToIPv4)
{
    uint32_t addr = 0;
    ASSERT_TRUE(TextToIPv4(QStringLiteral("203.0.113.7"), addr));
    const uint8_t expected[4] = {203, 0, 113, 7};
    EXPECT_EQ(std::memcmp(&addr, expected, 4), 0);
    for (const QString& bad : {QString(), QStringLiteral("1.2.3"), QStringLiteral("256.1.1.1"), QStringLiteral("::1"),
                               QStringLiteral(" 1.2.3.4"), QStringLiteral("1.2.3.4 "), QStringLiteral("host.example"),
                               QStringLiteral("1.2.3.4") + QChar(0) + QStringLiteral("x")})
        EXPECT_FALSE(TextToIPv4(bad, addr)) << bad.toStdString();
}

TEST(Disconnect, TextThatIsNoAddressCutsNothing)
{
    for (const char* bad : {"", "fe80", "1.2.3", "not an address", "::1::2"}) {
        int cut = -1;
        EXPECT_FALSE(DisconnectRemoteIP(real, QString::fromLatin1(bad), &cut)) << bad;
        EXPECT_EQ(cut, -1) << bad;
    }
}

TEST_F(KernelDisconnect, RemoteIPv4CutsItsConnectionsAndMappedPeers)
{
    uint16_t port4 = 0, port6 = 0;
    Fd listener4 = listenOn("127.0.0.2", port4);
    // A dual-stack socket: its IPv4 clients appear as ::ffff:127.0.0.x.
    Fd listener6 = listenOn("::ffff:127.0.0.2", port6);
    ASSERT_GE(listener4.get(), 0);
    ASSERT_GE(listener6.get(), 0);
    Fd c1(connectRaw("127.0.0.5", "127.0.0.2", port4));
    Fd s1 = acceptOne(listener4);
    Fd c2(connectRaw("127.0.0.5", "127.0.0.2", port6));
    Fd s2 = acceptOne(listener6);
    Fd c3(connectRaw("127.0.0.6", "127.0.0.2", port4));
    Fd s3 = acceptOne(listener4);
    ASSERT_EQ(tcpState(s2), TCP_ESTABLISHED);
    ASSERT_EQ(tcpState(s3), TCP_ESTABLISHED);

    int cut = 0;
    EXPECT_TRUE(DisconnectRemoteIP(real, QStringLiteral("127.0.0.5"), &cut));
    EXPECT_EQ(cut, 2);
    EXPECT_TRUE(isCut(s1));
    EXPECT_TRUE(isCut(s2));
    EXPECT_EQ(tcpState(s3), TCP_ESTABLISHED);
    EXPECT_EQ(tcpState(c3), TCP_ESTABLISHED);
    EXPECT_EQ(tcpState(listener4), TCP_LISTEN);

    // A mapped text names the IPv4 peer, so it reaches the plain IPv4 socket as well.
    EXPECT_TRUE(DisconnectRemoteIP(real, QStringLiteral("::ffff:127.0.0.6"), &cut));
    EXPECT_EQ(cut, 1);
    EXPECT_TRUE(isCut(s3));
}

TEST_F(KernelDisconnect, RemoteIPv6CutsIPv6ConnectionsOnly)
{
    uint16_t port6 = 0, port4 = 0;
    Fd listener6 = listenOn("::1", port6);
    Fd listener4 = listenOn("127.0.0.1", port4);
    Fd c6(connectRaw("::1", "::1", port6));
    Fd s6 = acceptOne(listener6);
    Fd c4(connectRaw("127.0.0.1", "127.0.0.1", port4));
    Fd s4 = acceptOne(listener4);
    ASSERT_EQ(tcpState(s6), TCP_ESTABLISHED);

    // Both ends have ::1 as peer; the first cut resets the other end, which may then be gone already.
    int cut = 0;
    EXPECT_TRUE(DisconnectRemoteIP(real, QStringLiteral("::1"), &cut));
    EXPECT_GE(cut, 1);
    EXPECT_TRUE(isCut(c6));
    EXPECT_TRUE(isCut(s6));
    EXPECT_EQ(tcpState(s4), TCP_ESTABLISHED);
    EXPECT_EQ(tcpState(listener6), TCP_LISTEN);
}

TEST_F(KernelDisconnect, ProcessLosesItsConnectionsButKeepsItsListener)
{
    uint16_t port4 = 0, port6 = 0;
    Fd listener4 = listenOn("127.0.0.2", port4);
    Fd listener6 = listenOn("::1", port6);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        // Keep only the pipe, so the child owns no socket of the test.
        ::dup2(fds[1], 100);
        ::close_range(3, 99, 0);
        ::close_range(101, ~0U, 0);
        ::alarm(60);
        const int a = connectRaw("127.0.0.8", "127.0.0.2", port4);
        const int b = connectRaw("::1", "::1", port6);
        uint16_t ownPort = 0;
        Fd own = listenOn("127.0.0.7", ownPort);
        const uint16_t note = a >= 0 && b >= 0 && own.get() >= 0 ? ownPort : 0;
        (void)!::write(100, &note, sizeof note);
        for (;;)
            ::pause();
    }
    ::close(fds[1]);
    uint16_t childPort = 0;
    pollfd p{fds[0], POLLIN, 0};
    const bool reported = ::poll(&p, 1, 5000) == 1 && ::read(fds[0], &childPort, sizeof childPort) == 2;
    ::close(fds[0]);
    Fd fromChild4 = acceptOne(listener4);
    Fd fromChild6 = acceptOne(listener6);
    Fd c(connectRaw("127.0.0.9", "127.0.0.2", port4));
    Fd s = acceptOne(listener4);

    if (reported && childPort != 0) {
        EXPECT_EQ(DisconnectProcess(real, uint32_t(child)), 2);
        // The child's ends were cut; the resets close ours.
        EXPECT_TRUE(isCut(fromChild4));
        EXPECT_TRUE(isCut(fromChild6));
        EXPECT_EQ(tcpState(s), TCP_ESTABLISHED);
        Fd probe(connectRaw("127.0.0.1", "127.0.0.7", childPort));
        EXPECT_GE(probe.get(), 0) << "the child's listening socket was closed";
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ASSERT_TRUE(reported && childPort != 0) << "the child could not open its connections";
}

TEST_F(KernelDisconnect, DeleteTcpConnectionByAddressesAndPorts)
{
    uint16_t port = 0;
    Fd listener = listenOn("127.0.0.3", port);
    Fd client(connectRaw("127.0.0.4", "127.0.0.3", port));
    Fd server = acceptOne(listener);
    sockaddr_in local{}, remote{};
    socklen_t len = sizeof local;
    ::getsockname(client.get(), reinterpret_cast<sockaddr*>(&local), &len);
    ::getpeername(client.get(), reinterpret_cast<sockaddr*>(&remote), &len);

    // No such connection (the ports swapped): refused.
    EXPECT_FALSE(DeleteTcpConnection(real, local.sin_addr.s_addr, remote.sin_addr.s_addr, ntohs(remote.sin_port),
                                     ntohs(local.sin_port)));
    EXPECT_EQ(tcpState(client), TCP_ESTABLISHED);
    EXPECT_TRUE(DeleteTcpConnection(real, local.sin_addr.s_addr, remote.sin_addr.s_addr, ntohs(local.sin_port),
                                    ntohs(remote.sin_port)));
    EXPECT_TRUE(isCut(client));
    EXPECT_TRUE(isCut(server));
}
