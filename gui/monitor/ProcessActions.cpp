// Process and disconnect commands of the grid's context menu.
#include "TFrmLinkwatchT.h"

#include "Disconnect.h"
#include "MonitorRows.h"
#include "ProcessPlatform.h"
#include "linux/HelperClient.h"

#include <QFileInfo>

bool TFrmLinkwatchT::helperCouldHelp() const
{
    // There is a helper, it does not serve with its rights yet, and pkexec can start it.
    const HelperClient* helper = m_platforms.helper;
    return helper && !helper->servesOwners() && helper->mayRunThroughPkexec();
}

namespace {

// The guards both kill commands share; true when the command may go on to ask.
bool mayTerminate(UiSeam& seam, int pid, const SelectedRow& row)
{
    // Ending init brings the whole machine down.
    if (pid == 1) {
        seam.message(MsgKind::Information, QStringLiteral("Cannot terminate process number 1!"));
        return false;
    }
    const MsgAnswer answer =
        seam.message(MsgKind::Warning, QStringLiteral("Are you sure you want to terminate process ") + row.pidText,
                     MsgButtons::YesNo, MsgAnswer::No);
    return answer == MsgAnswer::Yes;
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

// Ends the row's process (and its descendants) once the user has agreed and the row still names it.
void TFrmLinkwatchT::terminateRowProcess(bool tree)
{
    const SelectedRow row = selectedRow();
    const std::optional<int> pid = CheckProcessID(row);
    if (!pid || !mayTerminate(m_seam, *pid, row))
        return;
    QString why;
    ProcessPlatform& platform = m_platforms.processes;
    // Process 0 stands for rows without an owner; the kill refuses it without a reason to give.
    const qint64 start = *pid == 0 ? -1 : rowProcessStart(platform, *pid, row, why);
    if (!why.isEmpty()) {
        reportTermination(m_seam, false, why);
        return;
    }
    const auto id = uint32_t(*pid);
    const bool terminated =
        tree ? KillProcessTree(platform, id, start, &why) : KillProcessIfStartedAt(platform, id, start);
    // Another user's process needs the helper: the status bar's action starts it.
    if (!terminated && why.isEmpty() && helperCouldHelp())
        why = QStringLiteral("Other users' processes can be ended once \"Show every owner…\" in the status bar has "
                             "started the helper.");
    reportTermination(m_seam, terminated, why);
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
// one points at the status bar's action, as the kill commands do.
void offerHelperForDisconnect(UiSeam& seam, bool lackedRights, bool helperCouldHelp)
{
    if (lackedRights && helperCouldHelp)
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

void TFrmLinkwatchT::DisconnectRemoteIPClick()
{
    const SelectedRow row = selectedRow();
    if (refuseOnClosedRow(row) || !CheckIP(row))
        return;
    // An IPv6 row's address takes the IPv6 path; only a text that is no address at all is refused.
    bool lackedRights = false;
    if (!DisconnectRemoteIP(m_platforms.disconnect, row.address, nullptr, &lackedRights))
        seam().message(MsgKind::Error, QStringLiteral("Invalid IP: ") + row.address);
    else
        offerHelperForDisconnect(m_seam, lackedRights, helperCouldHelp());
}

void TFrmLinkwatchT::DisconnectProcessClick()
{
    const std::optional<int> pid = CheckProcessID(selectedRow());
    if (!pid)
        return;
    bool lackedRights = false;
    DisconnectProcess(m_platforms.disconnect, uint32_t(*pid), &lackedRights);
    offerHelperForDisconnect(m_seam, lackedRights, helperCouldHelp());
}
