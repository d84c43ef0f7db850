// Non-blocking TCP sockets with notifiers on the event loop, so every failure keeps its errno.
#include "WhoisSocket.h"

#include <QSocketNotifier>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

bool parseAddress(const QString& text, sockaddr_storage& sa, socklen_t& len)
{
    const QByteArray a = text.toLatin1();
    sa = {};
    auto* v4 = reinterpret_cast<sockaddr_in*>(&sa);
    if (inet_pton(AF_INET, a.constData(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        len = sizeof(sockaddr_in);
        return true;
    }
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&sa);
    if (inet_pton(AF_INET6, a.constData(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        len = sizeof(sockaddr_in6);
        return true;
    }
    return false;
}

} // namespace

WhoisSocket::WhoisSocket(QObject* parent) : QObject(parent) {}

WhoisSocket::~WhoisSocket()
{
    close();
}

bool WhoisSocket::isNumericAddress(const QString& text)
{
    sockaddr_storage sa;
    socklen_t len;
    return !text.isEmpty() && text.size() < 64 && parseAddress(text, sa, len);
}

int WhoisSocket::connectTo(const QString& address, quint16 port)
{
    close();
    sockaddr_storage sa;
    socklen_t len = 0;
    if (!parseAddress(address, sa, len))
        return EINVAL;
    if (sa.ss_family == AF_INET)
        reinterpret_cast<sockaddr_in*>(&sa)->sin_port = htons(port);
    else
        reinterpret_cast<sockaddr_in6*>(&sa)->sin6_port = htons(port);
    const int fd = ::socket(sa.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0)
        return errno;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), len) != 0 && errno != EINPROGRESS) {
        const int e = errno;
        ::close(fd);
        return e;
    }
    m_fd = fd;
    m_connecting = true;
    m_readNotifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
    m_readNotifier->setEnabled(false);
    connect(m_readNotifier, &QSocketNotifier::activated, this, [this] {
        if (m_onReadable)
            m_onReadable();
    });
    // Writable means the connect has finished, one way or the other.
    m_writeNotifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Write, this);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &WhoisSocket::writable);
    return 0;
}

void WhoisSocket::writable()
{
    if (!m_connecting) {
        flush();
        return;
    }
    int error = 0;
    socklen_t len = sizeof error;
    if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0)
        error = errno;
    m_connecting = false;
    m_writeNotifier->setEnabled(false);
    if (error == 0)
        m_readNotifier->setEnabled(true);
    if (m_onConnected)
        m_onConnected(error); // may close or delete us: nothing after this
}

void WhoisSocket::send(const QByteArray& bytes)
{
    m_pending += bytes;
    if (m_fd >= 0 && !m_connecting)
        flush();
}

void WhoisSocket::flush()
{
    while (!m_pending.isEmpty()) {
        const ssize_t n = ::send(m_fd, m_pending.constData(), size_t(m_pending.size()), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                m_writeNotifier->setEnabled(true);
                return;
            }
            const int e = errno;
            m_pending.clear();
            m_writeNotifier->setEnabled(false);
            if (m_onSendFailed)
                m_onSendFailed(e);
            return;
        }
        m_pending.remove(0, n);
    }
    m_writeNotifier->setEnabled(false);
}

qint64 WhoisSocket::read(char* buffer, qint64 max, int* error)
{
    if (m_fd < 0) {
        *error = ENOTCONN;
        return -2;
    }
    for (;;) {
        const ssize_t n = ::recv(m_fd, buffer, size_t(max), 0);
        if (n >= 0)
            return n;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return -1;
        *error = errno;
        return -2;
    }
}

void WhoisSocket::close()
{
    // The owner may close from inside a notifier's own signal: let the event loop delete them.
    for (QSocketNotifier* n : {m_readNotifier, m_writeNotifier}) {
        if (n) {
            n->setEnabled(false);
            n->deleteLater();
        }
    }
    m_readNotifier = m_writeNotifier = nullptr;
    if (m_fd >= 0)
        ::close(m_fd); // lingering is off: the kernel ends the connection in the background
    m_fd = -1;
    m_connecting = false;
    m_pending.clear();
}
