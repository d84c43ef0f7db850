#pragma once

#include <QString>

/**
 * @brief Linkwatch's data folder (exports, databases, settings, logs): the variable LINKWATCH_HOME
 * when set; otherwise the program's own folder when it is writable; otherwise "linkwatch" in the
 * user's data folder ($XDG_DATA_HOME, by default ~/.local/share). The folder may not exist yet.
 */
QString LinkwatchDataDir();

/**
 * @brief The folder `name` inside the data folder, created when missing (with the data folder
 * itself). Returns the absolute path, or an empty text with the reason in `error` when it cannot be made.
 */
QString LinkwatchSubDir(const QString& name, QString* error = nullptr);
