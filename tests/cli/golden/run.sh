#!/usr/bin/env bash
# Runs the program on each line of cases.txt (bash words, so $'\xff' gives any byte) as "linkwatch" and compares
# its standard output, standard error and exit status with N.out, N.err and N.rc (N: the line's number).
# Usage: run.sh PROGRAM [--write]   (--write records what PROGRAM does instead of comparing)
set -u
program=$1
write=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1 # a case that would write a file writes it here
failed=0
n=0
while IFS= read -r line || [ -n "$line" ]; do
    n=$((n + 1))
    case $line in '' | '#'*) continue ;; esac
    eval "args=($line)"
    LANG=C.UTF-8 LC_ALL=C.UTF-8 timeout 10 bash -c 'exec -a linkwatch "$@"' linkwatch "$program" "${args[@]}" \
        >"$work/out" 2>"$work/err" </dev/null
    echo $? >"$work/rc"
    for kind in out err rc; do
        if [ "$write" = --write ]; then
            cp "$work/$kind" "$here/$n.$kind"
        elif ! cmp -s "$work/$kind" "$here/$n.$kind"; then
            echo "line $n ($line): $kind differs"
            diff "$here/$n.$kind" "$work/$kind" | head -20
            failed=1
        fi
    done
done <"$here/cases.txt"
exit $failed
