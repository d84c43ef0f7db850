#!/usr/bin/env bash
# Builds and runs the name-cache benchmark: cached and fresh look-ups through a resolver that answers at once.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${LINKWATCH_BUILD_DIR:-$top/build}
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j"$(nproc)" --target bench_namecache >/dev/null
"$build/bench/namecache/bench_namecache"
