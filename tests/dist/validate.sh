#!/usr/bin/env bash
# validate.sh desktop|metainfo|manpage|polkit FILE: passes only when the validator reports no error and no warning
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
    polkit)
        need xmllint libxml2-utils
        dtd=/usr/share/polkit-1/policyconfig-1.dtd
        [ -f "$dtd" ] || { echo "SKIP: $dtd is missing (scripts/setup.sh installs polkitd)"; exit 77; }
        report=$(xmllint --noout --dtdvalid "$dtd" "$file" 2>&1)
        status=$?
        bad=$report
        # The pkexec path: the administrator's password, kept a while, and the helper where the package puts it.
        grep -q '<allow_active>auth_admin_keep</allow_active>' "$file" || bad+=" allow_active is not auth_admin_keep"
        grep -q '<annotate key="org.freedesktop.policykit.exec.path">/usr/lib/linkwatch/linkwatch-helper</annotate>' \
            "$file" || bad+=" the exec.path annotation does not name /usr/lib/linkwatch/linkwatch-helper"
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
