#include "PortNames.h"

#include <algorithm>
#include <mutex>

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// The leading decimal number: blanks skipped, digits up to the first other character; 0 if none.
long leadingNumber(std::string_view s)
{
    size_t i = 0;
    while (i < s.size() && s[i] == ' ')
        ++i;
    long value = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
        value = value * 10 + (s[i] - '0');
    return value;
}

} // namespace

void PortNameTable::loadText(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1); // a final line break does not start another line
    }
    m_loadState = 0;
    m_names.clear();
    if (lines.size() <= 100)
        return;
    m_loadState = kSize;
    m_names.assign(kSize, std::string());
    for (const std::string_view line : lines) {
        if (line.size() <= 4 || line.front() == '#')
            continue;
        const size_t blank = line.find(' ');
        if (blank == 0 || blank == std::string_view::npos)
            continue;
        const std::string_view rest = trimmed(line.substr(blank, 99));
        const long port = leadingNumber(rest.substr(0, 4));
        if (port != 0 && port < kSize)
            m_names[size_t(port)] = std::string(line.substr(0, blank));
    }
}

const std::string& PortNameTable::keyword(int port) const
{
    static const std::string none;
    if (port >= 1 && port < m_loadState)
        return m_names[size_t(port)];
    return none;
}

const PortNameTable& PortNames()
{
    static PortNameTable table;
    static std::once_flag loaded;
    std::call_once(loaded, [] { table.loadText(BuiltInPortList()); });
    return table;
}

const std::string& PortKeyword(int port)
{
    return PortNames().keyword(port);
}

std::string PortServiceName(int port)
{
    const std::string& keyword = PortKeyword(port);
    if (!keyword.empty())
        return keyword;
    return "<" + std::to_string(port) + ">";
}

std::string PortColumnText(int port)
{
    std::string text = PortServiceName(port);
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    return text;
}
