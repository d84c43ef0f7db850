#include "LinuxProcessPlatform.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <csignal>
#include <dirent.h>
#include <unistd.h>

bool ParseProcStat(const QByteArray& stat, TProcInfo& info)
{
    // "<pid> (<name>) <state> <ppid> ...": the name may hold blanks and ")", so it ends at the last ")".
    const qsizetype open = stat.indexOf('(');
    const qsizetype close = stat.lastIndexOf(')');
    if (open <= 0 || close < open)
        return false;
    bool ok = false;
    const uint pid = stat.left(open).trimmed().toUInt(&ok);
    if (!ok)
        return false;
    const QList<QByteArray> rest = stat.mid(close + 1).simplified().split(' ');
    if (rest.size() < 2)
        return false;
    const uint ppid = rest.at(1).toUInt(&ok);
    if (!ok)
        return false;
    info.PID = pid;
    info.ParentPID = ppid;
    info.ExeName = QString::fromUtf8(stat.mid(open + 1, close - open - 1));
    return true;
}

bool LinuxProcessPlatform::processList(TProcList& list)
{
    DIR* dir = opendir("/proc");
    if (!dir)
        return false;
    while (const dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (*name < '1' || *name > '9')
            continue;
        QFile file(QStringLiteral("/proc/%1/stat").arg(QLatin1String(name)));
        // A process that ended between the directory read and this one is simply not listed.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        TProcInfo info;
        if (ParseProcStat(file.readAll(), info))
            list.append(info);
    }
    closedir(dir);
    return true;
}

bool LinuxProcessPlatform::terminate(uint32_t pid)
{
    // SIGKILL cannot be caught or ignored, so a delivered signal ends the process.
    return pid > 0 && pid <= uint32_t(INT_MAX) && ::kill(pid_t(pid), SIGKILL) == 0;
}

QString LinuxProcessPlatform::imagePath(uint32_t pid)
{
    const QByteArray link = "/proc/" + QByteArray::number(pid) + "/exe";
    QByteArray buffer(4096, Qt::Uninitialized);
    const ssize_t n = ::readlink(link.constData(), buffer.data(), size_t(buffer.size()));
    if (n <= 0 || n >= buffer.size())
        return {};
    return QString::fromLocal8Bit(buffer.constData(), n);
}
