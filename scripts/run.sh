#!/usr/bin/env bash
# Sets up, builds and starts Linkwatch. Extra arguments go to the program (try --help).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
# Only the program and its two modules: starting it should not wait for the tests to build.
"$top/scripts/build.sh" linkwatch linkwatch_gui linkwatch_writers >/dev/null
exec "${LINKWATCH_BUILD_DIR:-$top/build}/linkwatch" "$@"
