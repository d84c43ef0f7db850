#!/usr/bin/env bash
# Configures once and builds incrementally into build/ (or $LINKWATCH_BUILD_DIR).
# Usage: build.sh [target ...]   (no target: everything, tests and benchmarks included)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${LINKWATCH_BUILD_DIR:-$top/build}
if [ ! -f "$build/CMakeCache.txt" ]; then
    # Ninja: a build with nothing to do takes a fraction of a second instead of seconds with make.
    cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "$build" -j"$(nproc)" "${targets[@]}"
