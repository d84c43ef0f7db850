#pragma once

#include "Platforms.h"

#include <QByteArrayList>
#include <QStringList>

#include <QString>

#include <cstdio>
#include <vector>

class ConnPlatform;

/** @brief Whether the arguments ask for the command line instead of the window. */
bool IsCommandLineRun(int argc, char** argv);

/**
 * @brief Runs the command line (--snapshot with --family, --type, --format, -o; --help; --version); returns the exit
 * status. nativeArguments, when given, are the same arguments as the system passed them, so file names keep their
 * bytes.
 */
int RunCommandLine(const Platforms& platforms, const QStringList& arguments, FILE* out, FILE* err,
                   const QByteArrayList& nativeArguments = {});

/**
 * @brief The part of RunCommandLine without the network commands (IsOtherCommandLine is false): --snapshot and its
 * options, --help, --version, and the usage errors.
 */
int RunSnapshotCommandLine(ConnPlatform& conns, SockDestroyListener* destroyListener, const QStringList& arguments,
                           FILE* out, FILE* err, const QByteArrayList& nativeArguments = {});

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

/** @brief Appends a field of a tab-separated line: tabs, line breaks and other control characters as blanks. */
void AppendTsvField(QByteArray& out, const QString& text);
