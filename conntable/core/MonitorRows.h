#pragma once

#include "ConnInfo.h"

#include <array>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

/** @brief The six field names of the monitor table, in position order. */
const std::array<std::string_view, 6>& MonitorFieldNameList();

/**
 * @brief The six monitor-table texts (UTF-8) of snapshot rows, one row at a time, so a writer can stream them; owners
 * and creation times that repeat across rows are made once. The texts are written into out, whose strings keep
 * their room from row to row.
 */
class MonitorRowTextMaker
{
public:
    void texts(const TConnInfo& c, std::string (&out)[6]);

private:
    std::unordered_map<uint32_t, std::pair<SharedText, std::string>> m_owners; ///< pid -> (ProcName, column text)
    double m_lastDt = 0;
    std::string m_lastDtText;
};

/** @brief The process column text: identifier, ":" and the executable's file name (or the error text). */
std::string ProcessColumnText(uint32_t pid, std::string_view procName);
