#!/usr/bin/env bash
# The main window at 50,000 loopback endpoints (or N) with a timed refresh every 2 s, offscreen: the longest
# stretch the user-interface thread was busy, the time from a click on a column title to the grid's repaint, and
# the window's memory; first with refreshes on the user-interface thread, then in the background.
# With --traffic, the same with every traffic figure shown (the traffic dock and the table's traffic columns).
# Usage: bench/gui/window/run.sh [--traffic] [N [REFRESHES]]
set -euo pipefail
. "$(dirname "$0")/../../common.sh"
bench_build bench_populate bench_window
traffic=()
if [ "${1:-}" = --traffic ]; then traffic=(--traffic); shift; fi
n=${1:-50000}
refreshes=${2:-6}
coproc POP { "$build/bench/snapshot/bench_populate" "$n" 8; }
read -r state <&"${POP[0]}"
if [ "$state" != ready ]; then echo "could not open $n endpoints" >&2; exit 1; fi
"$build/bench/gui/window/bench_window" --sync "${traffic[@]}" "$refreshes"
"$build/bench/gui/window/bench_window" "${traffic[@]}" "$refreshes"
exec {POP[1]}>&-
wait "$POP_PID" || true
