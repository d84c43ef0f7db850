#!/usr/bin/env bash
# The main window at 50,000 loopback endpoints (or N) with a timed refresh every 2 s: the longest stretch the
# user-interface thread was busy while refreshing alone, while clicking column titles and while typing in the
# filter, the time from a click on a column title to the grid's repaint, and the window's memory; first with
# refreshes on the user-interface thread, then in the background.
# With --traffic, the same with every traffic figure shown (the traffic dock and the table's traffic columns).
# With --a11y, on a virtual X server with the accessibility bridge on (an AT-SPI bus of its own, as for anyone
# using a screen reader) instead of offscreen.
# Usage: bench/gui/window/run.sh [--a11y] [--traffic] [N [REFRESHES]]
set -euo pipefail
. "$(dirname "$0")/../../common.sh"
bench_build bench_populate bench_window
traffic=()
a11y=0
while [ $# -gt 0 ]; do
    case "$1" in
    --traffic) traffic=(--traffic); shift ;;
    --a11y) a11y=1; shift ;;
    *) break ;;
    esac
done
n=${1:-50000}
refreshes=${2:-9}
coproc POP { "$build/bench/snapshot/bench_populate" "$n" 8; }
read -r state <&"${POP[0]}"
if [ "$state" != ready ]; then echo "could not open $n endpoints" >&2; exit 1; fi
window() {
    if [ "$a11y" = 1 ]; then
        # A session bus with the accessibility bus launcher on it, and the bridge forced on.
        dbus-run-session -- bash -c '
            /usr/libexec/at-spi-bus-launcher --launch-immediately & launcher=$!
            sleep 1
            QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1366x768x24" "$@"
            kill "$launcher" 2>/dev/null || true' bench "$build/bench/gui/window/bench_window" "$@"
    else
        "$build/bench/gui/window/bench_window" "$@"
    fi
}
window --sync "${traffic[@]}" "$refreshes"
window "${traffic[@]}" "$refreshes"
exec {POP[1]}>&-
wait "$POP_PID" || true
