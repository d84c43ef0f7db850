#!/usr/bin/env bash
# The cost of the traffic figures: `linkwatch --snapshot --stats` against `--snapshot` and `ss -tunapi` at
# 10,000 and 50,000 loopback endpoints, then the CPU that `linkwatch --watch --interval 2` uses over a minute
# at the largest size. Usage: bench/snapshot/traffic.sh [N ...] (WATCH_SECONDS=60 sets the watch's span).
set -euo pipefail
. "$(dirname "$0")/../common.sh"
bench_build linkwatch bench_populate
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(10000 50000)
runs=7
watch_seconds=${WATCH_SECONDS:-60}
ticks=$(getconf CLK_TCK)

median_ms() { median_us "$@" | awk '{ printf "%.1f", $1 / 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

printf '%8s %10s %14s %16s %12s %12s %12s\n' N endpoints "snapshot ms" "--stats ms" "stats/plain" "ss -i ms" "stats/ss"
for n in "${sizes[@]}"; do
    coproc POP { "$build/bench/snapshot/bench_populate" "$n" 8; }
    read -r state <&"${POP[0]}"
    if [ "$state" != ready ]; then echo "could not open $n endpoints" >&2; exit 1; fi
    count=$(( $("$build/linkwatch" --snapshot | wc -l) - 1 ))
    plain=$(median_ms "$build/linkwatch" --snapshot)
    stats=$(median_ms "$build/linkwatch" --snapshot --stats)
    ss_ms=$(median_ms ss -tunapi)
    printf '%8s %10s %14s %16s %12s %12s %12s\n' "$n" "$count" "$plain" "$stats" "$(ratio "$stats" "$plain")" \
        "$ss_ms" "$(ratio "$stats" "$ss_ms")"
    if [ "$n" = "${sizes[-1]}" ]; then
        # CPU time (user and system, from /proc) of the watch over its span, as a share of one core.
        "$build/linkwatch" --watch --interval 2 >/dev/null 2>&1 &
        watch_pid=$!
        sleep 3 # past the start-up and the first look
        read -r -a before < <(cut -d' ' -f14,15 "/proc/$watch_pid/stat")
        t0=$(date +%s%N)
        sleep "$watch_seconds"
        read -r -a after < <(cut -d' ' -f14,15 "/proc/$watch_pid/stat")
        t1=$(date +%s%N)
        kill -TERM "$watch_pid"
        wait "$watch_pid" || true
        cpu=$(( (after[0] + after[1]) - (before[0] + before[1]) ))
        awk -v c="$cpu" -v hz="$ticks" -v ns="$((t1 - t0))" -v n="$count" \
            'BEGIN { printf "--watch --interval 2 at %d endpoints: %.1f %% of one core (%.2f s CPU in %.0f s)\n", n, 100 * c / hz / (ns / 1e9), c / hz, ns / 1e9 }'
    fi
    exec {POP[1]}>&-
    wait "$POP_PID" || true
done
