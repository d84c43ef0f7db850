// "Get Host Name": placeholder until the name cache lands.
#include "TFrmLinkwatchT.h"

void TFrmLinkwatchT::initHostNameLookup() {}

void TFrmLinkwatchT::G1Click()
{
    if (!CheckIP())
        return;
    setStatusPanelText(1, QString());
    RemoteHost = GetHostName(IP);
    if (RemoteHost != IP)
        setStatusPanelText(1, RemoteHost);
}

QString TFrmLinkwatchT::GetHostName(const QString& ip)
{
    return ip;
}

void TFrmLinkwatchT::IpConnNameUpdateEvent(QObject*, int) {}
