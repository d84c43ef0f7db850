#!/usr/bin/env bash
# The main window at 50,000 loopback endpoints (or N) with a timed refresh every 2 s, offscreen: the longest
# stretch the user-interface thread was busy, the time from a click on a column title to the grid's repaint, and
# the window's memory; first with refreshes on the user-interface thread, then in the background.
# Usage: bench/gui/window/run.sh [N [REFRESHES]]
set -euo pipefail
. "$(dirname "$0")/../../common.sh"
bench_build bench_populate bench_window
n=${1:-50000}
refreshes=${2:-6}
coproc POP { "$build/bench/snapshot/bench_populate" "$n" 8; }
read -r state <&"${POP[0]}"
if [ "$state" != ready ]; then echo "could not open $n endpoints" >&2; exit 1; fi
"$build/bench/gui/window/bench_window" --sync "$refreshes"
"$build/bench/gui/window/bench_window" "$refreshes"
exec {POP[1]}>&-
wait "$POP_PID" || true
