#include "ScanChecks.h"

#include "KnownPorts.h"

#include <QRegularExpression>

#include <limits>

bool IsValidIPv4(const QString& text)
{
    static const QRegularExpression re(QStringLiteral(
        "^(([0-9]|[1-9][0-9]|1[0-9]{2}|2[0-4][0-9]|25[0-5])\\.){3}([0-9]|[1-9][0-9]|1[0-9]{2}|2[0-4][0-9]|25[0-5])$"));
    // "$" would also match before a final line feed; the whole text must match.
    return !text.endsWith(QLatin1Char('\n')) && re.match(text).hasMatch();
}

bool IsValidHostName(const QString& text)
{
    static const QRegularExpression re(QStringLiteral("^(([a-zA-Z0-9]|[a-zA-Z0-9][a-zA-Z0-9\\-]*[a-zA-Z0-9])\\.)*([A-"
                                                      "Za-z0-9]|[A-Za-z0-9][A-Za-z0-9\\-]*[A-Za-z0-9])$"));
    return !text.endsWith(QLatin1Char('\n')) && re.match(text).hasMatch();
}

bool IsValidPort(const QString& text)
{
    int v = 0;
    return TextToInt(text, v) && v >= 1 && v <= 65536;
}

QString CriteriaErrorText(CriteriaError error)
{
    switch (error) {
    case CriteriaError::None:
        return QString();
    case CriteriaError::Host:
        return QStringLiteral("Enter valid Host!");
    case CriteriaError::PortFrom:
    case CriteriaError::PortTo:
        return QStringLiteral("Port range is from 1 to 65536!");
    case CriteriaError::PortList:
        return QStringLiteral("Wrong port list, port list is from 1 to 65536");
    case CriteriaError::HostRange:
        return QStringLiteral("Invalid address range! A range such as 192.168.1.1-15 ends at a number from its "
                              "first address's last number up to 255.");
    case CriteriaError::PortOrder:
        return QStringLiteral("From Port is above To Port!");
    }
    return QString();
}

ScanCriteria TrimmedCriteria(const ScanCriteria& criteria)
{
    ScanCriteria trimmed = criteria;
    trimmed.host = criteria.host.trimmed();
    trimmed.portList = criteria.portList.trimmed();
    return trimmed;
}

CriteriaError PlanScan(const ScanCriteria& given, ScanPlan& plan)
{
    plan = ScanPlan();
    const ScanCriteria criteria = TrimmedCriteria(given);
    const QString& host = criteria.host;
    if (!IsValidIPv4(host) && !IsValidHostName(host))
        return CriteriaError::Host;

    // An address range: a valid address before the first "-", at most 255 after it. No host name begins
    // with an address and a hyphen, so anything else there is a mistyped range, not a name to look up.
    plan.hosts = QStringList{host};
    const qsizetype dash = host.indexOf(QLatin1Char('-'));
    if (dash >= 1 && IsValidIPv4(host.left(dash))) {
        const QString address = host.left(dash);
        const qsizetype lastDot = address.lastIndexOf(QLatin1Char('.'));
        const QString base = address.left(lastDot + 1);
        const int start = address.mid(lastDot + 1).toInt();
        int end = 0;
        if (!TextToInt(host.mid(dash + 1), end) || end < start || end > 255)
            return CriteriaError::HostRange;
        plan.isRange = true;
        plan.hosts.clear();
        for (int n = start; n <= end; ++n)
            plan.hosts << base + QString::number(n);
    }

    switch (criteria.mode) {
    case ScanMode::Range:
        if (!IsValidPort(QString::number(criteria.portFrom)))
            return CriteriaError::PortFrom;
        if (!IsValidPort(QString::number(criteria.portTo)))
            return CriteriaError::PortTo;
        if (criteria.portFrom > criteria.portTo)
            return CriteriaError::PortOrder;
        for (qint64 p = criteria.portFrom; p <= criteria.portTo; ++p)
            plan.ports.push_back(int(p));
        plan.header = QStringLiteral("Scan from port: %1 to port: %2").arg(criteria.portFrom).arg(criteria.portTo);
        break;
    case ScanMode::PortList: {
        // Every comma separates: empty items stay and fail.
        const QStringList items = criteria.portList.split(QLatin1Char(','));
        if (criteria.portList.isEmpty())
            return CriteriaError::PortList;
        for (const QString& item : items) {
            int port = 0;
            if (!TextToInt(item.trimmed(), port) || !IsValidPort(QString::number(port)))
                return CriteriaError::PortList;
            plan.ports.push_back(port);
        }
        plan.header = QStringLiteral("Scan port list: ") + criteria.portList;
        break;
    }
    case ScanMode::KnownPorts: {
        const QStringList& items = KnownPortsListItems();
        for (qsizetype i = 1; i < items.size(); ++i)
            plan.ports.push_back(KnownPortsItemPort(items[i]));
        plan.header = QStringLiteral("Scan known ports");
        break;
    }
    }
    return CriteriaError::None;
}
