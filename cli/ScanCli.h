#pragma once

#include <QStringList>

#include <cstdio>

class ScanPlatform;

/** @brief Whether the arguments ask for a port scan (--scan). */
bool IsScanCommandLine(const QStringList& arguments);

/**
 * @brief Runs `--scan HOST [-p PORTS | --known] [--timeout MS] [--open-only]`, printing the scan log
 * lines; returns the exit status (0 done, 2 misuse or invalid criteria).
 */
int RunScanCommandLine(ScanPlatform& platform, const QStringList& arguments, FILE* out, FILE* err);
