#pragma once

struct CommandCall;

/**
 * @brief Runs `--whois QUERY [--server HOST] [--timeout SECONDS]`: prints the transcript the whois window would
 * show as it arrives (control characters of the servers blanked) and returns 0 when the query completed without
 * error, 1 when it failed (the transcript's last line says why), ran out of time or could not be written, 2 on misuse.
 */
int RunWhoisCommand(const CommandCall& call);
