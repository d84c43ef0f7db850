# Sourced by the benchmarks' run.sh scripts after `set -euo pipefail`: sets top (the source tree) and build
# (the build folder, $LINKWATCH_BUILD_DIR or build/), and gives bench_build and median_us.
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${LINKWATCH_BUILD_DIR:-$top/build}

# bench_build TARGET...: installs what is missing, then builds the targets without their output.
bench_build() {
    "$top/scripts/setup.sh"
    "$top/scripts/build.sh" "$@" >/dev/null
}

# median_us CMD...: median wall time in microseconds of CMD run $runs times (output discarded).
median_us() {
    local times=() t0 t1
    for _ in $(seq "$runs"); do
        t0=$(date +%s%N)
        "$@" >/dev/null 2>&1
        t1=$(date +%s%N)
        times+=($(((t1 - t0) / 1000)))
    done
    printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p"
}

# time_us CMD...: wall time in microseconds of one run of CMD (output discarded), for interleaved runs.
time_us() {
    local t0 t1
    t0=$(date +%s%N)
    "$@" >/dev/null 2>&1
    t1=$(date +%s%N)
    echo $(((t1 - t0) / 1000))
}

# median_of_ms "US US ...": the median of a list of microsecond times ($runs of them), in milliseconds.
median_of_ms() { printf '%s\n' $1 | sort -n | sed -n "$(((runs + 1) / 2))p" | awk '{ printf "%.1f", $1 / 1000 }'; }
