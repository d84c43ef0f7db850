#include "Audit.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// authpriv.notice: the facility of su and sudo, which administrators read for such records.
constexpr int kPriority = (10 << 3) | 5;

std::string blanked(const std::string& line)
{
    std::string s = line.substr(0, 900);
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = ' ';
    return s;
}

} // namespace

Audit::Audit(AuditPaths paths) : m_paths(std::move(paths)) {}

bool Audit::record(const std::string& line)
{
    // No time stamp: the log adds the time it received the line, and the helper reads no time-zone files.
    const std::string message =
        "<" + std::to_string(kPriority) + ">linkwatch-helper[" + std::to_string(::getpid()) + "]: " + blanked(line);
    m_failure.clear();
    return toSystemLog(message) || toKernelLog(message);
}

bool Audit::toSystemLog(const std::string& message)
{
    // A log daemon that restarted refuses the old connection: one new connection, then it counts as gone.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!m_systemLog.valid()) {
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            if (m_paths.systemLog.size() >= sizeof address.sun_path) {
                m_failure = m_paths.systemLog + ": path too long";
                return false;
            }
            std::memcpy(address.sun_path, m_paths.systemLog.c_str(), m_paths.systemLog.size() + 1);
            UniqueFd fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
            // A log daemon that stopped reading cannot hold the helper: its full queue is a failure.
            const timeval timeout{2, 0};
            if (fd.valid())
                ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
            if (!fd.valid() || ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
                m_failure = m_paths.systemLog + ": " + std::strerror(errno);
                return false;
            }
            m_systemLog = std::move(fd);
        }
        // A datagram is taken whole or not at all.
        ssize_t n;
        do
            n = ::send(m_systemLog.get(), message.data(), message.size(), MSG_NOSIGNAL);
        while (n < 0 && errno == EINTR);
        if (n == ssize_t(message.size()))
            return true;
        m_failure = m_paths.systemLog + ": " + std::strerror(n < 0 ? errno : EMSGSIZE);
        m_systemLog.reset();
    }
    return false;
}

bool Audit::toKernelLog(const std::string& message)
{
    // Opened for each line: the kernel drops lines beyond ten in five seconds from one opening, and still
    // reports them written.
    const UniqueFd fd(::open(m_paths.kernelLog.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
    ssize_t n = -1;
    if (fd.valid()) {
        do
            n = ::write(fd.get(), message.data(), message.size());
        while (n < 0 && errno == EINTR);
    }
    if (n == ssize_t(message.size()))
        return true;
    m_failure += (m_failure.empty() ? "" : "; ") + m_paths.kernelLog + ": " + std::strerror(n < 0 ? errno : EIO);
    return false;
}
