#pragma once

#include <QString>

struct CommandCall;

/** @brief The history file in the data folder (empty when no data folder is known). */
QString HistoryFilePath();

/** @brief linkwatch --history [--since TIME] [--until TIME] [--process NAME] [--remote ADDRESS] [--port N]
 * [--protocol tcp|udp] [--limit N] [--summary] [--format tsv|json|jsonl] [--file FILE]. */
int RunHistoryCommand(const CommandCall& call);
