#!/usr/bin/env bash
# Runs the program on each line of cases.txt (bash words, so $'\xff' gives any byte) as "linkwatch" and compares
# its standard output, standard error and exit status with expected/N.out, N.err and N.rc (N: the line's number).
# A line "@HELP@" in an expected file stands for the help (expected/1.out), which usage errors print after the
# message.
# Usage: run.sh PROGRAM [--write]   (--write records what PROGRAM does instead of comparing)
set -u
program=$1
write=${2:-}
here=$(cd "$(dirname "$0")" && pwd)/expected
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/cwd"
cd "$work/cwd" || exit 1 # a case that would write a file writes it here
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
            help=$([ "$n" = 1 ] || wc -c <"$here/1.out")
            if [ "$n" != 1 ] && [ "$(wc -c <"$work/$kind")" -ge "$help" ] &&
                tail -c "$help" "$work/$kind" | cmp -s - "$here/1.out"; then
                head -c -"$help" "$work/$kind" >"$here/$n.$kind"
                echo @HELP@ >>"$here/$n.$kind"
            else
                cp "$work/$kind" "$here/$n.$kind"
            fi
        else
            sed -e "/^@HELP@\$/{r $here/1.out" -e 'd}' "$here/$n.$kind" >"$work/expected"
            if ! cmp -s "$work/$kind" "$work/expected"; then
                echo "line $n ($line): $kind differs"
                diff "$work/expected" "$work/$kind" | head -20
                failed=1
            fi
        fi
    done
done <"$here/../cases.txt"
[ "$failed" = 0 ] && echo "every case as expected"
exit $failed
