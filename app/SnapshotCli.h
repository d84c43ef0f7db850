#pragma once

#include "Platforms.h"

#include <QStringList>

#include <QString>

#include <cstdio>
#include <vector>

/** @brief Whether the arguments ask for the command line instead of the window. */
bool IsCommandLineRun(int argc, char** argv);

/** @brief Runs the command line (--snapshot with --family, --type, --format, -o; --help; --version); returns the exit
 * status. */
int RunCommandLine(const Platforms& platforms, const QStringList& arguments, FILE* out, FILE* err);

/** @brief Whether a text names an output format of --snapshot (tsv, json, html, xlsx). */
bool IsSnapshotFormat(const QString& format);

/**
 * @brief Writes monitor-table texts (six per row) in a format to `outPath`, or to `out` when it is
 * empty (not for xlsx); messages go to `err`. Returns the exit status: 0, 1 on a write failure, 2 on misuse.
 */
int WriteSnapshotTexts(std::vector<QString> cells, const QString& format, const QString& outPath, FILE* out, FILE* err);
