#!/usr/bin/env bash
# Builds and runs the whois benchmark: a walk with one referral between two loopback servers, memory against a
# server that never stops sending, CPU while a server holds the connection without answering.
set -euo pipefail
. "$(dirname "$0")/../common.sh"
bench_build bench_whois
"$build/bench/whois/bench_whois"
