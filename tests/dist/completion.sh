#!/usr/bin/env bash
# completion.sh COMPLETION MANPAGE PROGRAM
# Drives the completion function as bash does on Tab (COMP_WORDS split at blanks and at "="), then checks that
# every option the program's --help lists is completed and documented.
set -uo pipefail
completion=$(realpath "$1") manpage=$(realpath "$2") program=$(realpath "$3")
fail=0

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
touch "$work/report.tsv" "$work/report.json" "$work/other file.html"

# complete WORD... : the candidates for the last word, sorted, one line.
complete_words() {
    bash --norc --noprofile -c '
        source "$1" || exit 1
        shift
        complete -p linkwatch >/dev/null || { echo "no completion registered"; exit 1; }
        COMP_WORDS=("$@")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        COMP_LINE="$*"
        COMP_POINT=${#COMP_LINE}
        _linkwatch
        printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "' _ "$completion" "$@"
}

# Cases: the words (| between them, the last one being completed) and the expected candidates.
while IFS=$'\t' read -r words expected; do
    IFS='|' read -ra argv <<<"$words"
    [[ $words == *'|' ]] && argv+=("")
    got=$(cd "$work" && complete_words "${argv[@]}")
    got=${got% }
    if [ "$got" != "$expected" ]; then
        echo "FAIL: '${words//|/ }' completes to '$got', expected '$expected'"
        fail=1
    fi
done <<'CASES'
linkwatch|--fam	--family
linkwatch|--family|	any ipv4 ipv6
linkwatch|--snapshot|--family|ip	ipv4 ipv6
linkwatch|--snapshot|--family|=|ip	ipv4 ipv6
linkwatch|--family|=|	any ipv4 ipv6
linkwatch|--type|	all tcp udp
linkwatch|--format|x	xlsx
linkwatch|--snapshot|--format|=|	html json tsv xlsx
linkwatch|--snapshot|-o|rep	report.json report.tsv
linkwatch|-o|oth	other file.html
linkwatch|-o|-	-
linkwatch|--scan|127.0.0.1|--op	--open-only
linkwatch|--scan|127.0.0.1|-p|	
linkwatch|--sn	--snapshot
linkwatch|--watch|--format|	jsonl tsv
linkwatch|--watch|--interval|	
linkwatch|--st	--stats
linkwatch|--history|--format|	json jsonl tsv
linkwatch|--history|--protocol|	tcp udp
linkwatch|--history|--since|	
CASES

# Every option of --help: completed from its first letters, and named in the manual page.
options=$("$program" --help | grep -oE '^ +(-[A-Za-z0-9], )?--?[A-Za-z0-9][A-Za-z0-9-]*' | grep -oE -- '--?[A-Za-z0-9][A-Za-z0-9-]*')
[ -n "$options" ] || { echo "FAIL: no options read from $program --help"; exit 1; }
for option in $options; do
    case $option in --help-all) continue ;; esac
    got=$(complete_words linkwatch "$option")
    if [[ " $got " != *" $option "* ]]; then
        echo "FAIL: $option (from --help) is not completed"
        fail=1
    fi
    if ! grep -qF -- "${option//-/\\-}" "$manpage"; then
        echo "FAIL: $option (from --help) is not in the manual page"
        fail=1
    fi
done
[ $fail -eq 0 ] && echo "OK: completion cases and $(wc -w <<<"$options") options of --help"
exit $fail
