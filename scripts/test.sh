#!/usr/bin/env bash
# Sets up, builds and runs every test; ends with CTest's summary and a non-zero status on a failure.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${LINKWATCH_BUILD_DIR:-$top/build}
"$top/scripts/setup.sh"
"$top/scripts/build.sh"
status=0
(cd "$build" && ctest --output-on-failure -j"$(nproc)") || status=$?
# Extra checks of single areas (sanitizer runs and the like), each a script of its own.
for extra in "$top"/scripts/test-extra-*.sh; do
    [ -x "$extra" ] || continue
    "$extra" || status=$?
done
exit $status
