#!/usr/bin/env bash
# Speed of the export writers (JSON, HTML, xlsx) on a 50,000-row monitor table, with QJsonDocument's
# compact output of the same array beside the JSON writer. Usage: bench/export/run.sh [ROWS [RUNS]]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${LINKWATCH_BUILD_DIR:-$top/build}
"$top/scripts/setup.sh"
"$top/scripts/build.sh" bench_export >/dev/null
"$build/bench/export/bench_export" "$@"
