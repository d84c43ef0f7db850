#!/usr/bin/env bash
# package.sh BUILD_DIR VERSION
# Makes the .deb from the build tree with cpack into a temporary folder, unpacks it with dpkg-deb -x, and runs
# the unpacked program with an empty HOME: the modules must come from its own lib/linkwatch, and nothing may be
# written beside it or into HOME. Exit 77 when the packaging tools are missing.
set -uo pipefail
build=$(realpath "$1") version=$2
for tool in cpack:cmake dpkg-deb:dpkg dpkg-shlibdeps:dpkg-dev file:file readelf:binutils; do
    command -v "${tool%%:*}" >/dev/null || { echo "SKIP: ${tool%%:*} is not installed (package ${tool#*:})"; exit 77; }
done

tmp=$(mktemp -d)
trap 'chmod -R u+w "$tmp"; rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# Only the package is made here: the targets it installs come from the build tree as they are.
(cd "$build" && cpack -G DEB -B "$tmp/out" >"$tmp/cpack.log" 2>&1) || { cat "$tmp/cpack.log"; fail "cpack"; }
deb=$(ls "$tmp"/out/linkwatch_"$version"_*.deb 2>/dev/null)
[ -f "$deb" ] || { cat "$tmp/cpack.log"; fail "no linkwatch_${version}_*.deb made"; }

control=$(dpkg-deb -f "$deb")
echo "$control"
grep -q '^Section: net$' <<<"$control" || fail "section is not net"
# The dependencies come from the binaries.
grep -qE '^Depends: .*libqt6core6' <<<"$control" || fail "Depends lacks the Qt libraries found by dpkg-shlibdeps"
grep -qE '^Depends: .*libseccomp2' <<<"$control" || fail "Depends lacks libseccomp2, which the helper's system-call filter needs"

# The question whether the helper's group sees every owner, default no, and the scripts acting on it.
dpkg-deb -e "$deb" "$tmp/control" || fail "dpkg-deb -e"
for f in config templates postinst postrm; do
    [ -f "$tmp/control/$f" ] || fail "the package has no $f"
done
grep -qx 'Template: linkwatch/helper-group' "$tmp/control/templates" || fail "templates lacks the helper question"
grep -qx 'Default: false' "$tmp/control/templates" || fail "the helper question does not default to no"

root=$tmp/root
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x"
expected=(
    usr/bin/linkwatch
    usr/lib/linkwatch/linkwatch-gui.so
    usr/lib/linkwatch/linkwatch-writers.so
    usr/lib/linkwatch/linkwatch-helper
    usr/share/polkit-1/actions/io.github.linkwatch.helper.policy
    usr/share/applications/linkwatch.desktop
    usr/share/metainfo/io.github.linkwatch.Linkwatch.metainfo.xml
    usr/share/icons/hicolor/scalable/apps/linkwatch.svg
    usr/share/man/man1/linkwatch.1.gz
    usr/share/bash-completion/completions/linkwatch
    usr/share/doc/linkwatch/copyright
    usr/share/doc/linkwatch/changelog.gz
)
for size in 16 32 48 64 128 256; do
    expected+=("usr/share/icons/hicolor/${size}x${size}/apps/linkwatch.png")
done
# Every engine library of the build, whichever folder made it.
for lib in "$build"/liblinkwatch-*.so; do
    [ -e "$lib" ] && expected+=("usr/lib/linkwatch/$(basename "$lib")")
done
for f in "${expected[@]}"; do
    [ -f "$root/$f" ] || fail "the package lacks $f"
done
for size in 16 32 48 64 128 256; do
    file "$root/usr/share/icons/hicolor/${size}x${size}/apps/linkwatch.png" | grep -q "PNG image data, $size x $size" ||
        fail "the ${size}px icon is not a ${size}x${size} PNG"
done

# The unpacked files find each other, and nothing of the build tree: relative run paths only.
while IFS= read -r elf; do
    runpath=$(readelf -d "$elf" | grep -oE '(RPATH|RUNPATH).*\[.*\]' | sed 's/.*\[\(.*\)\]/\1/')
    case $runpath in '$ORIGIN' | '$ORIGIN/../lib/linkwatch:$ORIGIN') ;; *) fail "$elf has run path '$runpath'" ;; esac
    deps=$(ldd -r "$elf" 2>&1)
    grep -E 'not found|undefined symbol' <<<"$deps" && fail "$elf has unresolved dependencies"
    grep -E 'liblinkwatch-' <<<"$deps" | grep -vqF "$root/" && fail "$elf uses an engine library outside the package"
done < <(find "$root/usr/bin" "$root/usr/lib" -type f \( -name linkwatch -o -name '*.so' \))

# Run it as a user would: empty HOME, no data folder variables, in a folder of its own.
home=$tmp/home work=$tmp/work
mkdir -p "$home" "$work"
chmod -R a-w "$root"
before=$(cd "$root" && find . -printf '%p %s %T@\n' | sort)
run() { (cd "$work" && env -u LINKWATCH_HOME -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u XDG_CACHE_HOME HOME="$home" \
    "$root/usr/bin/linkwatch" "$@"); }

out=$(run --version) || fail "--version exited $?"
[ "$out" = "linkwatch $version" ] || fail "--version printed '$out'"
out=$(run --snapshot) || fail "--snapshot exited $?"
[ "$(head -1 <<<"$out")" = $'Proto\tLocal IP and Port\tRemote IP and Port\tState\tProcess Id and Name\tCreated' ] ||
    fail "--snapshot printed no header: $(head -1 <<<"$out")"
# The workbook writer is a module: this loads it from the unpacked lib/linkwatch.
run --snapshot --format xlsx -o "$work/endpoints.xlsx" || fail "--snapshot --format xlsx exited $?"
[ "$(head -c 2 "$work/endpoints.xlsx")" = PK ] || fail "the workbook is not a zip file"

after=$(cd "$root" && find . -printf '%p %s %T@\n' | sort)
[ "$before" = "$after" ] || fail "files changed beside the program: $(diff <(echo "$before") <(echo "$after"))"
[ -z "$(ls -A "$home")" ] || fail "the program wrote into HOME: $(cd "$home" && find .)"
[ "$(ls -A "$work")" = endpoints.xlsx ] || fail "the program wrote into its working folder: $(ls -A "$work")"

if command -v lintian >/dev/null; then
    report=$(lintian "$deb" 2>&1)
    echo "$report"
    grep -q '^E:' <<<"$report" && fail "lintian reports errors"
else
    echo "lintian is not installed: package not checked by it"
fi
echo "OK: $(basename "$deb") installs and runs from $root"
