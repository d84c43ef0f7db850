#pragma once

#include <string>
#include <string_view>

/** @brief A path with "//", "." and ".." taken out by the text alone (no link followed), without a final "/". */
std::string CleanPathText(std::string_view path);

/**
 * @brief Linkwatch's data folder (exports, databases, settings, logs): the variable LINKWATCH_HOME when set
 * (relative to the working folder); otherwise the program's own folder when it is writable and no system folder;
 * otherwise "linkwatch" in the user's data folder (UserDataFolder). The folder may not exist yet; empty when no home
 * folder is known. The file system's bytes.
 */
std::string LinkwatchDataFolder();

/**
 * @brief The user's data folder: $XDG_DATA_HOME when it is absolute, otherwise .local/share in the home folder ($HOME,
 * or the password database's entry when HOME is unset or relative); empty when none is known.
 */
std::string UserDataFolder();
