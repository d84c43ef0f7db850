// The snapshot against the real kernel: sockets opened here on loopback must show up as they are.
#include "ConnSnapshot.h"
#include "LoopbackSockets.h"
#include "linux/LinuxConnPlatform.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The real endpoint layer of this machine, as the program hands it in.
LinuxConnPlatform platform;

class Socket
{
public:
    Socket(int family, int type) : fd(::socket(family, type | SOCK_CLOEXEC, 0)) {}
    ~Socket()
    {
        if (fd >= 0)
            ::close(fd);
    }
    int fd;
};

const TConnInfo* find(const TConnRows& rows, const QString& proto, int localPort, int remotePort)
{
    for (const TConnInfo& r : rows)
        if (r.Protocol == proto.toStdString() && r.LocalPort == localPort && r.RemotePort == remotePort)
            return &r;
    return nullptr;
}

bool hasIPv6Loopback()
{
    Socket s(AF_INET6, SOCK_STREAM);
    return s.fd >= 0 && BindLoopback(s.fd, AF_INET6);
}

TEST(KernelSnapshot, FindsOwnListeningConnectedAndUdpSockets)
{
    const QString exe = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    const uint32_t pid = uint32_t(::getpid());
    std::vector<int> families = {AF_INET};
    if (hasIPv6Loopback())
        families.push_back(AF_INET6);
    for (int family : families) {
        const bool v6 = family == AF_INET6;
        const QString loop = v6 ? "::1" : "127.0.0.1";
        Socket listener(family, SOCK_STREAM);
        ASSERT_TRUE(BindLoopback(listener.fd, family));
        ASSERT_EQ(::listen(listener.fd, 4), 0);
        const uint16_t lport = BoundPort(listener.fd);
        Socket client(family, SOCK_STREAM);
        ASSERT_TRUE(ConnectLoopback(client.fd, family, lport));
        const uint16_t cport = BoundPort(client.fd);
        Socket udp(family, SOCK_DGRAM);
        ASSERT_TRUE(BindLoopback(udp.fd, family));
        const uint16_t uport = BoundPort(udp.fd);

        TConnRows rows;
        ASSERT_EQ(BuildConnRows(platform, rows, v6 ? AfIPv6 : AfIPv4, ConnTypeAll), 0);
        const QString tcp = v6 ? "TCP6" : "TCP";
        const QString udpName = v6 ? "UDP6" : "UDP";

        const TConnInfo* l = find(rows, tcp, lport, 0);
        ASSERT_NE(l, nullptr) << "listener on " << lport;
        EXPECT_EQ(l->State, 2);
        EXPECT_EQ(l->LocalAddr, loop.toStdString());
        EXPECT_EQ(l->RemoteAddr, v6 ? "::" : "0.0.0.0");
        EXPECT_EQ(l->ProcessID, pid);
        EXPECT_EQ(l->ProcName, exe.toStdString());

        const TConnInfo* c = find(rows, tcp, cport, lport);
        ASSERT_NE(c, nullptr) << "client side";
        EXPECT_EQ(c->State, 5);
        EXPECT_EQ(c->RemoteAddr, loop.toStdString());
        EXPECT_EQ(c->ProcessID, pid);

        // The accepted side is still in the backlog, but the kernel lists it as established already.
        const TConnInfo* s = find(rows, tcp, lport, cport);
        ASSERT_NE(s, nullptr) << "server side";
        EXPECT_EQ(s->State, 5);

        const TConnInfo* u = find(rows, udpName, uport, 0);
        ASSERT_NE(u, nullptr) << "udp on " << uport;
        EXPECT_EQ(u->State, -1);
        EXPECT_EQ(u->RemoteAddr, "");
        EXPECT_EQ(u->ProcessID, pid);
        EXPECT_EQ(u->ProcName, exe.toStdString());

        for (const TConnInfo& r : rows)
            EXPECT_TRUE(r.Protocol == tcp.toStdString() || r.Protocol == udpName.toStdString()) << r.Protocol.str();
    }
}

TEST(KernelSnapshot, TablesAreSortedByLocalThenRemote)
{
    Socket a(AF_INET, SOCK_STREAM), b(AF_INET, SOCK_STREAM);
    ASSERT_TRUE(BindLoopback(a.fd, AF_INET));
    ASSERT_TRUE(BindLoopback(b.fd, AF_INET));
    ::listen(a.fd, 1);
    ::listen(b.fd, 1);
    TConnRows rows;
    ASSERT_EQ(BuildConnRows(platform, rows, 2, 1), 0);
    for (size_t i = 1; i < rows.size(); ++i) {
        const auto& p = rows[i - 1];
        const auto& q = rows[i];
        const int c = std::memcmp(p.LocSockAddr.ipv4Bytes(), q.LocSockAddr.ipv4Bytes(), 4);
        EXPECT_TRUE(c < 0 || (c == 0 && p.LocalPort <= q.LocalPort)) << i;
    }
}

} // namespace
