// "Port scan" of the row menu: the port-scan window on the row's remote address, in known-ports mode.
#include "DataDir.h"
#include "TFrmLinkwatchT.h"
#include "TFrmPortScan.h"

void TFrmLinkwatchT::PortScanClick()
{
    const SelectedRow row = selectedRow();
    if (!CheckIP(row) || !m_platforms.scan)
        return;
    TFrmPortScan window(m_seam, *m_platforms.scan, LinkwatchDataDir(), this);
    window.prepareKnownPortsScan(row.address);
    window.exec();
}
