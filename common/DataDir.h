#pragma once

#include <QString>

/**
 * @brief Linkwatch's data folder (exports, databases, settings, logs): the variable LINKWATCH_HOME
 * when set; otherwise the program's own folder when it is writable; otherwise "linkwatch" in the
 * user's data folder (UserDataHome()). The folder may not exist yet; empty when no home folder is known.
 */
QString LinkwatchDataDir();

/**
 * @brief The user's data folder: $XDG_DATA_HOME when it is absolute, otherwise .local/share in the home
 * folder ($HOME, or the password database's entry when HOME is unset or relative); empty when none is known.
 */
QString UserDataHome();

/**
 * @brief The folder `name` inside the data folder, created when missing (with the data folder
 * itself). Returns the absolute path, or an empty text with the reason in `error` when it cannot be made.
 */
QString LinkwatchSubDir(const QString& name, QString* error = nullptr);
