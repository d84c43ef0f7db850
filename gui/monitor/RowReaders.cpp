// Readers that take the remote address or the owning process back out of the selected row.
#include "MonitorTableModel.h"
#include "TFrmLinkwatchT.h"

SelectedRow TFrmLinkwatchT::selectedRow() const
{
    SelectedRow row;
    // The field is "<address>:<port keyword>"; an IPv6 address holds colons itself, so the
    // address is everything before the last one.
    const QString remote = selectedField(2);
    const qsizetype last = remote.lastIndexOf(QLatin1Char(':'));
    row.address = last < 0 ? QString() : remote.left(last);
    const QString process = selectedField(4);
    const qsizetype first = process.indexOf(QLatin1Char(':'));
    row.pidText = first < 0 ? process : process.left(first);
    row.program = first < 0 ? QString() : process.mid(first + 1);
    row.closed = selectedRowClosed();
    row.snapshotStart = FSnapshotStart;
    return row;
}

bool TFrmLinkwatchT::CheckIP(const SelectedRow& row)
{
    return !row.address.trimmed().isEmpty();
}

std::optional<int> TFrmLinkwatchT::CheckProcessID(const SelectedRow& row)
{
    if (refuseOnClosedRow(row))
        return std::nullopt;
    if (row.pidText.trimmed().isEmpty())
        return std::nullopt;
    bool ok = false;
    const int pid = row.pidText.trimmed().toInt(&ok);
    if (!ok) {
        seam().message(MsgKind::Error, QStringLiteral("'%1' is not a valid integer value").arg(row.pidText));
        return std::nullopt;
    }
    return pid;
}
