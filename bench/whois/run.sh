#!/usr/bin/env bash
# Builds and runs the whois benchmark: a walk with one referral between two loopback servers, memory against a
# server that never stops sending, CPU while a server holds the connection without answering.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${LINKWATCH_BUILD_DIR:-$top/build}
"$top/scripts/setup.sh"
"$top/scripts/build.sh" bench_whois >/dev/null
"$build/bench/whois/bench_whois"
