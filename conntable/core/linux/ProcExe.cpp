#include "ProcExe.h"

#include <cerrno>
#include <unistd.h>

int ReadProcessExePath(const std::string& procRoot, uint32_t pid, std::string& path)
{
    const std::string exe = procRoot + '/' + std::to_string(pid) + "/exe";
    char buf[4096];
    const ssize_t n = ::readlink(exe.c_str(), buf, sizeof buf);
    if (n < 0)
        return errno;
    if (n >= ssize_t(sizeof buf))
        return ENAMETOOLONG;
    path.assign(buf, size_t(n));
    return 0;
}
