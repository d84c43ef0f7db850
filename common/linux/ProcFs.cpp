#include "ProcFs.h"

#include <QFile>

#include <cerrno>
#include <unistd.h>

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
