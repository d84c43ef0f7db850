#pragma once

#include "ConnInfo.h"
#include "ConnWatch.h"
#include "Platforms.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class Clock;

/** @brief The names of the traffic columns that --snapshot --stats adds after the six monitor columns. */
const std::array<std::string_view, 8>& TrafficFieldNameList();

/** @brief Appends the texts of a row's traffic figures, one per traffic column; empty for a figure not given. */
void AppendTrafficTexts(const TcpTraffic& t, std::vector<std::string>& cells);

/// What --watch was asked for.
struct WatchOptions
{
    int family = AfAny;
    int type = ConnTypeAll;
    bool jsonLines = false;  ///< one JSON object per line instead of tab-separated lines
    int64_t intervalMs = 2000;
    int64_t maxTicks = -1;    ///< stop after this many refreshes (tests); negative for until interrupted
    bool reportStart = false; ///< the first look reports every endpoint it finds as opened
    /// Instead of lines: each look's events with the look's time (milliseconds since the epoch); false (with the
    /// reason) ends the watch with status 1.
    std::function<bool(const ConnWatch& watch, const std::vector<WatchEvent>& events, int64_t timeMs,
                       std::string& why)>
        onEvents;
    /// With onEvents: called at every turn of the loop (at least every interval); false (with why) ends the watch.
    std::function<bool(std::string& why)> onTick;
};

/**
 * @brief The live view without a window: one line per endpoint opened or closed and per short connection (ConnWatch),
 * until SIGINT or SIGTERM, which end it at once also while out's reader does not read (out is never waited on in a
 * write, and no line is left half written). Returns the exit status (1 when the output fails, 0 when its reader
 * went away or a signal ended it).
 */
int RunWatch(ConnPlatform& conns, SockDestroyListener* destroyListener, const WatchOptions& options, Clock& clock,
             FILE* out, FILE* err);
