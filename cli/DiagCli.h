#pragma once

#include "Platforms.h"

#include <QStringList>

#include <cstdio>

/** @brief Whether an argument is one of the diagnostic commands (--ping, --traceroute, --geo). */
bool IsDiagOption(const char* argument);

/**
 * @brief Runs a diagnostic command when the arguments hold one: prints the transcript the result window would
 * show and returns 0, 1 on an error (reason on `err`) or 2 on wrong usage; -1 when no diagnostic was asked for.
 */
int RunDiagCommandLine(const Platforms& platforms, const QStringList& arguments, FILE* out, FILE* err);
