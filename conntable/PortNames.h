#pragma once

#include <QString>
#include <QStringList>

#include <vector>

/// Service keywords by port, read once from the built-in port list.
class PortNameTable
{
public:
    static constexpr int kSize = 10000;

    /** @brief Reads the list from the resource, else from the file; a failed read is not repeated. */
    void load(const QString& resourcePath, const QString& fallbackFile);
    /** @brief Parses the lines of a list (the load rules without the reading). */
    void loadLines(const QStringList& lines);

    /** @brief The keyword of a port, or empty. */
    QString keyword(int port) const;
    /** @brief -1 before a load, 0 after a failed one, 10000 after a good one. */
    int loadState() const { return m_loadState; }

private:
    std::vector<QString> m_names;
    int m_loadState = -1;
};

/** @brief The process-wide table (loaded by the first lookup). */
PortNameTable& PortNames();

/** @brief Reads the port list into the process-wide table; runs at most once per process. */
void LoadPortList();

/** @brief The keyword of a port, or empty; reads the list on first use. */
QString PortKeyword(int port);

/** @brief The keyword, or the port in decimal between "<" and ">". */
QString PortServiceName(int port);
