// "Get Host Name": the selected row's remote host name in status-bar panel 1, through the name cache.
#include "TDomainNameCache.h"
#include "TFrmLinkwatchT.h"

#include <QCoreApplication>

void TFrmLinkwatchT::initHostNameLookup()
{
    DomainNameCache1 = new TDomainNameCache(this, clock());
    DomainNameCache1->setObjectName(QStringLiteral("DomainNameCache1"));
}

void TFrmLinkwatchT::GetHostNameClick()
{
    const SelectedRow row = selectedRow();
    if (!CheckIP(row))
        return;
    setStatusPanelText(1, QString());
    FHostNameAsked = row.address;
    RemoteHost = GetHostName(row.address);
    // Equal to the address: not ready yet, no name, or refused. The late report (if any) fills the panel.
    if (RemoteHost != row.address)
        setStatusPanelText(1, RemoteHost);
}

QString TFrmLinkwatchT::GetHostName(const QString& ip)
{
    const QString answer = DomainNameCache1->LookupIPOne(
        ip, 0, TSocketFamily::sfAny, [this](QObject* sender, int itemNr) { IpConnNameUpdateEvent(sender, itemNr); },
        QString());
    QCoreApplication::processEvents();
    return answer;
}

void TFrmLinkwatchT::IpConnNameUpdateEvent(QObject*, int itemNr)
{
    RemoteHostCallBack = DomainNameCache1->BuildRespList(itemNr);
    ++m_hostNameReports;
    // Only the answer for the address asked most recently may fill the panel; an earlier look-up that ends
    // later would show a name that belongs to another row.
    const QString& askedFor = FHostNameAsked;
    if (DomainNameCache1->GetDNItem(itemNr).Request != askedFor)
        return;
    if (RemoteHostCallBack != askedFor)
        setStatusPanelText(1, RemoteHostCallBack);
}
