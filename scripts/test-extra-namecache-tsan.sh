#!/usr/bin/env bash
# The name cache and its resolver worker pool under ThreadSanitizer, in a tree of its own beside the normal one.
# Builds only the name-cache tests, so a second run is quick. Ends with CTest's summary.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${LINKWATCH_BUILD_DIR:-$top/build}-tsan
targets=(namecache_cache namecache_pool)
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLINKWATCH_SANITIZE=thread \
        -DLINKWATCH_BENCH=OFF >/dev/null
fi
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"
# Qt is not instrumented; the pool's workers never call into it, so no suppressions are needed.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
cd "$build"
ctest --output-on-failure -R "^($(IFS='|'; echo "${targets[*]}"))\$"
