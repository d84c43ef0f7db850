#!/usr/bin/env bash
# The time of one cut through the privileged helper beside `ss -K` cutting the same kind of connection, for
# N loopback connections (default 50). Run as root (the helper and ss -K need CAP_NET_ADMIN).
# LINKWATCH_BENCH_HELPER=PATH measures another build of the helper (an older one, say) the same way.
# Usage: bench/helper/run.sh [N]
set -euo pipefail
. "$(dirname "$0")/../common.sh"
[ "$(id -u)" -eq 0 ] || { echo "run as root: cuts need CAP_NET_ADMIN" >&2; exit 1; }
bench_build linkwatch-helper bench_helper_cut
"$build/bench/helper/bench_helper_cut" "${LINKWATCH_BENCH_HELPER:-$build/linkwatch-helper}" "${1:-50}"
