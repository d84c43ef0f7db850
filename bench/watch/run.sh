#!/usr/bin/env bash
# The change stream (`linkwatch --watch`) against a generator that logs every connection it made, at 50, 200 and
# 1,000 connections a second: IPv4 and IPv6 by turns, FIN and reset closes, short and long-lived (3 s), on loopback
# inside a private network namespace where one can be made (as root), so no other connection mixes in. Per rate:
# the connection ends expected, those told exactly once with their true counts (long-lived: opened and closed;
# short: short, or opened and closed when a look saw it), missing, duplicated, with wrong counts, events that
# belong to no connection (a remnant told as an endpoint); beside it what `ss -tn -E` (ss's event mode, on the
# same kernel notifications) saw.
# Usage: bench/watch/run.sh [RATE ...]   (SPAN=10 sets each rate's seconds of connections, INTERVAL=1 the watch's)
set -euo pipefail
. "$(dirname "$0")/../common.sh"
if [ -z "${LW_WATCH_BENCH_INNER:-}" ]; then
    bench_build linkwatch lw_churn
    if [ "$(id -u)" = 0 ] && unshare -n true 2>/dev/null; then
        exec unshare -n env LW_WATCH_BENCH_INNER=netns bash "$0" "$@"
    fi
    export LW_WATCH_BENCH_INNER=loopback
fi
[ "$LW_WATCH_BENCH_INNER" = netns ] && ip link set lo up
rates=("$@")
[ ${#rates[@]} -gt 0 ] || rates=(50 200 1000)
span=${SPAN:-10}
interval=${INTERVAL:-1}
churn=$(find "$build" -name lw_churn -type f -perm -u+x | head -n 1)
work=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

echo "where: $LW_WATCH_BENCH_INNER; watch --interval $interval; $span s of connections per rate"
for rate in "${rates[@]}"; do
    "$build/linkwatch" --watch --type tcp --interval "$interval" >"$work/watch.tsv" 2>"$work/watch.err" &
    watch_pid=$!
    pids=("$watch_pid")
    ss_out=
    if command -v ss >/dev/null; then
        ss -tn -E >"$work/ss.txt" 2>/dev/null &
        ss_pid=$!
        pids+=("$ss_pid")
        sleep 0.3
        kill -0 "$ss_pid" 2>/dev/null && ss_out=$work/ss.txt
    fi
    sleep 1.5 # past the watch's first look
    echo "== $rate connections a second"
    "$churn" run --rate "$rate" --seconds "$span" --long-ms 3000 --log "$work/log" || true
    sleep "$(awk -v i="$interval" 'BEGIN { print 2 * i + 1 }')" # a look or two after the last close
    read -r -a cpu < <(cut -d' ' -f14,15 "/proc/$watch_pid/stat")
    cpu_s=$(awk -v t="$(( cpu[0] + cpu[1] ))" -v hz="$(getconf CLK_TCK)" 'BEGIN { printf "%.2f", t / hz }')
    kill -TERM "$watch_pid"
    wait "$watch_pid" || echo "watch ended with status $?"
    [ -n "$ss_out" ] && { kill "$ss_pid"; wait "$ss_pid" 2>/dev/null || true; }
    pids=()
    lost=$(awk -F'\t' '$2 == "lost" { n += $3 } END { print n + 0 }' "$work/watch.tsv")
    echo "linkwatch --watch: $(wc -l <"$work/watch.tsv") lines, lost $lost, CPU $cpu_s s$( [ -s "$work/watch.err" ] && printf '; stderr: %s' "$(head -c 300 "$work/watch.err" | tr '\n' ' ')")"
    "$churn" compare "$work/log" "$work/watch.tsv" ${ss_out:+"$ss_out"} || true
done
