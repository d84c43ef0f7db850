// Readers that take the remote address or the owning process back out of the selected row.
#include "TFrmLinkwatchT.h"

bool TFrmLinkwatchT::CheckIP()
{
    const QString text = selectedField(2);
    // The field is "<address>:<port keyword>"; an IPv6 address holds colons itself, so the
    // address is everything before the last one.
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    IP = colon < 0 ? QString() : text.left(colon);
    return !IP.trimmed().isEmpty();
}

bool TFrmLinkwatchT::CheckProcessID()
{
    if (refuseOnClosedRow())
        return false;
    const QString text = selectedField(4);
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    ProcessIdStr = colon < 0 ? text : text.left(colon);
    Prog = colon < 0 ? QString() : text.mid(colon + 1);
    if (ProcessIdStr.trimmed().isEmpty())
        return false;
    bool ok = false;
    const int pid = ProcessIdStr.trimmed().toInt(&ok);
    if (!ok) {
        seam().message(MsgKind::Error, QStringLiteral("'%1' is not a valid integer value").arg(ProcessIdStr));
        return false;
    }
    Processid = pid;
    return true;
}
