#pragma once

#include <QStringList>

#include <cstdio>

/** @brief Whether an argument asks for the DNS record query ("--dns" or "--dns=NAME"). */
bool IsDnsArgument(const char* argument);

/** @brief Whether the arguments ask for the DNS record query. */
bool IsDnsCommandLine(const QStringList& arguments);

/**
 * @brief Runs `--dns NAME [--server ADDR[:PORT]]`: the 21 queries of the window's batch, one tab-separated line per
 * table row (ID, Type, Field, Value) on `out`. Returns 0, 1 when a query fails (the batch stops there), 2 on misuse.
 */
int RunDnsCommandLine(const QStringList& arguments, FILE* out, FILE* err);
