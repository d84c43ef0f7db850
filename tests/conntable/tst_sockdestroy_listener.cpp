// Destroy notifications from the kernel: a loopback connection opened and closed between two snapshots
// is reported as closed at the second, with the listener's owner on the accepting side.
#include "ConnChangeTracker.h"
#include "ConnSnapshot.h"
#include "LoopbackSockets.h"
#include "MonitorTexts.h"
#include "linux/LinuxConnPlatform.h"
#include "linux/LinuxSockDestroyListener.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <cerrno>
#include <gtest/gtest.h>

namespace {

// A descriptor closed with the test.
void closeNow(Fd& s)
{
    ::close(s.fd);
    s.fd = -1;
}

} // namespace

TEST(SockDestroyListener, LoopbackConnectionBetweenTwoSnapshots)
{
    LinuxConnPlatform platform;
    LinuxSockDestroyListener listener;
    const int rc = listener.start();
    if (rc == EPERM || rc == EACCES)
        GTEST_SKIP() << "this kernel refuses the sock_diag destroy groups to this process";
    ASSERT_EQ(rc, 0);
    ASSERT_TRUE(listener.isListening());
    EXPECT_EQ(listener.start(), 0); // already running

    for (int family : {AF_INET, AF_INET6}) {
        SCOPED_TRACE(family == AF_INET ? "IPv4" : "IPv6");
        const bool v6 = family == AF_INET6;
        Fd server(::socket(family, SOCK_STREAM, 0));
        if (!BindLoopback(server.fd, family)) {
            ASSERT_TRUE(v6);
            continue; // no IPv6 loopback here
        }
        ASSERT_EQ(::listen(server.fd, 4), 0);
        const uint16_t port = BoundPort(server.fd);

        ConnChangeTracker tracker;
        TConnRows rows;
        ASSERT_EQ(BuildConnRows(platform, rows, v6 ? AfIPv6 : AfIPv4, ConnTypeTcp), 0);
        tracker.update(rows, v6 ? AfIPv6 : AfIPv4, ConnTypeTcp, listener.take());

        uint16_t clientPort = 0;
        {
            Fd client(::socket(family, SOCK_STREAM, 0));
            ASSERT_TRUE(ConnectLoopback(client.fd, family, port));
            clientPort = BoundPort(client.fd);
            Fd accepted(::accept(server.fd, nullptr, nullptr));
            ASSERT_GE(accepted.fd, 0);
            // The client closes first and waits in time_wait; the accepting side ends for good.
            closeNow(client);
            closeNow(accepted);
        }

        // The kernel sends the notifications from a work queue: wait for the accepting side, at most two seconds.
        std::vector<DestroyedSocket> destroyed;
        QElapsedTimer waited;
        waited.start();
        auto ended = [&] {
            for (const DestroyedSocket& d : destroyed)
                if (d.localPort == port && d.remotePort == clientPort && d.ipv6 == v6)
                    return true;
            return false;
        };
        while (!ended() && waited.elapsed() < 2000) {
            QCoreApplication::processEvents();
            for (const DestroyedSocket& d : listener.take())
                destroyed.push_back(d);
            if (!ended())
                QThread::msleep(10);
        }
        ASSERT_TRUE(ended());

        ASSERT_EQ(BuildConnRows(platform, rows, v6 ? AfIPv6 : AfIPv4, ConnTypeTcp), 0);
        tracker.update(rows, v6 ? AfIPv6 : AfIPv4, ConnTypeTcp, destroyed);
        std::vector<QString> cells;
        std::vector<RowChange> changes;
        LiveTableTexts(tracker, rows, cells, changes);
        auto portCell = [](uint16_t p) { return QStringLiteral(":<%1>").arg(p); };
        const QString loop = v6 ? QStringLiteral("::1:") : QStringLiteral("127.0.0.1:");
        const QString self = ProcessColumnText(uint32_t(::getpid()), QCoreApplication::applicationFilePath());
        int found = 0;
        for (size_t r = 0; r < changes.size(); ++r) {
            const QString local = cells[r * 6 + 1], remote = cells[r * 6 + 2];
            if (!local.startsWith(loop))
                continue;
            // The whole port: on a busy machine another socket's port may end in the same digits.
            if (local.endsWith(portCell(port)) && remote.endsWith(portCell(clientPort))) {
                ++found; // accepted through our listener and closed before this snapshot: ours
                EXPECT_EQ(changes[r], RowChange::Closed);
                EXPECT_EQ(cells[r * 6 + 3], QStringLiteral("closed"));
                EXPECT_EQ(cells[r * 6 + 4], self);
            } else if (local.endsWith(portCell(clientPort)) && remote.endsWith(portCell(port))) {
                // (Other connections may share the client's local port: only the one to our listener counts.)
                ++found; // the connecting side still waits, as a new row
                EXPECT_EQ(changes[r], RowChange::New);
                EXPECT_EQ(cells[r * 6 + 3], QStringLiteral("time_wait"));
            }
        }
        EXPECT_EQ(found, 2);
    }
    listener.stop();
    EXPECT_FALSE(listener.isListening());
    EXPECT_TRUE(listener.take().empty());
}

// A socket's record says what the kernel kept of it at its end: the side that closed first waits in fin_wait2 for its
// peer (which here takes its time), the side that closed after its peer leaves nothing.
TEST(SockDestroyListener, WhatWasKeptAtTheEnd)
{
    LinuxSockDestroyListener listener;
    const int rc = listener.start();
    if (rc == EPERM || rc == EACCES)
        GTEST_SKIP() << "this kernel refuses the sock_diag destroy groups to this process";
    ASSERT_EQ(rc, 0);
    Fd server(::socket(AF_INET, SOCK_STREAM, 0));
    ASSERT_TRUE(BindLoopback(server.fd, AF_INET));
    ASSERT_EQ(::listen(server.fd, 4), 0);
    const uint16_t port = BoundPort(server.fd);
    Fd client(::socket(AF_INET, SOCK_STREAM, 0));
    ASSERT_TRUE(ConnectLoopback(client.fd, AF_INET, port));
    const uint16_t clientPort = BoundPort(client.fd);
    Fd accepted(::accept(server.fd, nullptr, nullptr));
    ASSERT_TRUE(SendBytes(client.fd, 100) && ReceiveBytes(accepted.fd, 100));

    // The record of the socket on local port `local`, waited for at most two seconds.
    auto recordOf = [&](uint16_t local) {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 2000) {
            for (const DestroyedSocket& d : listener.take())
                if (d.localPort == local && !d.ipv6)
                    return d;
            QThread::msleep(5);
        }
        return DestroyedSocket{};
    };
    closeNow(client);
    const DestroyedSocket first = recordOf(clientPort);
    ASSERT_EQ(first.localPort, clientPort);
    EXPECT_EQ(first.remnantAtEnd, 7) << "fin_wait2";
    EXPECT_EQ(first.traffic.bytesSent, 100u);
    QThread::msleep(100);
    closeNow(accepted);
    const DestroyedSocket second = recordOf(port);
    ASSERT_EQ(second.localPort, port);
    EXPECT_EQ(second.remnantAtEnd, 0);
    EXPECT_EQ(second.traffic.bytesReceived, 101u) << "the client's FIN counts in the record";
}
