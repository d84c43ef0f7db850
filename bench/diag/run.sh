#!/usr/bin/env bash
# Ping and traceroute timings through a route of four network namespaces (client, two routers, target),
# against traceroute(8) on the same route in the same run. Needs root (ip netns, nft); nothing leaves the machine.
# Times are medians of five runs in milliseconds, with the program's start-up (--version) taken off both sides.
set -euo pipefail
. "$(dirname "$0")/../common.sh"
bench_build linkwatch
command -v traceroute >/dev/null || { echo "bench/diag needs traceroute (apt-get install traceroute)" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || { echo "bench/diag needs root for network namespaces" >&2; exit 1; }
lw=$build/linkwatch

id=$$
c=lwbc$id r1=lwbr1$id r2=lwbr2$id t=lwbt$id
cleanup() { for ns in $c $r1 $r2 $t; do ip netns del "$ns" 2>/dev/null || true; done; }
trap cleanup EXIT
for ns in $c $r1 $r2 $t; do
    ip netns add "$ns"
    ip netns exec "$ns" sysctl -qw net.ipv4.icmp_ratelimit=0 net.ipv6.icmp.ratelimit=0 \
        net.ipv6.conf.all.accept_dad=0 net.ipv6.conf.default.accept_dad=0
    ip -n "$ns" link set lo up
done
chain=($c $r1 $r2 $t)
for i in 0 1 2; do
    ip link add a$i netns ${chain[$i]} type veth peer name b$i netns ${chain[$((i + 1))]}
    if [ $i -eq 0 ]; then left=2 right=1; else left=1 right=2; fi
    ip -n ${chain[$i]} addr add 10.199.$((i + 1)).$left/24 dev a$i
    ip -n ${chain[$((i + 1))]} addr add 10.199.$((i + 1)).$right/24 dev b$i
    ip -n ${chain[$i]} link set a$i up
    ip -n ${chain[$((i + 1))]} link set b$i up
done
for ns in $r1 $r2; do ip netns exec "$ns" sysctl -qw net.ipv4.ip_forward=1; done
ip -n $c route add default via 10.199.1.1
ip -n $r1 route add 10.199.3.0/24 via 10.199.2.2
ip -n $r2 route add 10.199.1.0/24 via 10.199.2.1
ip -n $t route add default via 10.199.3.1
target=10.199.3.2
ip netns exec $c "$lw" --ping $target >/dev/null || true # settle the neighbour tables

now_ns() { date +%s%N; }
# median_ms CMD...: median wall time of five runs in milliseconds
median_ms() {
    local runs=() start
    for _ in 1 2 3 4 5; do
        start=$(now_ns)
        "$@" >/dev/null 2>&1 || true
        runs+=($((($(now_ns) - start) / 1000000)))
    done
    printf '%s\n' "${runs[@]}" | sort -n | sed -n 3p
}
in_client() { ip netns exec $c "$@"; }

startup=$(median_ms in_client "$lw" --version)
echo "linkwatch start-up (--version, taken off below): ${startup} ms"

# Router 1 stays silent: it drops its time-exceeded messages.
ip netns exec $r1 nft add table inet lw
ip netns exec $r1 nft add chain inet lw out '{ type filter hook output priority 0 ; }'
ip netns exec $r1 nft add rule inet lw out icmp type time-exceeded drop
ours=$(($(median_ms in_client "$lw" --traceroute $target) - startup))
theirs=$(median_ms in_client traceroute -n -q 1 -w 1 $target)
echo "trace, one silent router (3 hops):    linkwatch ${ours} ms   traceroute -n -q 1 -w 1 ${theirs} ms"
in_client "$lw" --traceroute $target | sed 's/^/    /'

# The target drops the probes: 30 hops, 28 of them silent.
ip netns exec $t nft add table inet lw
ip netns exec $t nft add chain inet lw in '{ type filter hook input priority 0 ; }'
ip netns exec $t nft add rule inet lw in meta l4proto udp drop
ours=$(($(median_ms in_client "$lw" --traceroute $target) - startup))
theirs=$(median_ms in_client traceroute -n -q 1 -w 1 $target)
echo "trace, silent target (30 hops):       linkwatch ${ours} ms   traceroute -n -q 1 -w 1 ${theirs} ms   (30 x 1 s = 30000 ms)"

# Ping: five echoes (a header echo and four counted ones) with no pause between them.
ours=$(($(median_ms in_client "$lw" --ping $target) - startup))
echo "ping transcript through two routers:  linkwatch ${ours} ms for 5 echoes (round trips well under 1 ms each)"
