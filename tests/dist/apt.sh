#!/usr/bin/env bash
# apt.sh install|without-qt BUILD_DIR VERSION
# Installs the packages made from the build tree with apt-get --no-install-recommends, as a user does, in a
# private copy-on-write view of the root file system (see package-root.sh); nothing is downloaded: what apt would
# need beyond the packages themselves must be installed on this machine already, else the test is skipped.
#   install: linkwatch-core alone runs --version and --snapshot and says so when asked for what it does not
#            hold; linkwatch added to it runs the workbook writer, the network commands and the window.
#   without-qt: on this machine with every Qt package purged first, linkwatch-core installs without pulling in
#            any Qt package or file, and runs --version and --snapshot there.
# Exit 77 (skipped) when this cannot be done: not root, no apt, no mount namespace or overlay file system.
set -uo pipefail
skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }
. "$(dirname "$0")/package-root.sh"

if [ "${1:-}" != --in-namespace ]; then
    mode=$1 build=$(realpath "$2") version=$3
    [ "$(id -u)" = 0 ] || skip "installing a package needs root"
    for tool in cpack:cmake apt-get:apt dpkg-deb:dpkg unshare:util-linux chroot:coreutils setpriv:util-linux; do
        command -v "${tool%%:*}" >/dev/null || skip "${tool%%:*} is not installed (package ${tool#*:})"
    done
    tmp=$(mktemp -d)
    trap 'rm -rf "$tmp"' EXIT
    make_deb "$build" "$version" "$tmp"
    mkdir "$tmp/ns"
    unshare --mount --propagation private true 2>/dev/null ||
        skip "no mount namespace can be made here (a container without CAP_SYS_ADMIN?)"
    unshare --mount --propagation private "$0" --in-namespace "$tmp/ns" "$mode" "$version" "$core_deb" "$desktop_deb"
    exit $?
fi

ns=$2 mode=$3 version=$4
copy_of_root "$ns" "$5" "$6"
core=$(in_cache "$5") desktop=$(in_cache "$6")
# Start from a machine without the packages, whatever this one has.
for package in linkwatch linkwatch-core; do
    if chroot "$root" dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -qv 'not-installed'; then
        must dpkg --purge "$package"
    fi
done
installed() { chroot "$root" dpkg-query -W -f='${db:Status-Abbrev}' "$1" 2>/dev/null | grep -q '^ii'; }

# as_user ARG...: the installed program as nobody, with a home of its own; its output in out and err.
mkdir -m 0777 "$root/tmp/linkwatch-home" || fail "cannot make a home in the copy"
as_user() {
    chroot "$root" setpriv --reuid=65534 --regid=65534 --clear-groups env -i PATH=/usr/bin:/bin LANG=C.UTF-8 \
        HOME=/tmp/linkwatch-home QT_QPA_PLATFORM=offscreen "$@" >"$ns/out" 2>"$ns/err"
}
out() { cat "$ns/out"; }
header=$'Proto\tLocal IP and Port\tRemote IP and Port\tState\tProcess Id and Name\tCreated'
# runs_core WHERE: --version and --snapshot of the installed program.
runs_core() {
    as_user linkwatch --version || { cat "$ns/err"; fail "$1: --version exited $?"; }
    [ "$(out)" = "linkwatch $version" ] || fail "$1: --version printed '$(out)'"
    as_user linkwatch --snapshot --no-helper || { cat "$ns/err"; fail "$1: --snapshot exited $?"; }
    [ "$(head -1 "$ns/out")" = "$header" ] || fail "$1: --snapshot printed no header: $(head -1 "$ns/out")"
}

case $mode in
install)
    apt_install "$core"
    installed linkwatch-core || fail "apt did not install linkwatch-core"
    installed linkwatch && fail "linkwatch-core pulled in the window's package"
    runs_core "linkwatch-core alone"
    # What only the window's package holds fails with the reason, not a crash.
    for command in "--scan 127.0.0.1 -p 1" ""; do
        as_user timeout 20 linkwatch $command
        status=$?
        [ $status = 1 ] && [ -s "$ns/err" ] ||
            fail "linkwatch-core alone: 'linkwatch $command' exited $status: $(cat "$ns/err")"
    done

    apt_install "$desktop"
    installed linkwatch || fail "apt did not install linkwatch"
    runs_core "with the window's package"
    as_user linkwatch --snapshot --format xlsx -o /tmp/linkwatch-home/endpoints.xlsx ||
        { cat "$ns/err"; fail "--snapshot --format xlsx exited $?"; }
    [ "$(head -c 2 "$root/tmp/linkwatch-home/endpoints.xlsx")" = PK ] || fail "the workbook is not a zip file"
    # A network command (its module), on a loopback port nothing listens on.
    as_user timeout 20 linkwatch --scan 127.0.0.1 -p 1 --timeout 500 || { cat "$ns/err"; fail "--scan exited $?"; }
    # The window starts and stays until it is ended.
    as_user timeout 5 linkwatch
    status=$?
    [ $status = 124 ] || { cat "$ns/err"; fail "the window exited $status instead of staying open"; }
    echo "OK: apt installs linkwatch-core alone, and linkwatch beside it, each working"
    ;;
without-qt)
    qt_packages() {
        chroot "$root" dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' |
            awk '$1 ~ /^[ih]/ && tolower($2) ~ /qt6/ { print $2 }'
    }
    qt=$(qt_packages)
    [ -z "$qt" ] || must apt-get purge -y $qt
    [ -z "$(qt_packages)" ] || fail "Qt packages are left after the purge:" $(qt_packages)
    qt_files() { find "$root/usr" "$root/etc" -xdev -iname '*qt6*' 2>/dev/null | sort; }
    before=$(qt_files)
    pulled=$(apt_plan "$core" | grep -i qt6)
    [ -z "$pulled" ] || fail "installing linkwatch-core pulls in Qt:" $pulled
    apt_install "$core"
    installed linkwatch-core || fail "apt did not install linkwatch-core"
    new=$(comm -13 <(echo "$before") <(qt_files))
    [ -z "$new" ] || fail "installing linkwatch-core brought Qt files: $new"
    runs_core "linkwatch-core without Qt"
    echo "OK: linkwatch-core installs and runs on a machine without Qt${qt:+ (purged here: $(wc -w <<<"$qt") packages)}"
    ;;
*)
    fail "unknown mode $mode"
    ;;
esac
