#!/usr/bin/env bash
# Find in a 50,000-row grid: a search that matches nothing walks every cell, lower-cased by the
# user's locale, beside the same walk with the locale-free lower case. Usage: bench/grid/run.sh [ROWS]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${LINKWATCH_BUILD_DIR:-$top/build}
"$top/scripts/setup.sh"
"$top/scripts/build.sh" bench_find >/dev/null
"$build/bench/grid/bench_find" "$@"
