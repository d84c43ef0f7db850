#!/usr/bin/env bash
# install.sh BUILD_DIR VERSION
# Installs the package linkwatch-core made from the build tree with the real dpkg, debconf, adduser and setcap,
# and checks what its question does: the group, the helper's owner, mode and capabilities for each answer, the
# dpkg-statoverride entry, an administrator's own override kept across reconfigure and reinstall, and removal
# and purge cleaning up. Then upgrades with apt from the single package linkwatch of before (everything in one
# package, the question its own), to both packages and to linkwatch-core alone: the answer, the override and the
# capabilities carry over, and purging both forgets the answer. The machine stays as it is: everything happens
# in a private mount namespace, in a copy-on-write view of the root file system (overlay, changes kept in
# memory) that vanishes with the test.
# Exit 77 (skipped) when this cannot be done: not root, no dpkg, no mount namespace or overlay file system.
set -uo pipefail
skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }
helper=/usr/lib/linkwatch/linkwatch-helper
question=linkwatch/helper-group
. "$(dirname "$0")/package-root.sh"

if [ "${1:-}" != --in-namespace ]; then
    build=$(realpath "$1") version=$2
    [ "$(id -u)" = 0 ] || skip "installing a package needs root"
    for tool in cpack:cmake dpkg:dpkg dpkg-deb:dpkg dpkg-statoverride:dpkg debconf-set-selections:debconf \
        setcap:libcap2-bin getcap:libcap2-bin addgroup:adduser unshare:util-linux chroot:coreutils apt-get:apt; do
        command -v "${tool%%:*}" >/dev/null || skip "${tool%%:*} is not installed (package ${tool#*:})"
    done
    tmp=$(mktemp -d)
    trap 'rm -rf "$tmp"' EXIT
    make_deb "$build" "$version" "$tmp"
    mkdir "$tmp/ns"
    # Mounts made in the namespace are private to it: they end with it, the host never sees them.
    unshare --mount --propagation private true 2>/dev/null ||
        skip "no mount namespace can be made here (a container without CAP_SYS_ADMIN?)"
    old_deb=$tmp/linkwatch_0.1.0_old.deb
    make_single_package "$core_deb" "$desktop_deb" "$old_deb" "$tmp/single"
    unshare --mount --propagation private "$0" --in-namespace "$tmp/ns" "$core_deb" "$desktop_deb" "$old_deb"
    exit $?
fi

copy_of_root "$2" "$3" "$4" "$5"
core=$(in_cache "$3") desktop=$(in_cache "$4") old=$(in_cache "$5")
answer() { printf '%s %s boolean %s\n' "${2:-linkwatch-core}" "$question" "$1" |
    chroot "$root" debconf-set-selections || fail "debconf-set-selections"; }
# Triggers of other packages (manual page index, icon cache) are theirs to run, not the subject here.
install_deb() { must dpkg --no-triggers --force-depends -i "$core"; }
reconfigure() { must dpkg-reconfigure -fnoninteractive linkwatch-core; }
owner() { chroot "$root" stat -c "%U:%G %a" "$helper"; } # names as the copy knows them
caps() { chroot "$root" getcap "$helper" | sed "s|^$helper *||"; }
override() { chroot "$root" dpkg-statoverride --list "$helper"; }
all_caps=cap_dac_read_search,cap_kill,cap_net_admin,cap_sys_ptrace=p

# Start from a machine without the packages and their group, whatever this one has.
for package in linkwatch linkwatch-core; do
    if chroot "$root" dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -qv 'not-installed'; then
        must dpkg --purge "$package"
    fi
done
if chroot "$root" getent group linkwatch >/dev/null; then
    chroot "$root" dpkg-statoverride --list | grep -q ' linkwatch ' && must dpkg-statoverride --remove "$helper"
    must delgroup --system --quiet linkwatch
fi

expect_no() {
    [ "$(owner)" = "root:root 755" ] || fail "$1: the helper is $(owner), not root:root 755"
    [ -z "$(caps)" ] || fail "$1: the helper has capabilities $(caps)"
    [ -z "$(override)" ] || fail "$1: an override was left: $(override)"
}
expect_yes() {
    [ "$(owner)" = "root:linkwatch 750" ] || fail "$1: the helper is $(owner), not root:linkwatch 750"
    [ "$(caps)" = "$all_caps" ] || fail "$1: the helper has capabilities '$(caps)', not $all_caps"
    [ "$(override)" = "root linkwatch 750 $helper" ] || fail "$1: the override is '$(override)'"
}

# A first install without an answer: the default, no. The group is made all the same, for a later yes.
install_deb
chroot "$root" getent group linkwatch >/dev/null || fail "install did not make the group linkwatch"
# debconf-show marks a question with "*" once it was shown; a non-interactive install shows none.
[ "$(chroot "$root" debconf-show linkwatch-core | sed 's/^[* ] *//')" = "$question: false" ] ||
    fail "the question's answer is not no by default: $(chroot "$root" debconf-show linkwatch-core)"
