#pragma once

#include "Platforms.h"

#include <cstdio>
#include <string>
#include <vector>

class ConnPlatform;
struct CommandCall;

/** @brief Whether the arguments ask for the command line instead of the window. */
bool IsCommandLineRun(int argc, char** argv);

/**
 * @brief The program's own options: --snapshot and --watch with their options, --help, --version, and the usage
 * errors. The arguments are the bytes the system gave (the program's name first), so file names keep them.
 */
int RunSnapshotCommandLine(ConnPlatform& conns, SockDestroyListener* destroyListener,
                           const std::vector<std::string>& arguments, FILE* out, FILE* err);

/** @brief The runner of --snapshot and --watch in the command table (RunSnapshotCommandLine). */
int RunSnapshotCommand(const CommandCall& call);
