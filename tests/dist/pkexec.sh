#!/usr/bin/env bash
# pkexec.sh BUILD_DIR VERSION PROBE
# The way a user outside the group linkwatch gets every owner: the program starts the installed helper through
# pkexec, polkit decides. With the real packages installed (so the helper and the polkit action sit where the
# action's exec.path names them), a system bus and polkitd of the test's own, and a user made for it, the
# program's side (PROBE, through HelperClient::start as the window does it) must
#   - without a rule and without an authentication agent: be refused at once, say why, and go on alone;
#   - with a rule allowing the action for that user (standing in for the administrator's password): get a
#     helper that shows the owner of a root listener and holds nothing but its four capabilities.
# Nothing of the machine changes: the test runs in private mount and PID namespaces, in a copy-on-write view
# of the root file system kept in memory; its bus, polkitd and rules exist only there, and every process it
# started ends with it. Exit 77 (skipped) when this cannot be done here.
set -uo pipefail
skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }
helper=/usr/lib/linkwatch/linkwatch-helper
action=io.github.linkwatch.helper
user=lw-pkexec-test uid=64150
four_caps=0000000000081024 # cap_dac_read_search, cap_kill, cap_net_admin, cap_sys_ptrace
. "$(dirname "$0")/package-root.sh"

if [ "${1:-}" != --in-namespace ]; then
    build=$(realpath "$1") version=$2 probe=$(realpath "$3")
    [ "$(id -u)" = 0 ] || skip "installing a package and starting polkitd need root"
    for tool in cpack:cmake dpkg:dpkg debconf-set-selections:debconf unshare:util-linux setpriv:util-linux \
        chroot:coreutils useradd:passwd dbus-daemon:dbus-daemon dbus-send:dbus-bin pkexec:pkexec; do
        command -v "${tool%%:*}" >/dev/null || skip "${tool%%:*} is not installed (package ${tool#*:})"
    done
    [ -x /usr/lib/polkit-1/polkitd ] || skip "polkitd is not installed (package polkitd)"
    [ "$(stat -c %u:%A /usr/bin/pkexec)" = "0:-rwsr-xr-x" ] || skip "/usr/bin/pkexec is not setuid root"
    findmnt -no OPTIONS -T /usr/bin/pkexec | grep -qw nosuid && skip "/usr is mounted nosuid: pkexec cannot work"
    tmp=$(mktemp -d)
    trap 'rm -rf "$tmp"' EXIT
    make_deb "$build" "$version" "$tmp"
    mkdir "$tmp/ns"
    unshare --mount --pid --fork --propagation private true 2>/dev/null ||
        skip "no mount and PID namespace can be made here (a container without CAP_SYS_ADMIN?)"
    # The namespace's first process is this script: when it ends, the kernel ends whatever it left.
    timeout 240 unshare --mount --pid --fork --kill-child --propagation private "$0" --in-namespace "$tmp/ns" "$probe" \
        "$core_deb" "$desktop_deb"
    exit $?
fi

ns=$2 probe=$3
# Its proc is this PID namespace's: polkitd identifies the processes that ask by the pids they have here.
copy_of_root "$ns" "$4" "$5"
[ -d "$root/etc/polkit-1/rules.d" ] || skip "/etc is a file system of its own, not seen in the overlay of /"
# The bus lives in the copy's /run; a bus of the machine, if any, stays untouched.
mount -t tmpfs -o mode=0755 linkwatch-run "$root/run" && mkdir -p "$root/run/dbus" || fail "cannot make the copy's /run"
# The probe lies beside the program, so it finds the helper as the program does, and uses the program's libraries
# from the package (a build tree closed to other users does not matter then).
probe_in_root=/usr/bin/linkwatch-test-probe
cp "$probe" "$root$probe_in_root" || fail "cannot copy the probe"

pids=()
stop_started() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
    wait 2>/dev/null
}
trap stop_started EXIT
# Waits up to 10 s for a condition; false when it never held.
within_10s() { for _ in $(seq 100); do "$@" && return 0; sleep 0.1; done; return 1; }

