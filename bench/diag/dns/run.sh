#!/usr/bin/env bash
# The 21 queries of one DNS record query batch to a local knotd: `linkwatch --dns` against kdig asking the same
# 21 questions in one process, start-up left out on both sides (subtracted: `linkwatch --dns --help`, which loads the
# command module as a query does, and `kdig -V`), in wall time and in mean CPU time (steadier on a loaded machine).
# A further figure repeats the batch in one process on both sides (bench_dns, kdig with all questions), where
# start-up is too small to matter and the load of a shared machine averages out.
# Usage: bench/diag/dns/run.sh [RUNS] [REPEATS]
set -euo pipefail
. "$(dirname "$0")/../../common.sh"
bench_build linkwatch bench_dns
runs=${1:-21}
repeats=${2:-50}
name=all.lw.test
types=(A AAAA CNAME DNAME NS SOA MX TXT SRV NAPTR CAA HTTPS SVCB TLSA SSHFP DS DNSKEY LOC HINFO RP PTR)

dir=$(mktemp -d)
knot_pid=
cleanup() {
    [ -n "$knot_pid" ] && kill "$knot_pid" 2>/dev/null && wait "$knot_pid" 2>/dev/null
    rm -rf "$dir"
}
trap cleanup EXIT

port=$(python3 -c 'import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cp "$top/tests/data/dns/lw.test.zone" "$dir/"
cat >"$dir/knot.conf" <<CONF
server:
    listen: 127.0.0.1@$port
    rundir: $dir
database:
    storage: $dir
template:
  - id: default
    storage: $dir
zone:
  - domain: lw.test
    file: lw.test.zone
log:
  - target: stderr
    any: warning
CONF
/usr/sbin/knotd -c "$dir/knot.conf" 2>"$dir/knotd.log" &
knot_pid=$!
for _ in $(seq 100); do
    kdig @127.0.0.1 -p "$port" +time=1 +tries=1 lw.test SOA 2>/dev/null | grep -q 'status: NOERROR' && break
    sleep 0.1
done

kdig_args=(@127.0.0.1 -p "$port")
for t in "${types[@]}"; do kdig_args+=("$name" "$t"); done
lw_args=(--dns "$name" --server "127.0.0.1:$port")
# Both must answer every question before anything is timed.
[ "$("$build/linkwatch" "${lw_args[@]}" | cut -f1 | grep -c .)" -gt 0 ] || { echo "linkwatch --dns failed" >&2; exit 1; }
[ "$(kdig "${kdig_args[@]}" | grep -c 'status: NOERROR')" -eq 21 ] || { echo "kdig failed" >&2; exit 1; }

# Wall time in microseconds of one run (output discarded).
time_us() {
    local t0 t1
    t0=$(date +%s%N)
    "$@" >/dev/null 2>&1
    t1=$(date +%s%N)
    echo $(( (t1 - t0) / 1000 ))
}
# The four commands take turns, so a burst of load on this shared machine hits them alike; the fastest run of
# each is its cost with the least interference, the median shows the spread.
declare -A samples
for _ in $(seq "$runs"); do
    samples[lw_batch]+="$(time_us "$build/linkwatch" "${lw_args[@]}") "
    samples[lw_start]+="$(time_us "$build/linkwatch" --dns --help) "
    samples[kdig_batch]+="$(time_us kdig "${kdig_args[@]}") "
    samples[kdig_start]+="$(time_us kdig -V) "
done
stat_us() { # min|median of a sample list
    printf '%s\n' $2 | sort -n | if [ "$1" = min ]; then head -1; else sed -n "$(( (runs + 1) / 2 ))p"; fi
}
printf '21 queries to a local knotd, %d runs each (ms); queries = batch - start-up (--dns --help / -V)\n' "$runs"
printf '%-8s %-10s %10s %10s %10s\n' "" "" batch start-up queries
for s in min median; do
    lb=$(stat_us $s "${samples[lw_batch]}"); ls=$(stat_us $s "${samples[lw_start]}")
    kb=$(stat_us $s "${samples[kdig_batch]}"); ks=$(stat_us $s "${samples[kdig_start]}")
    awk -v s="$s" -v lb="$lb" -v ls="$ls" -v kb="$kb" -v ks="$ks" 'BEGIN {
        printf "%-8s %-10s %10.2f %10.2f %10.2f\n", s, "linkwatch", lb / 1000, ls / 1000, (lb - ls) / 1000
        printf "%-8s %-10s %10.2f %10.2f %10.2f\n", s, "kdig", kb / 1000, ks / 1000, (kb - ks) / 1000
        if (kb - ks > 0) printf "%-8s ratio linkwatch/kdig (queries): %.2f\n", s, (lb - ls) / (kb - ks)
    }'
done

# CPU time (all threads, the mean of $runs runs): on a loaded machine a wall time waits for a processor in steps
# of the scheduler's tick, which the difference of two medians can show whole; CPU time does not wait.
cpu_ms() {
    if ! command -v perf >/dev/null || ! perf stat -x, -e task-clock true >/dev/null 2>&1; then
        echo -
        return
    fi
    perf stat -x, -e task-clock -r "$runs" "$@" 2>&1 >/dev/null | awk -F, '/task-clock/ { printf "%.2f", $1 }'
}
cb=$(cpu_ms "$build/linkwatch" "${lw_args[@]}") cs=$(cpu_ms "$build/linkwatch" --dns --help)
kb=$(cpu_ms kdig "${kdig_args[@]}") ks=$(cpu_ms kdig -V)
if [ "$cb" != - ]; then
    awk -v lb="$cb" -v ls="$cs" -v kb="$kb" -v ks="$ks" 'BEGIN {
        printf "%-8s %-10s %10.2f %10.2f %10.2f\n", "cpu", "linkwatch", lb, ls, lb - ls
        printf "%-8s %-10s %10.2f %10.2f %10.2f\n", "cpu", "kdig", kb, ks, kb - ks
        if (kb - ks > 0) printf "%-8s ratio linkwatch/kdig (queries): %.2f\n", "cpu", (lb - ls) / (kb - ks)
    }'
fi

# The batch $repeats times in one process: the fastest of 5 runs on each side.
many_kdig=(@127.0.0.1 -p "$port")
for _ in $(seq "$repeats"); do for t in "${types[@]}"; do many_kdig+=("$name" "$t"); done; done
best_engine= best_kdig=
for _ in 1 2 3 4 5; do
    e=$("$build/bench/diag/dns/bench_dns" "127.0.0.1:$port" "$name" "$repeats" | cut -d' ' -f1)
    k=$(( $(time_us kdig "${many_kdig[@]}") - $(stat_us min "${samples[kdig_start]}") ))
    [ -z "$best_engine" ] || [ "$e" -lt "$best_engine" ] && best_engine=$e
    [ -z "$best_kdig" ] || [ "$k" -lt "$best_kdig" ] && best_kdig=$k
done
awk -v e="$best_engine" -v k="$best_kdig" -v n="$repeats" 'BEGIN {
    printf "%d batches in one process (ms per batch of 21): engine %.2f, kdig %.2f, ratio %.2f\n",
        n, e / n / 1000, k / n / 1000, e / k
}'
