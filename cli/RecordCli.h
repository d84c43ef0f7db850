#pragma once

#include "ConnWatch.h"
#include "HistoryStore.h"
#include "TrafficCli.h"

#include <cstdio>
#include <string>

class ConnPlatform;
class SockDestroyListener;

/** @brief The history's record of a change-stream event seen at timeMs (milliseconds since the epoch); the owner's
 * user from the process's /proc entry under procRoot. */
history::ConnEvent HistoryEventOf(const WatchEvent& e, int64_t timeMs, const std::string& procRoot = "/proc");

/** @brief The history file when none is given: history.db3 in Linkwatch's data folder; empty when no home folder is
 * known. */
std::string DefaultHistoryFile();

/**
 * @brief --record: the change stream of `options` (family, type, interval) into the history file at `file` (the
 * default one when empty) until SIGINT or SIGTERM: every endpoint there at the start, then every one opened, closed
 * or short. Rows left open by a recorder that ended without closing them are closed at the start, the ones still
 * open at the end at the end. A second recorder on the same file waits quietly and takes over when the first stops.
 * Returns the exit status (1 when the file cannot be opened or written).
 */
int RunRecord(ConnPlatform& conns, SockDestroyListener* destroyListener, WatchOptions options, const std::string& file,
              FILE* err);
