#!/usr/bin/env bash
# Runs the program as "linkwatch" on each line of cases.txt (bash words, so $'\xff' gives any byte) and compares
# the transcript (the command, "1> " before each line of standard output, "2> " before each line of standard
# error, the exit status) with expected.txt. Output that ends with the help (as usage errors do) shows it as
# "@HELP@" after the first case, which is --help itself.
# Usage: run.sh PROGRAM [--write]   (--write records what PROGRAM does in expected.txt instead of comparing)
set -u
program=$1
write=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/cwd"
cd "$work/cwd" || exit 1 # a case that would write a file writes it here

# The lines of a stream with their prefix; the help at its end as @HELP@; a last line without its line feed marked.
transcribe() {
    local file=$1 prefix=$2 size
    [ -s "$file" ] || return 0
    if [ -s "$work/help" ] && size=$(wc -c <"$work/help") && [ "$(wc -c <"$file")" -ge "$size" ] &&
        tail -c "$size" "$file" | cmp -s - "$work/help"; then
        head -c -"$size" "$file" >"$work/part"
        echo @HELP@ >>"$work/part"
        file=$work/part
    fi
    sed "s/^/$prefix/" "$file"
    [ "$(tail -c 1 "$file" | od -An -tx1 | tr -d ' ')" = 0a ] || printf '\n\\ no line feed at the end\n'
}

while IFS= read -r line || [ -n "$line" ]; do
    case $line in '' | '#'*) continue ;; esac
    eval "args=($line)"
    LANG=C.UTF-8 LC_ALL=C.UTF-8 timeout 10 bash -c 'exec -a linkwatch "$@"' linkwatch "$program" "${args[@]}" \
        >"$work/out" 2>"$work/err" </dev/null
    status=$?
    echo "\$ linkwatch $line"
    transcribe "$work/out" "1> "
    transcribe "$work/err" "2> "
    echo "exit $status"
    [ -e "$work/help" ] || cp "$work/out" "$work/help"
done <"$here/cases.txt" >"$work/transcript"

if [ "$write" = --write ]; then
    cp "$work/transcript" "$here/expected.txt"
    exit 0
fi
if ! diff -u "$here/expected.txt" "$work/transcript"; then
    echo "the program's answers differ from expected.txt (above: - expected, + now)"
    exit 1
fi
echo "every case as expected"
