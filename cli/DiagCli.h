#pragma once

struct CommandCall;

/**
 * @brief Runs --ping HOST, --traceroute HOST or --geo ADDRESS (the call's command): prints the transcript the result
 * window would show and returns 0, 1 on an error (reason on `err`) or 2 on wrong usage.
 */
int RunDiagCommand(const CommandCall& call);
