#include "ProcessPlatform.h"

#include "UiSeam.h"

#include <QCoreApplication>
#include <QHash>
#include <QSet>

#include <climits>

bool KillProcess(ProcessPlatform& platform, uint32_t pid)
{
    // On POSIX 0 and negative numbers address process groups or every process, never one process.
    if (pid == 0 || pid > uint32_t(INT_MAX))
        return false;
    return platform.terminate(pid);
}

bool KillProcessIfStartedAt(ProcessPlatform& platform, uint32_t pid, qint64 startTime)
{
    if (pid == 0 || pid > uint32_t(INT_MAX) || startTime < 0)
        return false;
    return platform.terminateIfStartedAt(pid, startTime);
}

QString NoLongerText(uint32_t pid, const QString& name)
{
    return QStringLiteral("process %1 is no longer %2; refresh the list").arg(pid).arg(name);
}

TProcList ProcessList(ProcessPlatform& platform)
{
    TProcList list;
    if (!platform.processList(list))
        list.clear();
    return list;
}

void CollectChildProcesses(const TProcList& list, uint32_t pid, QList<uint32_t>& out)
{
    // Children of each parent in list order, then an explicit depth-first walk: a deep chain cannot
    // overflow the stack, and the visited set stops self-parents and cycles through reused ids.
    QHash<uint32_t, QList<uint32_t>> children;
    for (const TProcInfo& p : list)
        children[p.ParentPID].append(p.PID);
    QSet<uint32_t> visited{pid};
    struct Frame
    {
        const QList<uint32_t>* kids;
        qsizetype next;
    };
    static const QList<uint32_t> none;
    QList<Frame> stack;
    auto childrenOf = [&](uint32_t parent) {
        const auto it = children.constFind(parent);
        return it == children.cend() ? &none : &*it;
    };
    stack.append({childrenOf(pid), 0});
    while (!stack.isEmpty()) {
        Frame& top = stack.last();
        if (top.next >= top.kids->size()) {
            stack.removeLast();
            continue;
        }
        const uint32_t child = top.kids->at(top.next++);
        if (visited.contains(child))
            continue;
        visited.insert(child);
        out.append(child);
        stack.append({childrenOf(child), 0});
    }
}

bool KillProcessTree(ProcessPlatform& platform, uint32_t pid, qint64 rootStart, QString* why)
{
    if (pid == 0)
        return false;
    if (rootStart < 0)
        rootStart = platform.startTime(pid);
    const TProcList list = ProcessList(platform);
    QList<uint32_t> out;
    CollectChildProcesses(list, pid, out);
    // Start times as listed: a member whose id is taken by a later process by the time its turn
    // comes is left alone.
    const QSet<uint32_t> members(out.begin(), out.end());
    QHash<uint32_t, std::pair<qint64, QString>> listed;
    for (const TProcInfo& p : list)
        if (members.contains(p.PID))
            listed.insert(p.PID, {platform.startTime(p.PID), p.ExeName});
    auto killListed = [&](uint32_t child) {
        const auto& [start, name] = listed.value(child);
        if (KillProcessIfStartedAt(platform, child, start))
            return true;
        if (why && why->isEmpty() && platform.startTime(child) != start && start >= 0)
            *why = NoLongerText(child, name);
        return false;
    };
    // Ending ourselves halfway would leave the rest of the tree and its root untouched: we go last.
    const uint32_t self = uint32_t(QCoreApplication::applicationPid());
    bool killSelf = false;
    bool allKilled = true;
    for (uint32_t child : out) {
        if (child == self) {
            killSelf = true;
            continue;
        }
        if (!killListed(child))
            allKilled = false;
    }
    if (!KillProcessIfStartedAt(platform, pid, rootStart))
        allKilled = false;
    if (killSelf && !killListed(self))
        allKilled = false;
    return allKilled;
}

QString ProcessImagePath(ProcessPlatform& platform, uint32_t pid)
{
    if (pid == 0 || pid > uint32_t(INT_MAX))
        return {};
    return platform.imagePath(pid);
}

bool ShowInExplorer(UiSeam& seam, const QString& path)
{
    return seam.showInFileManager(path);
}

QString ProcessFolderPart(const QString& path)
{
    return path.left(path.lastIndexOf(QLatin1Char('/')) + 1);
}
