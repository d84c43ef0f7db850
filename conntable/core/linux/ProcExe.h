#pragma once

#include <cstdint>
#include <string>

/** @brief The full path of a process's executable (its /proc/<pid>/exe link under procRoot), as the file system's
 * bytes; 0 or an errno value. */
int ReadProcessExePath(const std::string& procRoot, uint32_t pid, std::string& path);
