#pragma once

struct CommandCall;

/**
 * @brief Runs `--scan HOST [-p PORTS | --known] [--timeout MS] [--open-only]` on the call's scan platform, printing
 * the scan log lines; returns the exit status (0 done, 1 when nothing could be scanned or a probe failed, 2 misuse or
 * invalid criteria).
 */
int RunScanCommand(const CommandCall& call);
