#!/usr/bin/env bash
# `--snapshot` of a member of the helper's group (owners through the privileged helper) against root
# running it directly, at 10,000 and 50,000 loopback endpoints held by root; the goal is at most 1.1x.
# Run as root: a copy of the helper gets its group and capabilities in the build folder.
# Usage: bench/snapshot/helper.sh [N ...]
set -euo pipefail
. "$(dirname "$0")/../common.sh"
[ "$(id -u)" -eq 0 ] || { echo "run as root: the helper's copy needs its capabilities" >&2; exit 1; }
bench_build linkwatch linkwatch-helper bench_populate
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(10000 50000)
runs=7
member=64123 group=64124

dir=$build/bench/snapshot/helper-copy
mkdir -p "$dir"
cp "$build/linkwatch-helper" "$dir/linkwatch-helper"
chown root:$group "$dir/linkwatch-helper"
chmod 0750 "$dir/linkwatch-helper"
setcap cap_dac_read_search,cap_sys_ptrace,cap_kill,cap_net_admin=p "$dir/linkwatch-helper" ||
    { echo "the file system of $dir holds no capabilities" >&2; exit 1; }
home=$(mktemp -d)
chmod 0755 "$home"
trap 'rm -rf "$home"' EXIT
as_member() {
    env HOME="$home" LINKWATCH_HELPER="$dir/linkwatch-helper" \
        setpriv --reuid=$member --regid=$group --groups=$group "$build/linkwatch" "$@"
}
# Rows whose process column holds a pid other than 0.
owned() { awk -F'\t' 'NR > 1 && $5 !~ /^0:/ { n++ } END { print n + 0 }'; }
median_ms() { median_us "$@" | awk '{ printf "%.1f", $1 / 1000 }'; }

printf '%8s %10s %12s %12s %14s %12s %8s\n' N endpoints "root owned" "member owned" "member ms" "root ms" ratio
for n in "${sizes[@]}"; do
    coproc POP { "$build/bench/snapshot/bench_populate" "$n" 8; }
    read -r state <&"${POP[0]}"
    if [ "$state" != ready ]; then echo "could not open $n endpoints" >&2; exit 1; fi
    snap=$("$build/linkwatch" --snapshot)
    count=$(($(wc -l <<<"$snap") - 1))
    root_owned=$(owned <<<"$snap")
    member_owned=$(as_member --snapshot | owned)
    member_ms=$(median_ms as_member --snapshot)
    root_ms=$(median_ms "$build/linkwatch" --snapshot)
    printf '%8s %10s %12s %12s %14s %12s %8s\n' "$n" "$count" "$root_owned" "$member_owned" "$member_ms" "$root_ms" \
        "$(awk -v a="$member_ms" -v b="$root_ms" 'BEGIN { printf "%.2f", a / b }')"
    exec {POP[1]}>&-
    wait "$POP_PID" || true
done
