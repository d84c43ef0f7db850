#!/usr/bin/env bash
# What watching costs: `linkwatch --watch --interval 2` over N quiet loopback endpoints (default 1,000, 10,000 and
# 50,000) for SECONDS (default 30), as a share of one core, beside asking `ss -tunap` once every 2 s for the same
# time (what a shell loop around ss costs). CPU time from /proc (user and system, all threads); ratio: linkwatch /
# ss. Figures differ between machines: read the ratio.
# Usage: bench/watch/cpu.sh [--seconds S] [N ...]
set -euo pipefail
. "$(dirname "$0")/../common.sh"
seconds=30
sizes=()
while [ $# -gt 0 ]; do
    case "$1" in
    --seconds) seconds=$2; shift 2 ;;
    *) sizes+=("$1"); shift ;;
    esac
done
[ ${#sizes[@]} -gt 0 ] || sizes=(1000 10000 50000)
bench_build linkwatch bench_populate
ticks=$(getconf CLK_TCK)

# CPU seconds (user + system) a process has used, from /proc/PID/stat.
cpu_s() { awk -v t="$ticks" '{ printf "%.3f", ($14 + $15) / t }' "/proc/$1/stat"; }

printf '%7s %9s | %14s %8s | %14s %8s | %6s\n' N endpoints "linkwatch cpu" "% core" "ss -tunap cpu" "% core" ratio
for n in "${sizes[@]}"; do
    coproc POP { "$build/bench/snapshot/bench_populate" "$n" 8; }
    read -r state <&"${POP[0]}"
    if [ "$state" != ready ]; then echo "could not open $n endpoints" >&2; exit 1; fi
    count=$(($("$build/linkwatch" --snapshot | wc -l) - 1))

    "$build/linkwatch" --watch --interval 2 >/dev/null 2>&1 &
    lw=$!
    sleep "$seconds"
    lw_cpu=$(cpu_s "$lw")
    kill -INT "$lw"
    wait "$lw" || true

    # The peer: one ss a look, every 2 s, its CPU time summed.
    ss_cpu=0
    for _ in $(seq $((seconds / 2))); do
        t=$( { /usr/bin/time -f '%U %S' ss -tunap >/dev/null; } 2>&1 | awk '{ printf "%.3f", $1 + $2 }')
        ss_cpu=$(awk -v a="$ss_cpu" -v b="$t" 'BEGIN { printf "%.3f", a + b }')
        sleep 2
    done
    printf '%7s %9s | %13ss %7s%% | %13ss %7s%% | %6s\n' "$n" "$count" "$lw_cpu" \
        "$(awk -v c="$lw_cpu" -v s="$seconds" 'BEGIN { printf "%.2f", 100 * c / s }')" "$ss_cpu" \
        "$(awk -v c="$ss_cpu" -v s="$seconds" 'BEGIN { printf "%.2f", 100 * c / s }')" \
        "$(awk -v a="$lw_cpu" -v b="$ss_cpu" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')"
    exec {POP[1]}>&-
    wait "$POP_PID" || true
done
