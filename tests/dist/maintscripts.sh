#!/usr/bin/env bash
# maintscripts.sh DIST_DEBIAN_DIR: runs the package's postinst and postrm with stand-ins for debconf,
# dpkg-statoverride, setcap and the group tools, and checks what they do for each answer: install,
# reconfigure both ways, an administrator's own override, removal.
set -uo pipefail
src=$(realpath "$1")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
mkdir -p "$tmp/bin"
log=$tmp/log overrides=$tmp/overrides
: >"$overrides"
# Each stand-in records its call; dpkg-statoverride keeps its list in a file.
for tool in setcap addgroup chown chmod; do
    printf '#!/bin/sh\necho "%s $*" >>"%s"\n' "$tool" "$log" >"$tmp/bin/$tool"
done
cat >"$tmp/bin/getent" <<STUB
#!/bin/sh
[ -f "$tmp/group" ]
STUB
cat >>"$tmp/bin/addgroup" <<STUB
touch "$tmp/group"
STUB
cat >"$tmp/bin/dpkg-statoverride" <<STUB
#!/bin/sh
echo "dpkg-statoverride \$*" >>"$log"
case "\$1" in
    --list) grep " \$2\\\$" "$overrides" ;;
    # The real list shows the mode without its leading 0.
    --update) shift; shift; echo "\$1 \$2 \${3#0} \$4" >>"$overrides" ;;
    --remove) grep -v " \$2\\\$" "$overrides" >"$overrides.new"; mv "$overrides.new" "$overrides" ;;
esac
STUB
cat >"$tmp/confmodule" <<STUB
db_get() { RET=\$(cat "$tmp/answer"); }
db_input() { echo "db_input \$*" >>"$log"; }
db_go() { :; }
db_stop() { :; }
db_purge() { echo "db_purge" >>"$log"; }
STUB
chmod +x "$tmp"/bin/*
for script in config postinst postrm; do
    sed "s|/usr/share/debconf/confmodule|$tmp/confmodule|g" "$src/$script" >"$tmp/$script"
    grep -q "$tmp/confmodule" "$tmp/$script" || fail "$script does not use debconf's confmodule"
done
helper=/usr/lib/linkwatch/linkwatch-helper
run() { : >"$log"; echo "$1" >"$tmp/answer"; shift; PATH="$tmp/bin:$PATH" sh "$tmp/$@" || fail "$* exited $?"; }

# Debian asks only questions of priority high and above on a default install.
run false config configure
grep -Eq '^db_input (high|critical) linkwatch/helper-group$' "$log" || fail "the question is not asked by default: $(cat "$log")"

run false postinst configure
grep -q '^addgroup --system --quiet linkwatch$' "$log" || fail "install did not make the group: $(cat "$log")"
grep -q -- '--add' "$log" && fail "answer no added an override"
grep -q "^setcap -r $helper$" "$log" || fail "answer no left capabilities"

run true postinst configure 0.1.0
grep -q addgroup "$log" && fail "the group was made a second time"
grep -q "^dpkg-statoverride --update --add root linkwatch 0750 $helper$" "$log" || fail "answer yes: $(cat "$log")"
grep -q "^setcap cap_dac_read_search,cap_sys_ptrace,cap_kill,cap_net_admin+p $helper$" "$log" ||
    fail "answer yes set no capabilities: $(cat "$log")"

run true postinst configure 0.1.0
grep -q -- '--add' "$log" && fail "an upgrade added the override again"

run false postinst configure 0.1.0
grep -q "^dpkg-statoverride --remove $helper$" "$log" || fail "answer no kept the override: $(cat "$log")"
grep -q "^setcap -r $helper$" "$log" || fail "answer no kept the capabilities"

# An administrator's own override stays, whatever the answer.
echo "root adm 750 $helper" >"$overrides"
run false postinst configure 0.1.0
grep -q -- '--remove' "$log" && fail "answer no removed the administrator's override"
run true postrm remove
grep -q -- '--remove' "$log" && fail "removal took the administrator's override"

echo "root linkwatch 750 $helper" >"$overrides"
run true postrm remove
grep -q "^dpkg-statoverride --remove $helper$" "$log" || fail "removal left the package's override"
run true postrm purge
grep -q '^db_purge$' "$log" || fail "purge kept the answer"
echo "OK: the maintainer scripts follow the answer"
