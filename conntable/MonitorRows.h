#pragma once

#include "ConnInfo.h"

#include <QStringList>

#include <vector>

/** @brief The six field names of the monitor table, in position order. */
const QStringList& MonitorFieldNames();

/** @brief The monitor-table texts of a snapshot: six per row, in snapshot order. */
std::vector<QString> MonitorRowTexts(const TConnRows& rows);

/** @brief The process column text: identifier, ":" and the executable's file name (or the error text). */
QString ProcessColumnText(uint32_t pid, const QString& procName);
