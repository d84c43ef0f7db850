#!/usr/bin/env bash
# Whole commands against one local whois server (a small answering server on loopback, no referral):
# `linkwatch --whois QUERY --server whois.lw.test` (sent to the local server through LINKWATCH_WHOIS_CONNECT)
# against Debian's whois client (`whois -h 127.0.0.1 -p PORT QUERY`), start-up included, medians of RUNS
# interleaved runs, and their ratio. Nothing leaves the machine.
# Usage: bench/whois/cli.sh [RUNS]
set -euo pipefail
. "$(dirname "$0")/../common.sh"
bench_build linkwatch
command -v whois >/dev/null || env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends whois >/dev/null
runs=${1:-21}
work=$(mktemp -d)
server=
cleanup() {
    [ -n "$server" ] && kill "$server" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
# One answer of a few kilobytes to every query, then the server closes, as whois servers do.
/usr/bin/python3 - "$work/port" <<'PY' &
import socket, sys
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", 0))
s.listen(64)
open(sys.argv[1], "w").write(str(s.getsockname()[1]))
answer = ("Domain Name: EXAMPLE.TEST\r\n" + "".join(f"Remark: line {i} of the record\r\n" for i in range(100))).encode()
while True:
    c, _ = s.accept()
    c.recv(1024)
    c.sendall(answer)
    c.close()
PY
server=$!
for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(cat "$work/port")
lw_cmd=(env LINKWATCH_WHOIS_CONNECT="127.0.0.1:$port" "$build/linkwatch" --whois example.test --server whois.lw.test)
whois_cmd=(whois -h 127.0.0.1 -p "$port" example.test)
"${lw_cmd[@]}" | grep -q 'line 99' || { echo "linkwatch did not get the answer" >&2; exit 1; }
"${whois_cmd[@]}" | grep -q 'line 99' || { echo "whois did not get the answer" >&2; exit 1; }
lw= wh=
for _ in $(seq "$runs"); do
    lw+="$(time_us "${lw_cmd[@]}") "
    wh+="$(time_us "${whois_cmd[@]}") "
done
a=$(median_of_ms "$lw") b=$(median_of_ms "$wh")
echo "whole command, medians of $runs interleaved runs: linkwatch --whois $a ms, whois $b ms, ratio $(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2f", a / b }') (goal <= 1.2)"
