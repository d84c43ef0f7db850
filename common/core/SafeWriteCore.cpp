#include "SafeWriteCore.h"

#include "Utf8Text.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string errnoText(int code)
{
    char buf[256];
    return strerror_r(code, buf, sizeof buf); // GNU variant
}

bool fail(const std::string& path, const std::string& reason, std::string& why)
{
    why = "Cannot create file \"" + path + "\". " + reason;
    return false;
}

bool startsWith(const std::string& text, std::string_view start)
{
    return std::string_view(text).substr(0, start.size()) == start;
}

// Writes all of data to fd; false with the system's reason (a full disk, a size limit).
bool writeAll(int fd, const char* p, size_t left, std::string& reason)
{
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            reason = errnoText(n < 0 ? errno : ENOSPC);
            return false;
        }
        p += n;
        left -= size_t(n);
    }
    return true;
}

// The process's umask without changing it (another thread may be creating files meanwhile).
mode_t currentUmask()
{
    FILE* status = std::fopen("/proc/self/status", "re");
    if (!status)
        return 022;
    mode_t mask = 022;
    char line[256];
    while (std::fgets(line, sizeof line, status)) {
        unsigned value = 0;
        if (std::sscanf(line, "Umask: %o", &value) == 1) {
            mask = mode_t(value & 0777);
            break;
        }
    }
    std::fclose(status);
    return mask;
}

// Devices, pipes, sockets and descriptor paths are written in place: renaming a file over them would
// replace the node instead of feeding it.
bool isWrittenInPlace(const std::string& path)
{
    struct stat st = {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return true;
    // A descriptor path of a regular file (stdout sent to a file) names the open file itself; a rename
    // would unlink it from under the one who opened it.
    return startsWith(path, "/proc/") || startsWith(path, "/dev/fd/") || path == "/dev/stdout" || path == "/dev/stderr";
}

// A symlink to a regular file is written through to its target, so the link stays a link.
std::string followLink(const std::string& path)
{
    struct stat st = {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return path;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return path;
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real)
        return path;
    std::string resolved(real);
    std::free(real);
    return resolved;
}

int openInPlace(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    // A regular file behind a descriptor path was opened (and emptied or not) by whoever redirected
    // into it: added to, as ">>" wants and as ">" gives the same.
    struct stat st = {};
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        ::fcntl(fd, F_SETFL, O_APPEND);
    return fd;
}

bool copyFile(const std::string& from, int to, std::string& reason)
{
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        reason = errnoText(errno);
        return false;
    }
    char buffer[64 * 1024];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            reason = errnoText(errno);
            ok = false;
        }
        if (n <= 0 || !(ok = writeAll(to, buffer, size_t(n), reason)))
            break;
    }
    ::close(in);
    return ok;
}

// A random number in base 36, for a temporary name nobody guesses ahead.
std::string randomSuffix()
{
    uint32_t value = 0;
    if (::getrandom(&value, sizeof value, GRND_NONBLOCK) != ssize_t(sizeof value)) {
        timespec now = {};
        clock_gettime(CLOCK_REALTIME, &now);
        value = uint32_t(now.tv_nsec) ^ (uint32_t(::getpid()) << 16) ^ uint32_t(now.tv_sec);
    }
    std::string digits;
    do {
        digits.insert(digits.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[value % 36]);
        value /= 36;
    } while (value != 0);
    return '.' + digits;
}

// The hidden temporary name beside the target: ".<name>.<random>", the name cut (at a character
// boundary) so the whole stays within NAME_MAX. A name that is not UTF-8 gives no part of it, so a
// writer that takes the path as text names exactly this file.
std::string tempName(const std::string& dir, const std::string& base)
{
    const std::string suffix = randomSuffix();
    std::string name = IsWellFormedUtf8(base) ? base : std::string("linkwatch");
    const size_t room = NAME_MAX - 1 - suffix.size();
    if (name.size() > room) {
        size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xc0) == 0x80)
            --cut;
        name.resize(cut);
    }
    return dir + '.' + name + suffix;
}

// The folder for private temporary files: $TMPDIR, else /tmp.
std::string tempFolder()
{
    const char* env = std::getenv("TMPDIR");
    std::string dir = env && *env ? env : "/tmp";
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    return dir;
}

