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

/** @brief Whether a text names an output format of --snapshot (tsv, json, html, xlsx). */
bool IsSnapshotFormat(const QString& format);

/**
 * @brief Writes monitor-table texts (six per row) in a format to `outPath` (the file system's bytes), or to `out`
 * when it is empty or "-" (xlsx only when `out` is no terminal); messages go to `err`. Returns the exit status: 0,
 * 1 on a write failure, 2 on misuse. With numericFields, each row has that many more cells after its six: whole
 * numbers, or empty for none (JSON numbers and null).
 */
int WriteSnapshotTexts(std::vector<QString> cells, const QString& format, const QByteArray& outPath, FILE* out,
                       FILE* err, const QStringList& numericFields = {});
