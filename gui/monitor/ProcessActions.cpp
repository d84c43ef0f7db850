// Process and disconnect commands of the grid's context menu.
#include "TFrmLinkwatchT.h"

#include "Disconnect.h"
#include "MonitorRows.h"
#include "ProcessPlatform.h"
#include "linux/HelperClient.h"

#include <QFileInfo>

namespace {

// Whether the status bar's "Show every owner…" can start a helper that would lift a refusal for lack
// of rights: there is a helper, it does not serve with its rights yet, and pkexec can start it.
bool helperCouldHelp(TFrmLinkwatchT& w)
{
    const HelperClient* helper = w.platforms().helper;
    return helper && !helper->servesOwners() && helper->mayRunThroughPkexec();
}

// The guards both kill commands share; true when the command may go on to ask.
bool mayTerminate(TFrmLinkwatchT& w)
{
    // Ending init brings the whole machine down.
    if (w.Processid == 1) {
        w.seam().message(MsgKind::Information, QStringLiteral("Cannot terminate process number 1!"));
        return false;
    }
    if (w.Processid == 4) {
        w.seam().message(MsgKind::Information, QStringLiteral("Cannot terminate process number 4!"));
        return false;
    }
    if (w.Prog.toLower() == QLatin1String("system")) {
        w.seam().message(MsgKind::Information, QStringLiteral("Cannot terminate process System!"));
        return false;
    }
    const MsgAnswer answer = w.seam().message(
        MsgKind::Warning, QStringLiteral("Are you sure you want to terminate process ") + w.ProcessIdStr,
        MsgButtons::YesNo, MsgAnswer::No);
    w.MsgDlgRes = int(answer);
    return answer == MsgAnswer::Yes;
}

void reportTermination(TFrmLinkwatchT& w, bool terminated, const QString& why = QString())
{
    if (terminated)
        w.seam().message(MsgKind::Information, QStringLiteral("Process terminated."));
    else
        w.seam().message(MsgKind::Error, QStringLiteral("Unable to terminate process.") +
                                             (why.isEmpty() ? QString() : QLatin1Char('\n') + why));
}

// The start time of the row's process while its id still names the program the row shows and the
// process is older than the table (the owner may have ended and its id been reused since); -1 with
// the reason otherwise.
qint64 rowProcessStart(TFrmLinkwatchT& w, QString& why)
{
    ProcessPlatform& platform = w.platforms().processes;
    const auto pid = uint32_t(w.Processid);
    const qint64 start = platform.startTime(pid);
    const QString path = platform.imagePath(pid);
    const qint64 taken = w.FSnapshotStart >= 0 ? w.FSnapshotStart : platform.startClockNow();
    if (start >= 0 && start <= taken && !path.isEmpty() &&
        ProcessColumnText(pid, path) == QString::number(pid) + QLatin1Char(':') + w.Prog) // as the row was made
        return start;
    why = NoLongerText(pid, w.Prog);
    return -1;
}

// Ends the row's process (and its descendants) once the user has agreed and the row still names it.
void terminateRowProcess(TFrmLinkwatchT& w, bool tree)
{
    if (!w.CheckProcessID() || !mayTerminate(w))
        return;
    QString why;
    // Process 0 stands for rows without an owner; the kill refuses it without a reason to give.
    const qint64 start = w.Processid == 0 ? -1 : rowProcessStart(w, why);
    if (!why.isEmpty()) {
        reportTermination(w, false, why);
        return;
    }
    const auto pid = uint32_t(w.Processid);
    ProcessPlatform& platform = w.platforms().processes;
    const bool terminated =
        tree ? KillProcessTree(platform, pid, start, &why) : KillProcessIfStartedAt(platform, pid, start);
    // Another user's process needs the helper: the status bar's action starts it.
    if (!terminated && why.isEmpty() && helperCouldHelp(w))
        why = QStringLiteral("Other users' processes can be ended once \"Show every owner…\" in the status bar has "
                             "started the helper.");
    reportTermination(w, terminated, why);
}

// The disconnect commands stay silent on their outcome, but for a refusal the helper would lift: that
// one points at the status bar's action, as the kill commands do.
void offerHelperForDisconnect(TFrmLinkwatchT& w, bool lackedRights)
{
    if (lackedRights && helperCouldHelp(w))
        w.seam().message(MsgKind::Information,
                         QStringLiteral("Other users' connections can be cut once \"Show every owner…\" in the status "
                                        "bar has started the helper."));
}

} // namespace

void TFrmLinkwatchT::K1Click()
{
    terminateRowProcess(*this, false);
}

void TFrmLinkwatchT::erminateTree1Click()
{
    terminateRowProcess(*this, true);
}

namespace {

// The executable of the selected row's process, or empty after telling the user it cannot be had.
QString selectedProcessPath(TFrmLinkwatchT& w)
{
    if (!w.CheckProcessID())
        return {};
    const QString path = ProcessImagePath(w.platforms().processes, uint32_t(w.Processid));
    if (path.isEmpty())
        w.seam().message(MsgKind::Information, QStringLiteral("Cannot retrieve process path."));
    return path;
}

} // namespace

void TFrmLinkwatchT::O1Click()
{
    const QString path = selectedProcessPath(*this);
    // A program replaced or removed since it started has nothing left to show.
    if (!path.isEmpty() && QFileInfo(path).isFile() && !ShowInExplorer(seam(), path))
        seam().message(MsgKind::Error, QStringLiteral("No program could be started to show \"%1\".").arg(path));
}

void TFrmLinkwatchT::C1Click()
{
    const QString path = selectedProcessPath(*this);
    if (!path.isEmpty())
        seam().setClipboardText(ProcessFolderPart(path));
}

void TFrmLinkwatchT::D1Click()
{
    if (refuseOnClosedRow() || !CheckIP())
        return;
    // An IPv6 row's address takes the IPv6 path; only a text that is no address at all is refused.
    bool lackedRights = false;
    if (!DisconnectRemoteIP(m_platforms.disconnect, IP, nullptr, &lackedRights))
        seam().message(MsgKind::Error, QStringLiteral("Invalid IP: ") + IP);
    else
        offerHelperForDisconnect(*this, lackedRights);
}

void TFrmLinkwatchT::D3Click()
{
    if (!CheckProcessID())
        return;
    if (Processid == 4) {
        seam().message(MsgKind::Information, QStringLiteral("Cannot disconnect process number 4!"));
        return;
    }
    if (Prog.toLower() == QLatin1String("system")) {
        seam().message(MsgKind::Information, QStringLiteral("Cannot disconnect process System!"));
        return;
    }
    bool lackedRights = false;
    DisconnectProcess(m_platforms.disconnect, uint32_t(Processid), &lackedRights);
    offerHelperForDisconnect(*this, lackedRights);
}
