#include "SafeWrite.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Writer = std::function<bool(const QString& tempPath, QString* reason)>;

QString errnoText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

bool fail(const QString& shown, const QString& reason, QString* error)
{
    if (error)
        *error = QStringLiteral("Cannot create file \"%1\". %2").arg(shown, reason);
    return false;
}

// Writes all of data to fd; false with the system's reason (a full disk, a size limit).
bool writeAll(int fd, const char* p, qsizetype left, QString* reason)
{
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            *reason = errnoText(n < 0 ? errno : ENOSPC);
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

// The process's umask without changing it (another thread may be creating files meanwhile).
mode_t currentUmask()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        while (!status.atEnd()) {
            const QByteArray line = status.readLine();
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return mode_t(mask & 0777);
            }
        }
    }
    return 022;
}

// Devices, pipes, sockets and descriptor paths are written in place: renaming a file over them would
// replace the node instead of feeding it.
bool isWrittenInPlace(const QByteArray& path)
{
    struct stat st = {};
    if (::stat(path.constData(), &st) == 0 && !S_ISREG(st.st_mode))
        return true;
    // A descriptor path of a regular file (stdout sent to a file) names the open file itself; a rename
    // would unlink it from under the one who opened it.
    return path.startsWith("/proc/") || path.startsWith("/dev/fd/") || path == "/dev/stdout" || path == "/dev/stderr";
}

// A symlink to a regular file is written through to its target, so the link stays a link.
QByteArray followLink(const QByteArray& path)
{
    struct stat st = {};
    if (::lstat(path.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
        return path;
    if (::stat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return path;
    char* real = ::realpath(path.constData(), nullptr);
    if (!real)
        return path;
    const QByteArray resolved(real);
    std::free(real);
    return resolved;
}

int openInPlace(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    // A regular file behind a descriptor path was opened (and emptied or not) by whoever redirected
    // into it: added to, as ">>" wants and as ">" gives the same.
    struct stat st = {};
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        ::fcntl(fd, F_SETFL, O_APPEND);
    return fd;
}

bool copyFile(const QByteArray& from, int to, QString* reason)
{
    const int in = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        *reason = errnoText(errno);
        return false;
    }
    char buffer[64 * 1024];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *reason = errnoText(errno);
            ok = false;
        }
        if (n <= 0 || !(ok = writeAll(to, buffer, n, reason)))
            break;
    }
    ::close(in);
    return ok;
}

// The hidden temporary name beside the target: ".<name>.<random>", the name cut (at a character
// boundary) so the whole stays within NAME_MAX. A name that is not UTF-8 gives no part of it, so the
// writer's text path names exactly this file.
QByteArray tempName(const QByteArray& dir, const QByteArray& base)
{
    const QByteArray suffix = '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36);
    QByteArray name = QFile::encodeName(QFile::decodeName(base)) == base ? base : QByteArray("linkwatch");
    const qsizetype room = NAME_MAX - 1 - suffix.size();
    if (name.size() > room) {
        qsizetype cut = room;
        while (cut > 0 && (uchar(name.at(cut)) & 0xc0) == 0x80)
            --cut;
        name.truncate(cut);
    }
    return dir + '.' + name + suffix;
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

bool writeInPlace(const QByteArray& path, const QString& shown, const QByteArray* data, const Writer* writer,
                  QString* error)
{
    QString reason;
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
        return feed([&](int fd) { return writeAll(fd, data->constData(), data->size(), &reason); }) ||
               fail(shown, reason, error);
    // A writer that needs a file of its own fills a private temporary file, which is then copied in.
    QByteArray temp = QFile::encodeName(QDir::tempPath()) + "/linkwatch-XXXXXX";
    const int tempFd = ::mkstemp(temp.data());
    if (tempFd < 0)
        return fail(shown, errnoText(errno), error);
    ::close(tempFd);
    const bool ok =
        (*writer)(QFile::decodeName(temp), &reason) && feed([&](int fd) { return copyFile(temp, fd, &reason); });
    ::unlink(temp.constData());
    return ok || fail(shown, reason, error);
}

bool safeWrite(const QByteArray& givenPath, const QString& shown, const QByteArray* data, const Writer* writer,
               QString* error)
{
    if (givenPath.isEmpty())
        return fail(shown, errnoText(ENOENT), error);
    if (isWrittenInPlace(givenPath))
        return writeInPlace(givenPath, shown, data, writer, error);
    const QByteArray target = followLink(givenPath);
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray dir = slash < 0 ? QByteArray() : target.left(slash + 1);
    const QByteArray base = target.mid(slash + 1);
    // A file the user may not write is not replaced either, although the folder would allow the rename.
    struct stat old = {};
    const bool replacing = ::stat(target.constData(), &old) == 0;
    if (replacing && ::faccessat(AT_FDCWD, target.constData(), W_OK, AT_EACCESS) != 0)
        return fail(shown, errnoText(errno), error);

    // A hidden name beside the target, so the rename stays on one file system; readable by nobody
    // else until it has the target's rights.
    QByteArray temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = tempName(dir, base);
        fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return fail(shown, errnoText(errno), error);
    mode_t finalMode = 0600;
    if (!takeOverRights(fd, replacing ? &old : nullptr, finalMode)) {
        ::close(fd);
        ::unlink(temp.constData());
        return fail(shown, errnoText(EACCES), error);
    }

    QString reason;
    bool ok;
    if (data) {
        ok = writeAll(fd, data->constData(), data->size(), &reason);
        ::close(fd);
    } else {
        ::close(fd);
        ok = (*writer)(QFile::decodeName(temp), &reason);
    }
    if (ok) {
        // On the disk before the rename, so a crash cannot leave an empty file under the name.
        const int syncFd = ::open(temp.constData(), O_RDONLY | O_CLOEXEC);
        if (syncFd < 0 || ::fchmod(syncFd, finalMode) != 0 || ::fsync(syncFd) != 0) {
            reason = errnoText(errno);
            ok = false;
        }
        if (syncFd >= 0)
            ::close(syncFd);
    }
    if (ok && ::rename(temp.constData(), target.constData()) != 0) {
        reason = errnoText(errno);
        ok = false;
    }
    if (!ok) {
        ::unlink(temp.constData());
        return fail(shown, reason, error);
    }
    return true;
}

} // namespace

bool SafeWriteFile(const QString& path, const QByteArray& data, QString* error)
{
    return safeWrite(QFile::encodeName(path), path, &data, nullptr, error);
}

bool SafeWriteFileWith(const QString& path, const Writer& write, QString* error)
{
    return safeWrite(QFile::encodeName(path), path, nullptr, &write, error);
}

bool SafeWriteNativeFile(const QByteArray& nativePath, const QByteArray& data, QString* error)
{
    return safeWrite(nativePath, QString::fromLocal8Bit(nativePath), &data, nullptr, error);
}

bool SafeWriteNativeFileWith(const QByteArray& nativePath, const Writer& write, QString* error)
{
    return safeWrite(nativePath, QString::fromLocal8Bit(nativePath), nullptr, &write, error);
}