expect_no "install, default answer"
must dpkg --purge linkwatch-core
[ -e "$root$helper" ] && fail "purge left the helper"

# Installed with the answer yes given beforehand, as an administrator preseeds it.
answer true
install_deb
expect_yes "install, answer yes"
# A member of the group may start it, anyone else may not (as the program asks before it starts it).
gid=$(chroot "$root" getent group linkwatch | cut -d: -f3)
as_nobody() { chroot "$root" setpriv --reuid=65534 --regid=65534 "$@" test -x "$helper"; }
as_nobody --groups="$gid" || fail "a member of the group may not run the helper"
as_nobody --clear-groups && fail "a user outside the group may run the helper"

answer false
reconfigure
expect_no "reconfigured to no"
answer true
reconfigure
expect_yes "reconfigured to yes"
# An upgrade (the same package again) keeps the answer and the override.
install_deb
expect_yes "reinstalled"

# An administrator's own override outlives any answer, reconfigure and reinstall.
must dpkg-statoverride --remove "$helper"
must dpkg-statoverride --update --add root adm 0710 "$helper"
for step in "answer false; reconfigure" "install_deb" "answer true; reconfigure"; do
    eval "$step"
    [ "$(override)" = "root adm 710 $helper" ] || fail "after $step the administrator's override is '$(override)'"
    [ "$(owner)" = "root:adm 710" ] || fail "after $step the helper is $(owner), not root:adm 710"
done
[ "$(caps)" = "$all_caps" ] || fail "answer yes with the administrator's override: capabilities '$(caps)'"
must dpkg -r linkwatch-core
[ "$(override)" = "root adm 710 $helper" ] || fail "removal took the administrator's override"

# Removal and purge with the package's own override: nothing of it stays.
must dpkg-statoverride --remove "$helper"
install_deb
expect_yes "installed again"
must dpkg -r linkwatch-core
[ -e "$root$helper" ] && fail "removal left the helper"
[ -z "$(override)" ] || fail "removal left the override '$(override)'"
chroot "$root" debconf-show linkwatch-core | grep -q "$question: true" || fail "removal forgot the answer before purge"
must dpkg --purge linkwatch-core
[ -z "$(chroot "$root" debconf-show linkwatch-core 2>/dev/null)" ] || fail "purge kept the answer"
[ -e "$root/usr/lib/linkwatch" ] && fail "purge left /usr/lib/linkwatch: $(ls -A "$root/usr/lib/linkwatch")"
echo "OK: install, reconfigure, reinstall, removal and purge follow the answer"

# The single package of before, installed with the answer yes, then upgraded by apt to the two packages (the
# dependencies are this machine's, installed already: nothing is downloaded).
answer true linkwatch
must dpkg --no-triggers --force-depends -i "$old"
expect_yes "the single package"
apt_install "$core" "$desktop"
for package in linkwatch linkwatch-core; do
    status=$(chroot "$root" dpkg-query -W -f='${Status} ${Version}' "$package")
    [ "$status" = "install ok installed $(dpkg-deb -f "$root$core" Version)" ] ||
        fail "after the upgrade $package is '$status'"
done
for file in /usr/bin/linkwatch "$helper"; do
    owner=$(chroot "$root" dpkg-query -S "$file" | cut -d: -f1)
    [ "$owner" = linkwatch-core ] || fail "after the upgrade $file belongs to '$owner'"
done
expect_yes "upgraded from the single package"
chroot "$root" debconf-show linkwatch-core | grep -q "$question: true" || fail "the upgrade lost the answer"
# The window's package goes first; the answer stays with the helper's.
must dpkg --purge linkwatch
expect_yes "the window's package purged"
chroot "$root" debconf-show linkwatch-core | grep -q "$question: true" || fail "purging linkwatch took the answer"
must dpkg --purge linkwatch-core
for package in linkwatch linkwatch-core; do
    [ -z "$(chroot "$root" debconf-show "$package" 2>/dev/null)" ] || fail "purge kept the answer for $package"
done
[ -z "$(override)" ] || fail "purge left the override '$(override)'"
[ -e "$root/usr/lib/linkwatch" ] && fail "purge left /usr/lib/linkwatch: $(ls -A "$root/usr/lib/linkwatch")"

# A server with the single package of before takes linkwatch-core alone: apt removes the old package, and
# the helper keeps its answer, override and capabilities.
answer true linkwatch
must dpkg --no-triggers --force-depends -i "$old"
apt_install "$core"
status=$(chroot "$root" dpkg-query -W -f='${db:Status-Abbrev}' linkwatch)
[ "${status% }" = rc ] || fail "apt left the single package of before as '$status'"
expect_yes "the single package of before replaced by linkwatch-core"
chroot "$root" debconf-show linkwatch-core | grep -q "$question: true" || fail "linkwatch-core alone lost the answer"
echo "OK: the single package of before upgrades to linkwatch-core and linkwatch with its answer"
