#!/usr/bin/env bash
# Port-scan speed against nmap in the same run: all 65,535 ports of 127.0.0.1, and 100 ports of which 95
# are filtered on a target in a private network namespace (connect time-out 100 ms); the open ports found
# must be the same. Then accuracy and speed on a lossy link: two private namespaces joined by a veth pair,
# 20 listening ports among 300, and an nft rule in the target dropping 10 % and then 20 % of its incoming
# TCP packets at random. Also the window scanning all loopback ports with every line in its log.
# Needs root for the namespaces. Usage: bench/portscan/run.sh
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

echo "== lossy link: 20 open of ports 1-300, random loss of the target's incoming TCP packets"
client=lwbc$$
target=lwbt$$
listeners=
cleanup() {
    [ -n "$listeners" ] && kill "$listeners" 2>/dev/null || true
    ip netns del "$client" 2>/dev/null || true
    ip netns del "$target" 2>/dev/null || true
}
trap cleanup EXIT
ip netns add "$client"
ip netns add "$target"
ip link add lwb0 netns "$client" type veth peer name lwb1 netns "$target"
ip -n "$client" addr add 10.79.0.1/24 dev lwb0
ip -n "$target" addr add 10.79.0.2/24 dev lwb1
for ns in "$client" "$target"; do
    ip -n "$ns" link set lo up
done
ip -n "$client" link set lwb0 up
ip -n "$target" link set lwb1 up
open_ports=$(seq 15 15 300 | tr '\n' ' ')
ip netns exec "$target" python3 - $open_ports <<'PY' &
import socket, sys, time
socks = []
for p in sys.argv[1:]:
    s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("10.79.0.2", int(p))); s.listen(64); socks.append(s)
time.sleep(900)
PY
listeners=$!
sleep 0.5
lossy_runs=10
for loss in 10 20; do
    ip netns exec "$target" nft -f - <<NFT
table inet lwloss
delete table inet lwloss
table inet lwloss {
  chain in {
    type filter hook input priority 0;
    ip daddr 10.79.0.2 meta l4proto tcp numgen random mod 100 < $loss drop
  }
}
NFT
    lw_found=() lw_times=() nmap_found=() nmap_times=()
    for i in $(seq "$lossy_runs"); do
        t0=$(date +%s%N)
        n=$(ip netns exec "$client" "$lw" --scan 10.79.0.2 -p 1-300 --open-only | grep -c ' is openned\.$' || true)
        t1=$(date +%s%N)
        lw_found+=("$n") lw_times+=($(((t1 - t0) / 1000000)))
        if [ "$i" -le "$runs" ]; then
            t0=$(date +%s%N)
            n=$(ip netns exec "$client" nmap -sT -n -Pn -p1-300 10.79.0.2 | grep -cE '^[0-9]+/tcp +open ' || true)
            t1=$(date +%s%N)
            nmap_found+=("$n") nmap_times+=($(((t1 - t0) / 1000000)))
        fi
    done
    median() { printf '%s\n' "$@" | sort -n | sed -n "$((($# + 1) / 2))p"; }
    lw_ms=$(median "${lw_times[@]}")
    nmap_ms=$(median "${nmap_times[@]}")
    full=0
    for n in "${lw_found[@]}"; do [ "$n" -eq 20 ] && full=$((full + 1)); done
    echo "loss $loss %: linkwatch found [${lw_found[*]}] of 20, all 20 in $full of $lossy_runs runs (goal $lossy_runs of $lossy_runs); nmap found [${nmap_found[*]}]"
    printf 'loss %s %%: linkwatch %6s ms   nmap %6s ms   ratio %s (goal <= 0.5)\n' "$loss" "$lw_ms" "$nmap_ms" \
        "$(ratio "$lw_ms" "$nmap_ms")"
done
cleanup
trap - EXIT

echo "== window"
"$build/bench/gui/portscan/bench_scanwindow"
