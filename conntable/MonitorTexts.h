#pragma once

#include "ConnChangeTracker.h"
#include "ConnInfo.h"
#include "MonitorRows.h"

#include <QString>
#include <QStringList>

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

/** @brief A core text as a QString. */
inline QString QText(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

/** @brief The six field names of the monitor table, in position order. */
const QStringList& MonitorFieldNames();

/**
 * @brief The monitor texts of rows as the window holds them: the core's texts made QStrings, the ones that repeat
 * across rows (protocol, state, owner, creation time) made once and shared.
 */
class QtRowTextMaker
{
public:
    void texts(const TConnInfo& c, QString (&out)[6]);

private:
    const QString& shared(int column, const std::string& text);

    MonitorRowTextMaker m_maker;
    std::string m_row[6];
    std::unordered_map<std::string, QString> m_shared[6];
};

/** @brief The monitor-table texts of a snapshot: six per row, in snapshot order. */
std::vector<QString> MonitorRowTexts(const TConnRows& rows);

/**
 * @brief The monitor texts of rows (the snapshot given to the tracker's last update) with the closed rows merged in
 * where they stood in snapshot order, six per row, and the change of each row. A closed row reads "closed" in its
 * State cell and has an empty process cell when its owner is not known.
 */
void LiveTableTexts(const ConnChangeTracker& tracker, const TConnRows& rows, std::vector<QString>& cells,
                    std::vector<RowChange>& changes);

/** @brief The process column text of an owner given as a QString (ProcessColumnText). */
inline QString ProcessColumnText(uint32_t pid, const QString& procName)
{
    return QText(ProcessColumnText(pid, std::string_view(procName.toStdString())));
}

/** @brief A QString as a core text. */
inline SharedText SharedFromQt(const QString& text)
{
    return SharedText(text.toStdString());
}
