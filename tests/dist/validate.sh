#!/usr/bin/env bash
# validate.sh desktop|metainfo|manpage FILE: passes only when the validator reports no error and no warning
# (hints and pedantic notes are allowed). Exit 77 when the validator is not installed.
set -uo pipefail
kind=$1 file=$2
need() { command -v "$1" >/dev/null || { echo "SKIP: $1 is not installed (scripts/setup.sh installs $2)"; exit 77; }; }
case $kind in
    desktop)
        need desktop-file-validate desktop-file-utils
        report=$(desktop-file-validate "$file" 2>&1)
        status=$?
        bad=$(grep -E '(error|warning):' <<<"$report")
        ;;
    metainfo)
        need appstreamcli appstream
        report=$(appstreamcli validate --no-net --no-color "$file" 2>&1)
        status=$?
        bad=$(grep -E '^[EW]:' <<<"$report")
        ;;
    manpage)
        need groff groff
        # -ww: every warning; -z: no output, only the diagnostics.
        report=$(groff -man -ww -z "$file" 2>&1)
        status=$?
        bad=$report
        ;;
    *)
        echo "unknown kind $kind" >&2
        exit 2
        ;;
esac
echo "$report"
if [ $status -ne 0 ] || [ -n "$bad" ]; then
    echo "FAIL: $kind validation of $file (status $status)"
    exit 1
fi
echo "OK: $file"
