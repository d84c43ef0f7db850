#!/usr/bin/env bash
# Speed of the export writers (JSON, HTML, xlsx) on a 50,000-row monitor table, with QJsonDocument's
# compact output of the same array beside the JSON writer. Usage: bench/export/run.sh [ROWS [RUNS]]
set -euo pipefail
. "$(dirname "$0")/../common.sh"
bench_build bench_export
"$build/bench/export/bench_export" "$@"
