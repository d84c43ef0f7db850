#!/usr/bin/env bash
# Sets up, builds and starts Linkwatch. Extra arguments go to the program (try --help).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
"$top/scripts/build.sh" >/dev/null
exec "${LINKWATCH_BUILD_DIR:-$top/build}/linkwatch" "$@"
