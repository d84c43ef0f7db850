#include "MonitorRows.h"

#include "CoreDates.h"

#include <algorithm>

const std::array<std::string_view, 6>& MonitorFieldNameList()
{
    static const std::array<std::string_view, 6> names = {"Proto",   "Local IP and Port", "Remote IP and Port",
                                                          "State",   "Process Id and Name", "Created"};
    return names;
}

std::string ProcessColumnText(uint32_t pid, std::string_view procName)
{
    // A path is cut after its last "/"; an "Err: ..." text after its last colon, so the column
    // shows the reason with its leading blank.
    size_t cut = std::string_view::npos;
    if (!procName.empty() && procName.front() == '/') {
        cut = procName.rfind('/');
    } else {
        const size_t colon = procName.rfind(':');
        const size_t backslash = procName.rfind('\\');
        if (colon != std::string_view::npos && (backslash == std::string_view::npos || colon > backslash))
            cut = colon;
        else
            cut = backslash;
    }
    std::string text = std::to_string(pid);
    text += ':';
    text += procName.substr(cut == std::string_view::npos ? 0 : cut + 1);
    return text;
}

namespace {

void appendLower(std::string& out, std::string_view text)
{
    // Port keywords are ASCII; the texts of other bytes are left as they are.
    for (const char c : text)
        out += c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

} // namespace

void MonitorRowTextMaker::texts(const TConnInfo& c, std::string (&out)[6])
{
    out[0].assign(c.Protocol.view());
    out[1].assign(c.LocalAddr.view());
    out[1] += ':';
    appendLower(out[1], c.LocalPortDesc);
    if (c.State < 0 || c.State == 2) {
        out[2].clear();
    } else {
        out[2].assign(c.RemoteAddr.view());
        out[2] += ':';
        appendLower(out[2], c.RemotePortDesc);
    }
    if (c.State < 0 || c.State >= int(ConnStateNames.size()))
        out[3].clear();
    else
        out[3].assign(ConnStateNames[size_t(c.State)]);
    auto owner = m_owners.find(c.ProcessID);
    if (owner == m_owners.end() || !(owner->second.first == c.ProcName))
        owner = m_owners.insert_or_assign(c.ProcessID, std::pair{c.ProcName, ProcessColumnText(c.ProcessID, c.ProcName)})
                    .first;
    out[4].assign(owner->second.second);
    if (c.CreateDT > 0) {
        if (c.CreateDT != m_lastDt) {
            m_lastDt = c.CreateDT;
            m_lastDtText = DaysText(c.CreateDT);
        }
        out[5].assign(m_lastDtText);
    } else {
        out[5].clear();
    }
}
