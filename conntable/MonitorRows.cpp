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

void MonitorRowTextMaker::texts(const TConnInfo& c, QString (&out)[6])
{
    const QLatin1Char colon(':');
    out[0] = c.Protocol;
    out[1] = c.LocalAddr % colon % c.LocalPortDesc.toLower();
    if (c.State < 0 || c.State == 2)
        out[2] = QString();
    else
        out[2] = c.RemoteAddr % colon % c.RemotePortDesc.toLower();
    if (c.State < 0 || c.State >= int(ConnStateNames.size()))
        out[3] = QString();
    else
        out[3] = ConnStateNames[size_t(c.State)];
    auto owner = m_owners.find(c.ProcessID);
    if (owner == m_owners.end() || owner->first != c.ProcName)
        owner = m_owners.insert(c.ProcessID, {c.ProcName, ProcessColumnText(c.ProcessID, c.ProcName)});
    out[4] = owner->second;
    if (c.CreateDT > 0) {
        if (c.CreateDT != m_lastDt) {
            m_lastDt = c.CreateDT;
            m_lastDtText = DateTimeToText(DaysToDateTime(c.CreateDT));
        }
        out[5] = m_lastDtText;
    } else {
        out[5] = QString();
    }
}

std::vector<QString> MonitorRowTexts(const TConnRows& rows)
{
    std::vector<QString> cells;
    cells.reserve(rows.size() * 6);
    MonitorRowTextMaker maker;
    QString row[6];
    for (const TConnInfo& c : rows) {
        maker.texts(c, row);
        for (QString& t : row)
            cells.push_back(std::move(t));
    }
    return cells;
}
