#!/usr/bin/env bash
# Builds and runs the name-cache benchmark: cached and fresh look-ups through a resolver that answers at once.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${LINKWATCH_BUILD_DIR:-$top/build}
"$top/scripts/setup.sh"
"$top/scripts/build.sh" bench_namecache >/dev/null
"$build/bench/namecache/bench_namecache"
