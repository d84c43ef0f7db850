#pragma once

#include <string>
#include <string_view>
#include <vector>

/// Service keywords by port, read once from the port list built into the program.
class PortNameTable
{
public:
    static constexpr int kSize = 10000;

    /** @brief Reads a list: one "keyword port ..." line each; a list of 100 lines or fewer is refused. */
    void loadText(std::string_view text);

    /** @brief The keyword of a port, or empty. */
    const std::string& keyword(int port) const;
    /** @brief -1 before a load, 0 after a failed one, 10000 after a good one. */
    int loadState() const { return m_loadState; }

private:
    std::vector<std::string> m_names;
    int m_loadState = -1;
};

/** @brief The port list built into the program. */
std::string_view BuiltInPortList();

/** @brief The process-wide table, loaded from the built-in list on first use. */
const PortNameTable& PortNames();

/** @brief The keyword of a port, or empty. */
const std::string& PortKeyword(int port);

/** @brief The keyword, or the port in decimal between "<" and ">". */
std::string PortServiceName(int port);

/** @brief The text of a port in the address columns: the keyword in lower case, or "<port>". */
std::string PortColumnText(int port);
