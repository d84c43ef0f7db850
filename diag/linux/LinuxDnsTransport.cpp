#include "DnsTransport.h"
#include "SockAddr.h"
#include "linux/ProcFs.h"

#include <QCoreApplication>

#include <algorithm>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Short enough that a window waiting on a silent server still repaints smoothly.
constexpr int PollSliceMs = 25;
// A lost datagram is sent again after 1 s, then after 2 s more, until the deadline.
constexpr int FirstResendMs = 1000;

class LinuxDnsTransport final : public DnsTransport
{
public:
    explicit LinuxDnsTransport(std::function<void()> idle) : m_idle(std::move(idle)) {}

    DnsExchangeResult exchangeUdp(const DnsServerAddress& server, const QByteArray& query,
                                  const std::function<bool(const QByteArray&)>& accept,
                                  QDeadlineTimer deadline) override
    {
        sockaddr_storage ss;
        const socklen_t len = ToSockaddr(server.address, server.port, ss);
        UniqueFd fd(::socket(ss.ss_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (fd.get() < 0)
            return failed(errno);
        // A connected socket takes datagrams from the server only and reports its ICMP port unreachable.
        if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&ss), len) != 0)
            return failed(errno);
        QDeadlineTimer resend(FirstResendMs);
        int resendGapMs = FirstResendMs;
        bool send = true;
        QByteArray buffer(65535, Qt::Uninitialized);
        for (;;) {
            if (send) {
                if (::send(fd.get(), query.constData(), size_t(query.size()), 0) < 0 && errno != EAGAIN &&
                    errno != EWOULDBLOCK)
                    return failed(errno);
                send = false;
            }
            int revents = 0;
            const QDeadlineTimer wake = resend.deadline() < deadline.deadline() ? resend : deadline;
            if (!waitFor(fd.get(), POLLIN, wake, revents)) {
                if (deadline.hasExpired())
                    return timedOut();
                if (resend.hasExpired()) {
                    resendGapMs *= 2;
                    resend.setRemainingTime(resendGapMs);
                    send = true;
                }
                continue;
            }
            for (;;) {
                const ssize_t n = ::recv(fd.get(), buffer.data(), size_t(buffer.size()), 0);
                if (n < 0) {
                    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                        break;
                    return failed(errno);
                }
                const QByteArray reply = buffer.left(n);
                if (accept(reply))
                    return {DnsExchangeStatus::Answered, reply, 0};
            }
        }
    }

    DnsExchangeResult exchangeTcp(const DnsServerAddress& server, const QByteArray& query,
                                  QDeadlineTimer deadline) override
    {
        sockaddr_storage ss;
        const socklen_t len = ToSockaddr(server.address, server.port, ss);
        UniqueFd fd(::socket(ss.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (fd.get() < 0)
            return failed(errno);
        int revents = 0;
        if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&ss), len) != 0) {
            if (errno != EINPROGRESS)
                return failed(errno);
            if (!waitFor(fd.get(), POLLOUT, deadline, revents))
                return timedOut();
            int soError = 0;
            socklen_t soLen = sizeof soError;
            ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &soError, &soLen);
            if (soError != 0)
                return failed(soError);
        }
        QByteArray message;
        message.reserve(query.size() + 2);
        message.append(char(query.size() >> 8)).append(char(query.size() & 0xff)).append(query);
        qsizetype sent = 0;
        while (sent < message.size()) {
            const ssize_t n = ::send(fd.get(), message.constData() + sent, size_t(message.size() - sent), MSG_NOSIGNAL);
            if (n >= 0) {
                sent += n;
            } else if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                if (!waitFor(fd.get(), POLLOUT, deadline, revents))
                    return timedOut();
            } else {
                return failed(errno);
            }
        }
        QByteArray received;
        qsizetype wanted = 2;
        char chunk[16384];
        while (received.size() < wanted) {
            const ssize_t n = ::recv(fd.get(), chunk, sizeof chunk, 0);
            if (n > 0) {
                received.append(chunk, n);
                if (wanted == 2 && received.size() >= 2)
                    wanted = 2 + ((uchar(received.at(0)) << 8) | uchar(received.at(1)));
            } else if (n == 0) {
                return failed(ECONNRESET); // closed before the whole reply came
            } else if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                if (!waitFor(fd.get(), POLLIN, deadline, revents))
                    return timedOut();
            } else {
                return failed(errno);
            }
        }
        return {DnsExchangeStatus::Answered, received.mid(2, wanted - 2), 0};
    }

private:
    static DnsExchangeResult failed(int error)
    {
        return {error == ECONNREFUSED ? DnsExchangeStatus::Refused : DnsExchangeStatus::Failed, {}, error};
    }
    static DnsExchangeResult timedOut() { return {DnsExchangeStatus::TimedOut, {}, ETIMEDOUT}; }

    // Waits in short slices, letting the idle hook run between them; false when `until` passed first.
    bool waitFor(int fd, short events, QDeadlineTimer until, int& revents)
    {
        for (;;) {
            const qint64 left = until.remainingTime();
            pollfd p{fd, events, 0};
            const int r = ::poll(&p, 1, left < 0 ? PollSliceMs : int(std::min<qint64>(left, PollSliceMs)));
            if (r > 0) {
                revents = p.revents;
                return true;
            }
            if (r < 0 && errno != EINTR)
                return !until.hasExpired(); // the following call reports the error
            if (until.hasExpired())
                return false;
            idle();
        }
    }

    void idle()
    {
        if (m_idle)
            m_idle();
        else if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers);
    }

    std::function<void()> m_idle;
};

} // namespace

std::unique_ptr<DnsTransport> MakeLinuxDnsTransport(std::function<void()> idle)
{
    return std::make_unique<LinuxDnsTransport>(std::move(idle));
}
