// "Port scan" of the row menu: the port-scan window on the row's remote address, in known-ports mode.
#include "DataDir.h"
#include "TFrmLinkwatchT.h"
#include "TFrmPortScan.h"

void TFrmLinkwatchT::P2Click()
{
    if (!CheckIP() || !m_platforms.scan)
        return;
    TFrmPortScan window(m_seam, *m_platforms.scan, LinkwatchDataDir(), this);
    window.prepareKnownPortsScan(IP);
    window.exec();
}
