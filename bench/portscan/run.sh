#!/usr/bin/env bash
# Port-scan speed against nmap in the same run: all 65,535 ports of 127.0.0.1, and 100 ports of which 95
# are filtered on a target in a private network namespace (connect time-out 100 ms); the open ports found
# must be the same. Also the window scanning all loopback ports with every line in its log.
# Needs root for the namespace. Usage: bench/portscan/run.sh
set -euo pipefail
. "$(dirname "$0")/../common.sh"
bench_build linkwatch bench_scanwindow
# nmap only for this comparison, not a dependency of the program.
if ! command -v nmap >/dev/null; then
    env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends nmap >/dev/null
fi
lw=$build/linkwatch
runs=3

# Median wall time in whole milliseconds of a command run $runs times (output discarded).
median_ms() { echo $(($(median_us "$@") / 1000)); }
lw_open() { grep ' is openned\.$' | awk '{ print $2 }' | sort -n | tr '\n' ' '; }
nmap_open() { grep -E '^[0-9]+/tcp +open ' | cut -d/ -f1 | sort -n | tr '\n' ' '; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

echo "== 127.0.0.1, ports 1-65535"
lw_ms=$(median_ms "$lw" --scan 127.0.0.1 -p 1-65535 --open-only)
nmap_ms=$(median_ms nmap -sT -p- -n -Pn 127.0.0.1)
# Listeners of other programs come and go: compare the open ports of back-to-back runs.
lw_ports=$("$lw" --scan 127.0.0.1 -p 1-65535 --open-only | lw_open)
nmap_ports=$(nmap -sT -p- -n -Pn 127.0.0.1 | nmap_open)
printf 'linkwatch %6s ms   nmap %6s ms   ratio %s (goal <= 1)\n' "$lw_ms" "$nmap_ms" "$(ratio "$lw_ms" "$nmap_ms")"
[ "$lw_ports" = "$nmap_ports" ] && echo "open ports equal: $lw_ports" || echo "open ports DIFFER: linkwatch [$lw_ports] nmap [$nmap_ports]"

echo "== 100 ports, 95 filtered, private namespace target, time-out 100 ms"
# The namespace is the child shell's own and vanishes with it, rules and listeners included; the child
# inherits the timing functions.
export -f median_us median_ms ratio
unshare --net bash -s "$lw" "$runs" <<'INNER'
set -euo pipefail
lw=$1; runs=$2
ip link set lo up
ip addr add 10.66.0.1/32 dev lo
open="20010 20030 20050 20070 20090"
python3 - $open <<'PY' &
import socket, sys, time
socks = []
for p in sys.argv[1:]:
    s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("10.66.0.1", int(p))); s.listen(64); socks.append(s)
time.sleep(600)
PY
listeners=$!
trap 'kill $listeners 2>/dev/null || true' EXIT
nft -f - <<NFT
table inet lwbench {
  chain in {
    type filter hook input priority 0;
    ip daddr 10.66.0.1 tcp flags & (syn | ack) == syn tcp dport != { ${open// /, } } drop
  }
}
NFT
sleep 0.5
lw_ms=$(median_ms "$lw" --scan 10.66.0.1 -p 20001-20100 --timeout 100 --open-only)
nmap_ms=$(median_ms nmap -sT -Pn -n -p 20001-20100 10.66.0.1)
lw_ports=$("$lw" --scan 10.66.0.1 -p 20001-20100 --timeout 100 --open-only | grep ' is openned\.$' | awk '{ print $2 }' | tr '\n' ' ')
nmap_ports=$(nmap -sT -Pn -n -p 20001-20100 10.66.0.1 | grep -E '^[0-9]+/tcp +open ' | cut -d/ -f1 | tr '\n' ' ')
printf 'linkwatch %6s ms   nmap %6s ms   ratio %s (goal <= 0.5)\n' "$lw_ms" "$nmap_ms" "$(ratio "$lw_ms" "$nmap_ms")"
[ "$lw_ports" = "$nmap_ports" ] && echo "open ports equal: $lw_ports" || echo "open ports DIFFER: linkwatch [$lw_ports] nmap [$nmap_ports]"
INNER

echo "== window"
"$build/bench/gui/portscan/bench_scanwindow"
