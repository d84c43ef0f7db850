// Process and disconnect commands of the grid's context menu.
#include "TFrmLinkwatchT.h"

#include "Disconnect.h"
#include "DisconnectPlatform.h"
#include "MonitorTexts.h"
#include "ProcessPlatform.h"
#include "linux/HelperClient.h"

#include <QFileInfo>
#include <QHash>

#include <algorithm>

namespace {

// Why the helper refused a kill or cut it could not record: it never acts without a record.
QString UnrecordedRefusal()
{
    return QStringLiteral("The helper acts only when it can write a record of what it does, and neither the system "
                          "log nor the kernel log took one.");
}

} // namespace

uint64_t TFrmLinkwatchT::refusedUnrecordedCount() const
{
    return m_platforms.helper ? m_platforms.helper->refusedUnrecorded() : 0;
}

bool TFrmLinkwatchT::refusedUnrecordedSince(uint64_t before) const
{
    return refusedUnrecordedCount() != before;
}

bool TFrmLinkwatchT::helperCouldHelp() const
{
    // There is a helper, it does not serve with its rights yet, and pkexec can start it.
    const HelperClient* helper = m_platforms.helper;
    return helper && !helper->servesOwners() && helper->mayRunThroughPkexec();
}

namespace {

// "(program firefox, user alice)": what the process id of a question stands for.
QString whoseProcess(const QString& program, const QString& user)
{
    QStringList parts;
    if (!program.isEmpty())
        parts << QStringLiteral("program ") + program;
    parts << QStringLiteral("user ") + (user.isEmpty() ? QStringLiteral("unknown") : user);
    return QStringLiteral(" (") + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// The guards both kill commands share, then the question; true when the user agreed. The question names the
// program and its user, and for a tree how many processes end.
bool mayTerminate(UiSeam& seam, ProcessPlatform& platform, int pid, const SelectedRow& row, bool tree)
{
    // Ending init brings the whole machine down.
    if (pid == 1) {
        seam.message(MsgKind::Information, QStringLiteral("Cannot terminate process number 1!"));
        return false;
    }
    QString question = QStringLiteral("Are you sure you want to terminate process ") + row.pidText +
                       whoseProcess(row.program, platform.userName(uint32_t(pid)));
    if (tree) {
        QList<uint32_t> descendants;
        if (pid != 0)
            CollectChildProcesses(ProcessList(platform), uint32_t(pid), descendants);
        const qsizetype ending = descendants.size() + 1;
        question += QStringLiteral(" and all its descendant processes? %1 %2 will end.")
                        .arg(ending)
                        .arg(ending == 1 ? QStringLiteral("process") : QStringLiteral("processes"));
    } else {
        question += QLatin1Char('?');
    }
    return seam.message(MsgKind::Warning, question, MsgButtons::YesNo, MsgAnswer::No) == MsgAnswer::Yes;
}

void reportTermination(UiSeam& seam, bool terminated, const QString& why = QString())
{
    if (terminated)
        seam.message(MsgKind::Information, QStringLiteral("Process terminated."));
    else
        seam.message(MsgKind::Error, QStringLiteral("Unable to terminate process.") +
                                         (why.isEmpty() ? QString() : QLatin1Char('\n') + why));
}

// The start time of the row's process while its id still names the program the row shows and the
// process is older than the table (the owner may have ended and its id been reused since); -1 with
// the reason otherwise.
qint64 rowProcessStart(ProcessPlatform& platform, int pid, const SelectedRow& row, QString& why)
{
    const auto id = uint32_t(pid);
    const qint64 start = platform.startTime(id);
    const QString path = platform.imagePath(id);
    const qint64 taken = row.snapshotStart >= 0 ? row.snapshotStart : platform.startClockNow();
    if (start >= 0 && start <= taken && !path.isEmpty() &&
        ProcessColumnText(id, path) == QString::number(id) + QLatin1Char(':') + row.program) // as the row was made
        return start;
    why = NoLongerText(id, row.program);
    return -1;
}

} // namespace

bool TFrmLinkwatchT::refuseWhileCommandRuns()
{
    if (!m_commandRunning)
        return false;
    m_seam.message(MsgKind::Information,
                   QStringLiteral("A process or disconnect command is still running; try again when it has ended."));
    return true;
}

// The part that may wait (on the privileged helper above all) runs on a thread of its own, so the window keeps
// answering; the function it returns shows the outcome back on this thread. One at a time: the kill and cut
// commands are off meanwhile.
void TFrmLinkwatchT::runOffUiThread(std::function<std::function<void()>()> work)
{
    if (m_command.joinable())
        m_command.join();
    m_commandRunning = true;
    updateRowMenu();
    m_command = std::thread([this, work = std::move(work)] {
        std::function<void()> done = work();
        QMetaObject::invokeMethod(
            this,
            [this, done = std::move(done)] {
                if (m_command.joinable())
                    m_command.join();
                m_commandRunning = false;
                updateRowMenu();
                if (done)
                    done();
                emit commandEnded();
            },
            Qt::QueuedConnection);
    });
}

// Ends the row's process (and its descendants) once the user has agreed and the row still names it.
void TFrmLinkwatchT::terminateRowProcess(bool tree)
{
    if (refuseWhileCommandRuns())
        return;
    const SelectedRow row = selectedRow();
    const std::optional<int> pid = CheckProcessID(row);
    ProcessPlatform& platform = m_platforms.processes;
    if (!pid || !mayTerminate(m_seam, platform, *pid, row, tree))
        return;
    QString why;
    // Process 0 stands for rows without an owner; the kill refuses it without a reason to give.
    const qint64 start = *pid == 0 ? -1 : rowProcessStart(platform, *pid, row, why);
    if (!why.isEmpty()) {
        reportTermination(m_seam, false, why);
        return;
    }
    const auto id = uint32_t(*pid);
    const uint64_t before = refusedUnrecordedCount();
    runOffUiThread([this, &platform, id, start, tree, before]() -> std::function<void()> {
        QString why;
        const bool terminated =
            tree ? KillProcessTree(platform, id, start, &why) : KillProcessIfStartedAt(platform, id, start);
        if (!terminated && why.isEmpty() && refusedUnrecordedSince(before))
            why = UnrecordedRefusal();
        return [this, terminated, why]() mutable {
            // Another user's process needs the helper: the status bar's action starts it.
            if (!terminated && why.isEmpty() && helperCouldHelp())
                why = QStringLiteral("Other users' processes can be ended once \"Show every owner…\" in the status "
                                     "bar has started the helper.");
            reportTermination(m_seam, terminated, why);
        };
    });
}

void TFrmLinkwatchT::KillProcessClick()
{
    terminateRowProcess(false);
}

void TFrmLinkwatchT::KillProcessTreeClick()
{
    terminateRowProcess(true);
}

namespace {

// The executable of the row's process, or empty after telling the user it cannot be had.
QString processPath(UiSeam& seam, ProcessPlatform& platform, std::optional<int> pid)
{
    if (!pid)
        return {};
    const QString path = ProcessImagePath(platform, uint32_t(*pid));
    if (path.isEmpty())
        seam.message(MsgKind::Information, QStringLiteral("Cannot retrieve process path."));
    return path;
}

// The disconnect commands stay silent on their outcome, but for a refusal the helper would lift: that
// one points at the status bar's action, as the kill commands do. A cut the helper refused for want of a
// record is said too: the user would otherwise think it done.
void offerHelperForDisconnect(UiSeam& seam, bool lackedRights, bool helperCouldHelp, bool unrecorded)
{
    if (unrecorded)
        seam.message(MsgKind::Error, QStringLiteral("Some connections were not cut.\n") + UnrecordedRefusal());
    else if (lackedRights && helperCouldHelp)
        seam.message(MsgKind::Information,
                     QStringLiteral("Other users' connections can be cut once \"Show every owner…\" in the status "
                                    "bar has started the helper."));
}

} // namespace

void TFrmLinkwatchT::OpenProcessLocationClick()
{
    const QString path = processPath(m_seam, m_platforms.processes, CheckProcessID(selectedRow()));
    // A program replaced or removed since it started has nothing left to show.
    if (!path.isEmpty() && QFileInfo(path).isFile() && !ShowInExplorer(seam(), path))
        seam().message(MsgKind::Error, QStringLiteral("No program could be started to show \"%1\".").arg(path));
}

void TFrmLinkwatchT::CopyProcessPathClick()
{
    const QString path = processPath(m_seam, m_platforms.processes, CheckProcessID(selectedRow()));
    if (!path.isEmpty())
        seam().setClipboardText(ProcessFolderPart(path));
}

namespace {

// Whose connections a cut reaches: "pid:name" of each owner with the user it runs as, in the order first seen.
struct CutOwners
{
    struct Owner
    {
        QString process; ///< "pid:name" as the table shows it; empty for connections the table does not know
        QString user;
        int count = 0;
    };
    std::vector<Owner> owners;
    bool otherThanRow = false; ///< a connection of another process or user than the row's, or of no known owner
};

CutOwners ownersOf(const std::vector<TcpSocketEntry>& connections, const TConnRows& shown, const SelectedRow& row,
                   ProcessPlatform& platform)
{
    // The table's rows name the owner of each socket by its identity (the cookie, or the inode where the table
    // had no cookie).
    QHash<uint64_t, const TConnInfo*> byId;
    for (const TConnInfo& c : shown)
        if (c.SocketId != 0)
            byId.insert(c.SocketId, &c);
    CutOwners out;
    const QString rowProcess = row.pidText + QLatin1Char(':') + row.program;
    const QString rowUser = platform.userName(row.pidText.toUInt());
    QHash<QString, size_t> index;
    for (const TcpSocketEntry& e : connections) {
        const TConnInfo* c = byId.value(e.cookie, nullptr);
        if (!c && e.inode != 0)
            c = byId.value(e.inode, nullptr);
        const QString process = c && c->ProcessID != 0 ? QText(ProcessColumnText(c->ProcessID, c->ProcName)) : QString();
        auto it = index.constFind(process);
        if (it == index.cend()) {
            it = index.insert(process, out.owners.size());
            out.owners.push_back({process, c && c->ProcessID != 0 ? platform.userName(c->ProcessID) : QString(), 0});
        }
        CutOwners::Owner& owner = out.owners[*it];
        ++owner.count;
        if (process.isEmpty() || process != rowProcess || owner.user != rowUser)
            out.otherThanRow = true;
    }
    std::stable_sort(out.owners.begin(), out.owners.end(), [](const auto& a, const auto& b) { return a.count > b.count; });
    return out;
}

// "Cutting the connections to 127.0.0.1 reaches 14 connections, not only the row's: ..." with a line per owner.
QString cutQuestion(const QString& address, int total, const CutOwners& reach)
{
    QString text = QStringLiteral("Disconnecting %1 cuts %2 %3, also of other processes or users than this row's:\n")
                       .arg(address)
                       .arg(total)
                       .arg(total == 1 ? QStringLiteral("connection") : QStringLiteral("connections"));
    constexpr size_t kLines = 10;
    for (size_t i = 0; i < reach.owners.size() && i < kLines; ++i) {
        const CutOwners::Owner& o = reach.owners[i];
        const QString user = o.user.isEmpty() ? QStringLiteral("user unknown") : QStringLiteral("user ") + o.user;
        text += o.process.isEmpty() ? QStringLiteral("\n%1 of no process the table knows").arg(o.count)
                                    : QStringLiteral("\n%1 of %2 (%3)").arg(o.count).arg(o.process, user);
    }
    if (reach.owners.size() > kLines) {
        int rest = 0;
        for (size_t i = kLines; i < reach.owners.size(); ++i)
            rest += reach.owners[i].count;
        text += QStringLiteral("\n%1 of %2 more processes").arg(rest).arg(reach.owners.size() - kLines);
    }
    text += QStringLiteral("\n\nCut all %1?").arg(total);
    return text;
}

} // namespace

void TFrmLinkwatchT::DisconnectRemoteIPClick()
{
    if (refuseWhileCommandRuns())
        return;
    const SelectedRow row = selectedRow();
    if (refuseOnClosedRow(row) || !CheckIP(row))
        return;
    // An IPv6 row's address takes the IPv6 path; only a text that is no address at all is refused. The
    // tables are read here (no helper is asked), so the question can say whose connections the cut reaches.
    std::vector<TcpSocketEntry> connections;
    if (!ConnectionsToRemoteIP(m_platforms.disconnect, row.address, connections)) {
        seam().message(MsgKind::Error, QStringLiteral("Invalid IP: ") + row.address);
        return;
    }
    const CutOwners reach = ownersOf(connections, *IpConnRows, row, m_platforms.processes);
    if (reach.otherThanRow && m_seam.message(MsgKind::Warning, cutQuestion(row.address, int(connections.size()), reach),
                                             MsgButtons::YesNo, MsgAnswer::No) != MsgAnswer::Yes)
        return;
    // Only what the user was told of is cut; a connection made since the question stays.
    DisconnectPlatform& platform = m_platforms.disconnect;
    const uint64_t before = refusedUnrecordedCount();
    runOffUiThread([this, &platform, before, connections = std::move(connections)]() -> std::function<void()> {
        bool lackedRights = false;
        CutConnections(platform, connections, &lackedRights);
        const bool unrecorded = refusedUnrecordedSince(before);
        return [this, lackedRights, unrecorded] {
            offerHelperForDisconnect(m_seam, lackedRights, helperCouldHelp(), unrecorded);
        };
    });
}

void TFrmLinkwatchT::DisconnectProcessClick()
{
    if (refuseWhileCommandRuns())
        return;
    const std::optional<int> pid = CheckProcessID(selectedRow());
    if (!pid)
        return;
    // Another user's process's sockets are read through the helper: all of it off this thread.
    DisconnectPlatform& platform = m_platforms.disconnect;
    const auto id = uint32_t(*pid);
    const uint64_t before = refusedUnrecordedCount();
    runOffUiThread([this, &platform, id, before]() -> std::function<void()> {
        bool lackedRights = false;
        DisconnectProcess(platform, id, &lackedRights);
        const bool unrecorded = refusedUnrecordedSince(before);
        return [this, lackedRights, unrecorded] {
            offerHelperForDisconnect(m_seam, lackedRights, helperCouldHelp(), unrecorded);
        };
    });
}
