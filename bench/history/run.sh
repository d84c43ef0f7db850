#!/usr/bin/env bash
# Builds and runs the history benchmark: ten minutes' worth of short connections at 1,000 a second recorded in
# batches against a transaction per event (CPU, share of one core, bytes of file per connection), then filtered
# pages (first and 50th) and a per-process summary on a generated file of ROWS rows (default 1,000,000).
# Usage: bench/history/run.sh [ROWS]
set -euo pipefail
. "$(dirname "$0")/../common.sh"
bench_build bench_history
"$build/bench/history/bench_history" "$@"
