#pragma once

#include "UniqueFd.h"

#include <QString>

#include <cstdint>

/** @brief The full path of a process's executable (its /proc/<pid>/exe link under procRoot); 0 or an errno value. */
int ReadProcessExe(const QString& procRoot, uint32_t pid, QString& path);
