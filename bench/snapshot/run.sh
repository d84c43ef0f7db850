#!/usr/bin/env bash
# Snapshot speed against `ss -tunap` at 1,000, 10,000 and 50,000 loopback endpoints, and one full
# window refresh at the largest size (with "Highlight Changes" off and on, and the row filter per typed
# character). Usage: bench/snapshot/run.sh [N ...]
set -euo pipefail
. "$(dirname "$0")/../common.sh"
bench_build linkwatch linkwatch_gui linkwatch_xlsx bench_populate bench_refresh
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1000 10000 50000)
runs=7

# Median wall time in milliseconds, to a tenth, of a command run $runs times (output discarded).
median_ms() { median_us "$@" | awk '{ printf "%.1f", $1 / 1000 }'; }

printf '%8s %10s %14s %12s %8s\n' N endpoints "linkwatch ms" "ss ms" ratio
for n in "${sizes[@]}"; do
    coproc POP { "$build/bench/snapshot/bench_populate" "$n" 8; }
    read -r state <&"${POP[0]}"
    if [ "$state" != ready ]; then echo "could not open $n endpoints" >&2; exit 1; fi
    count=$(( $("$build/linkwatch" --snapshot | wc -l) - 1 ))
    lw=$(median_ms "$build/linkwatch" --snapshot)
    ss_ms=$(median_ms ss -tunap)
    printf '%8s %10s %14s %12s %8s\n' "$n" "$count" "$lw" "$ss_ms" "$(awk -v a="$lw" -v b="$ss_ms" 'BEGIN { printf "%.2f", a / b }')"
    if [ "$n" = "${sizes[-1]}" ]; then
        "$build/bench/snapshot/bench_refresh"
    fi
    exec {POP[1]}>&-
    wait "$POP_PID" || true
done
