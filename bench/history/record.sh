#!/usr/bin/env bash
# `linkwatch --record` against a generator that logs every connection it made (bench/watch's churn: IPv4 and IPv6
# by turns, FIN and reset closes, every fourth long-lived), at RATE connections a second for SPAN seconds (default
# 1,000 a second for 60 s), on loopback inside a private network namespace where one can be made (as root). Then
# counts, against the generator's log, the connection ends stored exactly once with their true counts (client 1000
# sent / 500 received, server the reverse), missing and doubled; the recorder's CPU as a share of one core; and the
# database's bytes per connection end. Beside it, the same rate watched by `linkwatch --watch` written to a file
# (what piping the stream into a file costs).
# Usage: bench/history/record.sh [RATE [SPAN]]
set -euo pipefail
. "$(dirname "$0")/../common.sh"
if [ -z "${LW_RECORD_BENCH_INNER:-}" ]; then
    bench_build linkwatch lw_churn
    if [ "$(id -u)" = 0 ] && unshare -n true 2>/dev/null; then
        exec unshare -n env LW_RECORD_BENCH_INNER=netns bash "$0" "$@"
    fi
    export LW_RECORD_BENCH_INNER=loopback
fi
[ "$LW_RECORD_BENCH_INNER" = netns ] && ip link set lo up
rate=${1:-1000}
span=${2:-60}
churn=$(find "$build" -name lw_churn -type f -perm -u+x | head -n 1)
work=$(mktemp -d)
rec_pid=
cleanup() {
    [ -n "$rec_pid" ] && kill "$rec_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
ticks=$(getconf CLK_TCK)
cpu_s() { awk -v t="$ticks" '{ printf "%.2f", ($14 + $15) / t }' "/proc/$1/stat"; }

echo "where: $LW_RECORD_BENCH_INNER; $rate connections a second for $span s; --record --interval 1"
"$build/linkwatch" --record --type tcp --interval 1 --file "$work/h.db3" 2>"$work/rec.err" &
rec_pid=$!
sleep 1.5 # past the first look
"$churn" run --rate "$rate" --seconds "$span" --long-ms 3000 --log "$work/log" || true
sleep 3 # a look or two after the last close
rec_cpu=$(cpu_s "$rec_pid")
kill -TERM "$rec_pid"
wait "$rec_pid" || echo "the recorder ended with status $?"
rec_pid=
"$build/linkwatch" --history --file "$work/h.db3" --format jsonl --protocol tcp >"$work/rows.jsonl"
db_bytes=$(( $(stat -c %s "$work/h.db3") + $(stat -c %s "$work/h.db3-wal" 2>/dev/null || echo 0) ))

# The same connections watched into a file, for the cost of the stream alone.
"$build/linkwatch" --watch --type tcp --interval 1 >"$work/watch.tsv" 2>/dev/null &
watch_pid=$!
sleep 1.5
"$churn" run --rate "$rate" --seconds "$span" --long-ms 3000 --log "$work/log2" >/dev/null || true
sleep 3
watch_cpu=$(cpu_s "$watch_pid")
kill -TERM "$watch_pid"
wait "$watch_pid" || true

/usr/bin/python3 - "$work/log" "$work/rows.jsonl" "$rec_cpu" "$watch_cpu" "$span" "$db_bytes" <<'PY'
import json, sys
log, rows, rec_cpu, watch_cpu, span, db_bytes = sys.argv[1], sys.argv[2], float(sys.argv[3]), float(sys.argv[4]), float(sys.argv[5]), int(sys.argv[6])
from collections import Counter
# Each connection has two ends, the client's and the server's; ports come round again at this rate, so an end is
# known by family and ports and counted: that many connections, that many rows.
expected = Counter()
truth = {}
unseeable = 0
for line in open(log):
    if line.startswith("#"):
        continue
    fam, cport, sport, life, close = line.split()
    # The kernel's notification of a client end that reset before any look saw it names no peer: no stream tells it.
    if life == "short" and close == "rst":
        unseeable += 1
    else:
        expected[(fam, int(cport), int(sport))] += 1
    truth[(fam, int(cport), int(sport))] = (1000, 500)
    expected[(fam, int(sport), int(cport))] += 1
    truth[(fam, int(sport), int(cport))] = (500, 1000)
stored = Counter()
right = Counter()
for line in open(rows):
    r = json.loads(line)
    key = ("6" if ":" in r["localAddress"] else "4", r["localPort"], r["remotePort"])
    if key in expected:
        stored[key] += 1
        if (r.get("sent"), r.get("received")) == truth[key]:
            right[key] += 1
ends = sum(expected.values())
exact = sum(min(right[k], n) for k, n in expected.items())
extra = sum(max(0, stored[k] - n) for k, n in expected.items())
missing = sum(max(0, n - stored[k]) for k, n in expected.items())
wrong = sum(min(stored[k], n) - min(right[k], n) for k, n in expected.items())
print(f"connection ends made {ends + unseeable}, of them {unseeable} client ends of short connections reset before a "
      f"look (the kernel names no peer for them, so no change stream can tell them; see the README's limits)")
print(f"of the other {ends}: stored once with true counts {exact} ({100.0 * exact / max(ends, 1):.2f} %), "
      f"wrong counts {wrong}, doubled {extra}, missing {missing}")
print(f"recorder CPU {rec_cpu:.2f} s = {100.0 * rec_cpu / (span + 4.5):.2f} % of one core (goal <= 5 %); "
      f"--watch into a file {watch_cpu:.2f} s = {100.0 * watch_cpu / (span + 4.5):.2f} %; ratio {rec_cpu / max(watch_cpu, 0.01):.2f}")
print(f"database {db_bytes} bytes = {db_bytes / max(ends, 1):.0f} bytes per connection end stored (goal <= 150 per short connection)")
PY
[ -s "$work/rec.err" ] && echo "recorder said: $(head -c 300 "$work/rec.err" | tr '\n' ' ')"
exit 0
