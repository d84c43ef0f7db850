#!/usr/bin/env bash
# `linkwatch --snapshot` against `ss -tunap`, `ss -tuna` (no owners) and `netstat -tunap` at 1,000, 10,000
# and 50,000 loopback endpoints: median wall times, the ratios of linkwatch to each, peak RSS and its ratio to
# ss -tunap's; then one full window refresh at the largest size. With --against REV, the linkwatch of that
# revision (built once in a temporary worktree) runs beside this one, so a change is judged against what it
# replaced; --against-program FILE does the same with a linkwatch built elsewhere.
# Usage: bench/snapshot/run.sh [--against REV | --against-program FILE] [--runs N] [--no-window] [N ...]
set -euo pipefail
. "$(dirname "$0")/../common.sh"
against=
other=
runs=11
window=1
sizes=()
while [ $# -gt 0 ]; do
    case "$1" in
    --against) against=$2; shift 2 ;;
    --against-program) other=$(realpath "$2"); against=$(basename "$(dirname "$other")"); shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --no-window) window=0; shift ;;
    *) sizes+=("$1"); shift ;;
    esac
done
[ ${#sizes[@]} -gt 0 ] || sizes=(1000 10000 50000)
targets=(linkwatch bench_populate)
[ "$window" = 1 ] && targets+=(linkwatch_gui linkwatch_writers bench_refresh)
bench_build "${targets[@]}"

other_dir=
cleanup() {
    if [ -n "$other_dir" ]; then
        git -C "$top" worktree remove --force "$other_dir" >/dev/null 2>&1 || rm -rf "$other_dir"
    fi
}
trap cleanup EXIT
if [ -n "$against" ] && [ -z "$other" ]; then
    rev=$(git -C "$top" rev-parse --verify "$against^{commit}")
    other_dir=$(mktemp -d "${TMPDIR:-/tmp}/linkwatch-against.XXXXXX")
    git -C "$top" worktree add --detach "$other_dir" "$rev" >/dev/null 2>&1
    # Its own build folder, kept between runs so the same revision is built once.
    other_build="${LINKWATCH_AGAINST_CACHE:-$top/build-against}/$rev"
    echo "building $against ($rev) in $other_build ..." >&2
    LINKWATCH_BUILD_DIR=$other_build "$other_dir/scripts/build.sh" linkwatch >/dev/null
    other=$other_build/linkwatch
fi

# Peak RSS in MB of one run: the smallest of three (output discarded).
rss_mb() {
    for _ in 1 2 3; do /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; done | sort -n | head -1 |
        awk '{ printf "%.1f", $1 / 1024 }'
}
# CPU time in ms (all threads) of one run, the mean of $runs: steadier than wall time on a loaded machine.
cpu_ms() {
    if ! command -v perf >/dev/null || ! perf stat -x, -e task-clock true >/dev/null 2>&1; then
        echo -
        return
    fi
    perf stat -x, -e task-clock -r "$runs" "$@" 2>&1 >/dev/null | awk -F, '/task-clock/ { printf "%.1f", $1 }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

names=(lw ss_p ss netstat)
[ -n "$other" ] && names=(lw other ss_p ss netstat)
declare -A cmd=([lw]="$build/linkwatch --snapshot" [other]="$other --snapshot" [ss_p]="ss -tunap" [ss]="ss -tuna"
    [netstat]="netstat -tunap")
echo "wall: medians of $runs interleaved runs (ms); cpu: mean CPU time (ms); RSS: peak (MB); ratios: linkwatch / the other (wall);"
echo "mem: linkwatch's peak RSS / that of ss -tunap"
header=$(printf '%7s %9s | %9s %6s %6s' N endpoints linkwatch cpu RSS)
[ -n "$other" ] && header+=$(printf ' | %9s %6s %6s %6s' "$against" cpu RSS ratio)
header+=$(printf ' | %9s %6s %6s %6s %5s | %9s %6s | %9s %6s' "ss -tunap" cpu RSS ratio mem "ss -tuna" ratio "netstat" ratio)
echo "$header"
# Start-up alone: the program's version against ss's, interleaved.
declare -A start=()
for _ in $(seq "$runs"); do
    start[lw]+="$(time_us "$build/linkwatch" --version) "
    start[ss]+="$(time_us ss -V) "
    [ -n "$other" ] && start[other]+="$(time_us "$other" --version) "
done
line=$(printf 'start-up: linkwatch --version %s ms, ss -V %s ms, ratio %s' "$(median_of_ms "${start[lw]}")" \
    "$(median_of_ms "${start[ss]}")" "$(ratio "$(median_of_ms "${start[lw]}")" "$(median_of_ms "${start[ss]}")")")
[ -n "$other" ] && line+=$(printf '; %s --version %s ms' "$against" "$(median_of_ms "${start[other]}")")
echo "$line"
for n in "${sizes[@]}"; do
    coproc POP { "$build/bench/snapshot/bench_populate" "$n" 8; }
    read -r state <&"${POP[0]}"
    if [ "$state" != ready ]; then echo "could not open $n endpoints" >&2; exit 1; fi
    count=$(($("$build/linkwatch" --snapshot | wc -l) - 1))
    declare -A samples=()
    for k in "${names[@]}"; do ${cmd[$k]} >/dev/null 2>&1 || true; done # warm caches alike
    # Interleaved, so that a burst of load on a shared machine hits every command alike.
    for _ in $(seq "$runs"); do
        for k in "${names[@]}"; do
            # shellcheck disable=SC2086
            samples[$k]+="$(time_us ${cmd[$k]}) "
        done
    done
    declare -A ms=() mb=()
    for k in "${names[@]}"; do ms[$k]=$(median_of_ms "${samples[$k]}"); done
    # shellcheck disable=SC2086
    mb[lw]=$(rss_mb ${cmd[lw]})
    # shellcheck disable=SC2086
    mb[ss_p]=$(rss_mb ${cmd[ss_p]})
    declare -A cpu=()
    for k in lw other ss_p; do
        # shellcheck disable=SC2086
        [ "$k" != other ] || [ -n "$other" ] && cpu[$k]=$(cpu_ms ${cmd[$k]})
    done
    line=$(printf '%7s %9s | %9s %6s %6s' "$n" "$count" "${ms[lw]}" "${cpu[lw]}" "${mb[lw]}")
    if [ -n "$other" ]; then
        # shellcheck disable=SC2086
        mb[other]=$(rss_mb ${cmd[other]})
        line+=$(printf ' | %9s %6s %6s %6s' "${ms[other]}" "${cpu[other]}" "${mb[other]}" "$(ratio "${ms[lw]}" "${ms[other]}")")
    fi
    line+=$(printf ' | %9s %6s %6s %6s %5s | %9s %6s | %9s %6s' "${ms[ss_p]}" "${cpu[ss_p]}" "${mb[ss_p]}" "$(ratio "${ms[lw]}" "${ms[ss_p]}")" \
        "$(ratio "${mb[lw]}" "${mb[ss_p]}")" \
        "${ms[ss]}" "$(ratio "${ms[lw]}" "${ms[ss]}")" "${ms[netstat]}" "$(ratio "${ms[lw]}" "${ms[netstat]}")")
    echo "$line"
    if [ "$window" = 1 ] && [ "$n" = "${sizes[-1]}" ]; then
        "$build/bench/snapshot/bench_refresh"
    fi
    exec {POP[1]}>&-
    wait "$POP_PID" || true
done
