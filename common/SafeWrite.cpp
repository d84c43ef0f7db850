#include "SafeWrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString createError(const QString& path, const QString& reason)
{
    return QStringLiteral("Cannot create file \"%1\". %2").arg(QDir::toNativeSeparators(path), reason);
}

QString errnoText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

} // namespace

bool SafeWriteFile(const QString& path, const QByteArray& data, QString* error)
{
    // Plain system calls, so a failure reports the system's reason (a full disk, a quota).
    return SafeWriteFileWith(
        path,
        [&data](const QString& tempPath, QString* reason) {
            const int fd = ::open(QFile::encodeName(tempPath).constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
            if (fd < 0) {
                *reason = errnoText(errno);
                return false;
            }
            const char* p = data.constData();
            qsizetype left = data.size();
            while (left > 0) {
                const ssize_t n = ::write(fd, p, size_t(left));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0) {
                    *reason = errnoText(n < 0 ? errno : ENOSPC);
                    ::close(fd);
                    return false;
                }
                p += n;
                left -= n;
            }
            if (::close(fd) != 0) {
                *reason = errnoText(errno);
                return false;
            }
            return true;
        },
        error);
}

bool SafeWriteFileWith(const QString& path, const std::function<bool(const QString&, QString*)>& write, QString* error)
{
    const QFileInfo target(path);
    const QString dir = target.absolutePath();
    // A hidden name beside the target, so the rename stays on one file system.
    QString tempPath;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        tempPath = dir + QStringLiteral("/.") + target.fileName() + QLatin1Char('.') +
                   QString::number(QRandomGenerator::global()->generate(), 36);
        // Mode 0666 lets the umask decide, as for any new file.
        fd = ::open(QFile::encodeName(tempPath).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        if (error)
            *error = createError(path, errnoText(errno));
        return false;
    }
    ::close(fd);
    const QByteArray tempName = QFile::encodeName(tempPath);

    QString reason;
    bool ok = write(tempPath, &reason);
    if (ok) {
        // On the disk before the rename, so a crash cannot leave an empty file under the name.
        const int syncFd = ::open(tempName.constData(), O_RDONLY | O_CLOEXEC);
        if (syncFd < 0 || ::fsync(syncFd) != 0) {
            reason = errnoText(errno);
            ok = false;
        }
        if (syncFd >= 0)
            ::close(syncFd);
    }
    if (ok) {
        struct stat old = {};
        if (::stat(QFile::encodeName(target.absoluteFilePath()).constData(), &old) == 0)
            ::chmod(tempName.constData(), old.st_mode & 07777); // a replaced file keeps its rights
        if (::rename(tempName.constData(), QFile::encodeName(target.absoluteFilePath()).constData()) != 0) {
            reason = errnoText(errno);
            ok = false;
        }
    }
    if (!ok) {
        ::unlink(tempName.constData());
        if (error)
            *error = createError(path, reason);
    }
    return ok;
}
