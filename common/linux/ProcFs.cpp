#include "ProcFs.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

void UniqueFd::reset(int fd)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

int ScanProcessSockets(int procFd, uint32_t pid, const std::function<void(uint64_t)>& onInode)
{
    static constexpr char kPrefix[] = "socket:[";
    char fdPath[32];
    std::snprintf(fdPath, sizeof fdPath, "%u/fd", pid);
    const int fdDirFd = ::openat(procFd, fdPath, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fdDirFd < 0)
        return errno;
    DIR* fds = ::fdopendir(fdDirFd);
    if (!fds) {
        const int code = errno;
        ::close(fdDirFd);
        return code;
    }
    char link[64];
    while (const dirent* fe = ::readdir(fds)) {
        if (fe->d_name[0] == '.')
            continue;
        // A descriptor closed meanwhile simply has no link any more.
        const ssize_t n = ::readlinkat(fdDirFd, fe->d_name, link, sizeof link - 1);
        if (n <= ssize_t(sizeof kPrefix) || std::memcmp(link, kPrefix, sizeof kPrefix - 1) != 0)
            continue;
        link[n] = 0;
        onInode(std::strtoull(link + sizeof kPrefix - 1, nullptr, 10));
    }
    ::closedir(fds);
    return 0;
}

int ReadProcessExe(const QString& procRoot, uint32_t pid, QString& path)
{
    const QByteArray exe = QFile::encodeName(procRoot) + '/' + QByteArray::number(pid) + "/exe";
    char buf[4096];
    const ssize_t n = ::readlink(exe.constData(), buf, sizeof buf);
    if (n < 0)
        return errno;
    if (n >= ssize_t(sizeof buf))
        return ENAMETOOLONG;
    path = QString::fromLocal8Bit(buf, qsizetype(n));
    return 0;
}