start_polkitd() {
    chroot "$root" /usr/lib/polkit-1/polkitd --no-debug >>"$ns/polkitd.log" 2>&1 &
    polkitd=$!
    pids+=("$polkitd")
    has_owner() { chroot "$root" dbus-send --system --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.PolicyKit1 2>/dev/null | grep -q 'boolean true'; }
    within_10s has_owner || { cat "$ns/polkitd.log"; fail "polkitd did not take its name on the bus"; }
}
stop_polkitd() { kill "$polkitd" && wait "$polkitd" 2>/dev/null; }

# The program's side as the test user, outside the group, with a login shell pkexec does not know (it refuses to
# start when it sees one in the environment).
declare -A got
probe_as_user() {
    got=()
    local out
    out=$(chroot "$root" setpriv --reuid="$uid" --regid="$gid" --clear-groups env -i PATH=/usr/bin:/bin HOME=/ \
        SHELL=/usr/local/bin/fish LD_LIBRARY_PATH=/usr/lib/linkwatch \
        timeout 60 "$probe_in_root" - pkexec "$port" 2>"$log")
    echo "$out"
    while IFS='=' read -r k v; do [ -n "$k" ] && got[$k]=$v; done <<<"$out"
}
expect() { [ "${got[$1]:-}" = "$2" ] || { cat "$log"; fail "$3: $1 is '${got[$1]:-}', not '$2'"; }; }

# The package as installed on a machine whose administrator answered yes, so the helper is root:linkwatch 0750
# and the user outside the group cannot run it but through pkexec.
# The helper and its question are in linkwatch-core, the polkit action in linkwatch.
printf 'linkwatch-core linkwatch/helper-group boolean true\n' | chroot "$root" debconf-set-selections ||
    fail "debconf-set-selections"
must dpkg --no-triggers --force-depends -i "$(in_cache "$4")" "$(in_cache "$5")"
[ -f "$root/usr/share/polkit-1/actions/$action.policy" ] || fail "the package installed no polkit action"
grep -q ">$helper<" "$root/usr/share/polkit-1/actions/$action.policy" || fail "the action names another program"
must useradd --uid "$uid" --user-group --no-create-home --shell /bin/sh "$user"
gid=$(chroot "$root" id -g "$user")

# A listener of root's, whose owner only the helper can name to this user.
coproc listener { exec chroot "$root" env LD_LIBRARY_PATH=/usr/lib/linkwatch "$probe_in_root" - listen; }
pids+=("$listener_PID")
read -r -t 10 line <&"${listener[0]}" || fail "the listener did not start"
port=${line#port=} listener_pid=$listener_PID

chroot "$root" dbus-daemon --system --nofork --nopidfile --nosyslog >"$ns/dbus.log" 2>&1 &
pids+=("$!")
within_10s test -S "$root/run/dbus/system_bus_socket" || { cat "$ns/dbus.log"; fail "the system bus did not start"; }
start_polkitd

# No rule and no authentication agent: pkexec refuses at once; the program says why and sees what it can alone.
probe_as_user
expect path "$helper" "the helper the program finds"
expect started 1 "no rule"
expect ready 0 "no rule"
[ "${got[waitedMs]:-99999}" -lt 10000 ] || fail "no rule: the refusal took ${got[waitedMs]:-?} ms"
grep -q "No authentication agent" <<<"${got[lost]:-}" || fail "no rule: the reason is '${got[lost]:-}'"
expect helped 0 "no rule, the program alone"

# The administrator allows the action for this user; polkitd reads its rules when it starts.
printf '%s\n' "polkit.addRule(function(action, subject) {" \
    "    if (action.id == \"$action\" && subject.user == \"$user\") return polkit.Result.YES;" \
    "});" >"$root/etc/polkit-1/rules.d/50-linkwatch-test.rules"
stop_polkitd
start_polkitd
probe_as_user
expect started 1 "rule"
expect ready 1 "rule"
expect servesOwners 1 "rule"
expect helped "$listener_pid" "rule: the root listener's owner"
expect childName linkwatch-helpe "rule: the helper process"
for set in Prm Bnd; do expect "childCap$set" "$four_caps" "rule: the helper's capabilities"; done
for set in Eff Inh Amb; do expect "childCap$set" 0000000000000000 "rule: the helper's capabilities"; done
expect childNoNewPrivs 1 "rule: the helper"
echo "OK: through pkexec, refused cleanly without consent, and with it every owner and only four capabilities"