// Gives the new file the owner, group and rights of the file it replaces (a new file: 0666 less the
// umask), before any byte is in it. The owner may keep writing until the file is complete. False when the
// owner or group cannot be kept (only root may give a file away, others only to one of their own groups):
// a replacement would take the file from its owner.
bool takeOverRights(int fd, const struct stat* old, mode_t& finalMode)
{
    if (old) {
        if ((old->st_uid != ::geteuid() || old->st_gid != ::getegid()) && ::fchown(fd, old->st_uid, old->st_gid) != 0)
            return false;
        finalMode = old->st_mode & 07777;
    } else {
        finalMode = 0666 & ~currentUmask();
    }
    ::fchmod(fd, (finalMode | S_IWUSR) & ~mode_t(S_ISUID | S_ISGID));
    return true;
}

bool writeInPlace(const std::string& path, const std::string_view* data, const TempFileWriter* writer, std::string& why)
{
    std::string reason;
    // Opens the target, lets fill write into it and closes it; a failed close counts as a failed write.
    const auto feed = [&](const auto& fill) {
        const int fd = openInPlace(path);
        if (fd < 0) {
            reason = errnoText(errno);
            return false;
        }
        bool ok = fill(fd);
        if (::close(fd) != 0 && ok) {
            reason = errnoText(errno);
            ok = false;
        }
        return ok;
    };
    if (data)
        return feed([&](int fd) { return writeAll(fd, data->data(), data->size(), reason); }) ||
               fail(path, reason, why);
    // A writer that needs a file of its own fills a private temporary file, which is then copied in.
    std::string temp = tempFolder() + "/linkwatch-XXXXXX";
    const int tempFd = ::mkstemp(temp.data());
    if (tempFd < 0)
        return fail(path, errnoText(errno), why);
    ::close(tempFd);
    const bool ok = (*writer)(temp, reason) && feed([&](int fd) { return copyFile(temp, fd, reason); });
    ::unlink(temp.c_str());
    return ok || fail(path, reason, why);
}

bool safeWrite(const std::string& givenPath, const std::string_view* data, const TempFileWriter* writer,
               std::string& why)
{
    if (givenPath.empty())
        return fail(givenPath, errnoText(ENOENT), why);
    if (isWrittenInPlace(givenPath))
        return writeInPlace(givenPath, data, writer, why);
    const std::string target = followLink(givenPath);
    const size_t slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    // A file the user may not write is not replaced either, although the folder would allow the rename.
    struct stat old = {};
    const bool replacing = ::stat(target.c_str(), &old) == 0;
    if (replacing && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
        return fail(givenPath, errnoText(errno), why);

    // A hidden name beside the target, so the rename stays on one file system; readable by nobody
    // else until it has the target's rights.
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = tempName(dir, base);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return fail(givenPath, errnoText(errno), why);
    mode_t finalMode = 0600;
    if (!takeOverRights(fd, replacing ? &old : nullptr, finalMode)) {
        ::close(fd);
        ::unlink(temp.c_str());
        return fail(givenPath, errnoText(EACCES), why);
    }

    std::string reason;
    bool ok;
    if (data) {
        ok = writeAll(fd, data->data(), data->size(), reason);
        ::close(fd);
    } else {
        ::close(fd);
        ok = (*writer)(temp, reason);
    }
    if (ok) {
        // On the disk before the rename, so a crash cannot leave an empty file under the name.
        const int syncFd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
        if (syncFd < 0 || ::fchmod(syncFd, finalMode) != 0 || ::fsync(syncFd) != 0) {
            reason = errnoText(errno);
            ok = false;
        }
        if (syncFd >= 0)
            ::close(syncFd);
    }
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
        reason = errnoText(errno);
        ok = false;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        return fail(givenPath, reason, why);
    }
    return true;
}

} // namespace

bool SafeWriteBytes(const std::string& path, std::string_view data, std::string& why)
{
    return safeWrite(path, &data, nullptr, why);
}

bool SafeWriteBytesWith(const std::string& path, const TempFileWriter& write, std::string& why)
{
    return safeWrite(path, nullptr, &write, why);
}
