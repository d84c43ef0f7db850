#include "LinuxProcessPlatform.h"

#include "HelperClient.h"
#include "ProcFs.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <csignal>
#include <ctime>
#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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

qint64 ParseProcStartTime(const QByteArray& stat)
{
    // Field 22; the fields after the name start with field 3, the state.
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return -1;
    const QList<QByteArray> rest = stat.mid(close + 1).simplified().split(' ');
    if (rest.size() < 20)
        return -1;
    bool ok = false;
    const qint64 start = rest.at(19).toLongLong(&ok);
    return ok && start >= 0 ? start : -1;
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

QString LinuxProcessPlatform::userName(uint32_t pid)
{
    // The owner of the process's /proc folder is the user it runs as (its real user after a set-user program).
    struct stat st = {};
    if (pid == 0 || ::stat(QByteArray("/proc/" + QByteArray::number(pid)).constData(), &st) != 0)
        return {};
    passwd entry = {};
    passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(st.st_uid, &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_name)
        return QString::fromLocal8Bit(found->pw_name);
    return QString::number(st.st_uid);
}

bool LinuxProcessPlatform::terminate(uint32_t pid)
{
    if (pid == 0 || pid > uint32_t(INT_MAX))
        return false;
    // SIGKILL cannot be caught or ignored, so a delivered signal ends the process.
    if (::kill(pid_t(pid), SIGKILL) == 0)
        return true;
    // The helper ends only a process it can name by its start time: the one running now.
    return errno == EPERM && helperKill(pid, startTime(pid));
}

bool LinuxProcessPlatform::helperKill(uint32_t pid, qint64 start)
{
    return m_helper && start >= 0 && m_helper->canKill() && m_helper->kill(pid, uint64_t(start)) == 0;
}

qint64 LinuxProcessPlatform::startTime(uint32_t pid)
{
    if (pid == 0 || pid > uint32_t(INT_MAX))
        return -1;
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return ParseProcStartTime(file.readAll());
}

qint64 LinuxProcessPlatform::startClockNow()
{
    // Start times in /proc count clock ticks on the boot clock, suspended time included.
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    const qint64 hz = sysconf(_SC_CLK_TCK);
    return qint64(ts.tv_sec) * hz + qint64(ts.tv_nsec) * hz / 1000000000;
}

bool LinuxProcessPlatform::terminateIfStartedAt(uint32_t pid, qint64 start)
{
    if (pid == 0 || pid > uint32_t(INT_MAX) || start < 0)
        return false;
    // A process descriptor holds on to the process it was opened for: checked through /proc after
    // opening, the signal can only reach the process that was checked.
    const int fd = int(syscall(SYS_pidfd_open, pid_t(pid), 0u));
    if (fd < 0) {
        if (errno != ENOSYS)
            return false;
        return startTime(pid) == start && terminate(pid); // kernels before 5.3
    }
    const bool same = startTime(pid) == start;
    const bool sent = same && syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0u) == 0;
    const bool refused = same && !sent && errno == EPERM;
    ::close(fd);
    // Another user's process: the helper checks the start time again itself.
    return sent || (refused && helperKill(pid, start));
}

QString LinuxProcessPlatform::imagePath(uint32_t pid)
{
    QString path;
    if (ReadProcessExe(QStringLiteral("/proc"), pid, path) == 0)
        return path;
    // Another user's process: the executable the helper named in its last owners answer, while the
    // process is still the one it named.
    std::string exe;
    const qint64 start = m_helper ? startTime(pid) : -1;
    if (start >= 0 && m_helper->cachedExe(pid, uint64_t(start), exe))
        return QString::fromLocal8Bit(exe.data(), qsizetype(exe.size()));
    return {};
}
