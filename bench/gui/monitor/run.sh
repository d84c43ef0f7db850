#!/usr/bin/env bash
# Find in a 50,000-row grid: a search that matches nothing walks every cell, lower-cased by the
# user's locale, beside the same walk with the locale-free lower case; then the user-interface thread's share of
# a refresh with traffic figures shown (bench_traffic.cpp). Usage: bench/gui/monitor/run.sh [ROWS]
set -euo pipefail
. "$(dirname "$0")/../../common.sh"
bench_build bench_find bench_traffic
"$build/bench/gui/monitor/bench_find" "$@"
"$build/bench/gui/monitor/bench_traffic" "$@"
