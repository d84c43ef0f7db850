#include "MonitorRows.h"

#include "CommonFunctions.h"

#include <QHash>
#include <QStringBuilder>

const QStringList& MonitorFieldNames()
{
    static const QStringList names = {QStringLiteral("Proto"),
                                      QStringLiteral("Local IP and Port"),
                                      QStringLiteral("Remote IP and Port"),
                                      QStringLiteral("State"),
                                      QStringLiteral("Process Id and Name"),
                                      QStringLiteral("Created")};
    return names;
}

QString ProcessColumnText(uint32_t pid, const QString& procName)
{
    // A path is cut after its last "/"; an "Err: ..." text after its last colon, so the column
    // shows the reason with its leading blank.
    qsizetype cut = -1;
    if (procName.startsWith(QLatin1Char('/')))
        cut = procName.lastIndexOf(QLatin1Char('/'));
    else
        cut = std::max(procName.lastIndexOf(QLatin1Char(':')), procName.lastIndexOf(QLatin1Char('\\')));
    return QString::number(pid) + QLatin1Char(':') + procName.mid(cut + 1);
}

std::vector<QString> MonitorRowTexts(const TConnRows& rows)
{
    std::vector<QString> cells;
    cells.reserve(rows.size() * 6);
    const QLatin1Char colon(':');
    // Owners and creation times repeat across many rows: their texts are made once and shared.
    QHash<uint32_t, std::pair<QString, QString>> owners; // pid -> (ProcName, column text)
    double lastDt = 0;
    QString lastDtText;
    for (const TConnInfo& c : rows) {
        cells.push_back(c.Protocol);
        cells.push_back(c.LocalAddr % colon % c.LocalPortDesc.toLower());
        if (c.State < 0 || c.State == 2)
            cells.emplace_back();
        else
            cells.push_back(c.RemoteAddr % colon % c.RemotePortDesc.toLower());
        if (c.State < 0 || c.State >= int(ConnStateNames.size()))
            cells.emplace_back();
        else
            cells.push_back(ConnStateNames[size_t(c.State)]);
        auto owner = owners.find(c.ProcessID);
        if (owner == owners.end() || owner->first != c.ProcName)
            owner = owners.insert(c.ProcessID, {c.ProcName, ProcessColumnText(c.ProcessID, c.ProcName)});
        cells.push_back(owner->second);
        if (c.CreateDT > 0) {
            if (c.CreateDT != lastDt) {
                lastDt = c.CreateDT;
                lastDtText = DateTimeToText(DaysToDateTime(c.CreateDT));
            }
            cells.push_back(lastDtText);
        } else {
            cells.emplace_back();
        }
    }
    return cells;
}
