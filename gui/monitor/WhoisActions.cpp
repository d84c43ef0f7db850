// "Whois": the whois window for the selected row's remote address, asking at once.
#include "TDomainNameCache.h"
#include "TFrmLinkwatchT.h"
#include "TWhoisForm.h"

#include <QCoreApplication>
#include <QLineEdit>

void TFrmLinkwatchT::WhoisClick()
{
    const SelectedRow row = selectedRow();
    if (!CheckIP(row))
        return;
    // Server names go through the same resolver workers as the host names of the table.
    TWhoisForm form(seam(), DomainNameCache1->lookupPool(), this, QCoreApplication::arguments());
    form.QueryEdit->setText(row.address);
    form.SBQueryClick();
    form.exec();
}
