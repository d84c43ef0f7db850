// "Port scan" of the row menu: the port-scan window on the row's remote address, in known-ports mode.
#include "DataDir.h"
#include "LinuxScanPlatform.h"
#include "TFrmLinkwatchT.h"
#include "TFrmPortScan.h"

#include <QCheckBox>
#include <QLineEdit>

void TFrmLinkwatchT::P2Click()
{
    if (!CheckIP())
        return;
    const std::unique_ptr<ScanPlatform> platform = MakeLinuxScanPlatform();
    TFrmPortScan window(m_seam, *platform, LinkwatchDataDir(), this);
    window.EdHost->setText(IP);
    window.CBKnow->setChecked(true);
    window.exec();
}
