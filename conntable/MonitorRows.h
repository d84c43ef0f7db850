#pragma once

#include "ConnInfo.h"

#include <QHash>
#include <QStringList>

#include <utility>

#include <vector>

/** @brief The six field names of the monitor table, in position order. */
const QStringList& MonitorFieldNames();

/**
 * @brief The six monitor-table texts of snapshot rows, one row at a time, so a writer can stream them; owners
 * and creation times that repeat across rows are made once.
 */
class MonitorRowTextMaker
{
public:
    void texts(const TConnInfo& c, QString (&out)[6]);

private:
    QHash<uint32_t, std::pair<QString, QString>> m_owners; ///< pid -> (ProcName, column text)
    double m_lastDt = 0;
    QString m_lastDtText;
};

/** @brief The monitor-table texts of a snapshot: six per row, in snapshot order. */
std::vector<QString> MonitorRowTexts(const TConnRows& rows);

/** @brief The process column text: identifier, ":" and the executable's file name (or the error text). */
QString ProcessColumnText(uint32_t pid, const QString& procName);
