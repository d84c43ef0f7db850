#!/usr/bin/env bash
# The port-scan window scanning every port of 127.0.0.1 with a line per port in its log, beside the command
# line's scan of the same ports (the same engine, lines written to a pipe), so the ratio is what the window
# costs on top; nmap's connect scan of the same ports too when it is installed.
# Usage: bench/gui/portscan/run.sh [shot.png]
set -euo pipefail
. "$(dirname "$0")/../../common.sh"
bench_build linkwatch bench_scanwindow
runs=3
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

window_times=()
for _ in $(seq "$runs"); do
    # Without the offscreen platform's notes; anything else it says stays on standard error.
    window_times+=("$("$build/bench/gui/portscan/bench_scanwindow" "$@" \
        2> >(grep -v -e propagateSizeHints -e XDG_RUNTIME_DIR >&2) | sed -n 's/.*: \([0-9]*\) ms, .*/\1/p')")
done
window_ms=$(printf '%s\n' "${window_times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p")
cli_ms=$(($(median_us "$build/linkwatch" --scan 127.0.0.1 -p 1-65535) / 1000))
printf 'ports 1-65535 of 127.0.0.1, every port logged (median of %s)\n' "$runs"
printf 'window %6s ms   command line %6s ms   ratio %s\n' "$window_ms" "$cli_ms" "$(ratio "$window_ms" "$cli_ms")"
if command -v nmap >/dev/null; then
    nmap_ms=$(($(median_us nmap -sT -p- -n -Pn 127.0.0.1) / 1000))
    printf 'window %6s ms   nmap         %6s ms   ratio %s\n' "$window_ms" "$nmap_ms" "$(ratio "$window_ms" "$nmap_ms")"
else
    echo "nmap is not installed: no comparison with it (bench/portscan/run.sh installs it)"
fi
