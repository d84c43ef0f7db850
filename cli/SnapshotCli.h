#pragma once

#include "Platforms.h"

#include <QByteArrayList>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <vector>

class ConnPlatform;
struct CommandCall;

/** @brief Whether the arguments ask for the command line instead of the window. */
bool IsCommandLineRun(int argc, char** argv);

/**
 * @brief The program's own options: --snapshot and --watch with their options, --help, --version, and the usage
 * errors. nativeArguments, when given, are the same arguments as the system passed them, so file names keep their
 * bytes.
 */
int RunSnapshotCommandLine(ConnPlatform& conns, SockDestroyListener* destroyListener, const QStringList& arguments,
                           FILE* out, FILE* err, const QByteArrayList& nativeArguments = {});

/** @brief The runner of --snapshot and --watch in the command table (RunSnapshotCommandLine). */
int RunSnapshotCommand(const CommandCall& call);
