#pragma once

#include <QStringList>

#include <cstdio>

/** @brief Whether the arguments ask for the command line instead of the window. */
bool IsCommandLineRun(int argc, char** argv);

/** @brief Runs the command line (--snapshot, --help, --version); returns the exit status. */
int RunCommandLine(const QStringList& arguments, FILE* out, FILE* err);
