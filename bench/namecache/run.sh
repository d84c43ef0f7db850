#!/usr/bin/env bash
# Builds and runs the name-cache benchmark: cached and fresh look-ups through a resolver that answers at once.
set -euo pipefail
. "$(dirname "$0")/../common.sh"
bench_build bench_namecache
"$build/bench/namecache/bench_namecache"
