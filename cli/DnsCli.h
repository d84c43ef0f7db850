#pragma once

struct CommandCall;

/**
 * @brief Runs `--dns NAME [--server ADDR[:PORT]]`: the 21 queries of the window's batch, one tab-separated line per
 * table row (ID, Type, Field, Value) on `out`. Returns 0, 1 when a query fails (the batch stops there), 2 on misuse.
 */
int RunDnsCommand(const CommandCall& call);
