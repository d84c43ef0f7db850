#!/usr/bin/env bash
# package.sh BUILD_DIR VERSION FILE...
# Makes the two .deb files from the build tree with cpack into a temporary folder and checks what each holds:
# linkwatch-core the program, the libraries it links, the helper with its question and the command line's
# documents; linkwatch the window, every module and the other libraries, the desktop files, depending on
# linkwatch-core of its own version. No file is in both, every library of the build is in one. Each is unpacked
# with dpkg-deb -x: linkwatch-core alone runs the snapshot, both together run as one program whose modules come
# from its own lib/linkwatch, writing nothing beside it or into HOME. FILE... are the file names of the build's
# engine libraries (lib*) and modules. Exit 77 when the packaging tools are missing.
set -uo pipefail
build=$(realpath "$1") version=$2
private_files=("${@:3}")
for tool in cpack:cmake dpkg-deb:dpkg dpkg-shlibdeps:dpkg-dev file:file readelf:binutils; do
    command -v "${tool%%:*}" >/dev/null || { echo "SKIP: ${tool%%:*} is not installed (package ${tool#*:})"; exit 77; }
done

tmp=$(mktemp -d)
trap 'chmod -R u+w "$tmp"; rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
skip() { echo "SKIP: $*"; exit 77; }
. "$(dirname "$0")/package-root.sh"

# Only the packages are made here: the targets they install come from the build tree as they are.
make_deb "$build" "$version" "$tmp"
core=$(dpkg-deb -f "$core_deb") desktop=$(dpkg-deb -f "$desktop_deb")
echo "$core"
echo "$desktop"
field() { sed -n "s/^$1: //p" <<<"$2"; }
package_version=$(field Version "$core")
[ "$(field Version "$desktop")" = "$package_version" ] || fail "the two packages have different versions"
for control in "$core" "$desktop"; do
    [ "$(field Section "$control")" = net ] || fail "$(field Package "$control"): section is not net"
done
# The helper's system-call filter needs libseccomp2 2.4; the maintainer scripts debconf, setcap and addgroup.
for dependency in 'libseccomp2 (>= 2.4.0)' debconf libcap2-bin adduser; do
    grep -qF "$dependency" <<<"$(field Depends "$core")" || fail "linkwatch-core does not depend on $dependency"
done
# Files of the single package linkwatch of before move to linkwatch-core.
for relation in Replaces Breaks; do
    [ "$(field $relation "$core")" = 'linkwatch (<< 0.1.0-1)' ] ||
        fail "linkwatch-core's $relation is '$(field $relation "$core")', not the package from before the split"
done
# The window's package: the core of its own build, the Qt libraries found by dpkg-shlibdeps, and what Qt
# loads at run time.
desktop_depends=$(field Depends "$desktop")
[[ $desktop_depends == "linkwatch-core (= $package_version),"* ]] ||
    fail "linkwatch does not depend on linkwatch-core (= $package_version): $desktop_depends"
for dependency in libqt6core6 libqt6widgets6 libqt6svg6 libqt6sql6-sqlite; do
    grep -qF "$dependency" <<<"$desktop_depends" || fail "linkwatch does not depend on $dependency"
done

# The question whether the helper's group sees every owner, default no, and the scripts acting on it, in the
# helper's package; the window's package asks nothing.
dpkg-deb -e "$core_deb" "$tmp/control-core" && dpkg-deb -e "$desktop_deb" "$tmp/control-desktop" || fail "dpkg-deb -e"
for f in config templates postinst postrm; do
    [ -f "$tmp/control-core/$f" ] || fail "linkwatch-core has no $f"
done
grep -qx 'Template: linkwatch/helper-group' "$tmp/control-core/templates" || fail "templates lacks the helper question"
grep -qx 'Default: false' "$tmp/control-core/templates" || fail "the helper question does not default to no"
for f in config templates; do
    [ -e "$tmp/control-desktop/$f" ] && fail "linkwatch has a $f of its own"
done

list() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' | sort; }
core_files=$(list "$core_deb") desktop_files=$(list "$desktop_deb")
both=$(comm -12 <(echo "$core_files") <(echo "$desktop_files"))
[ -z "$both" ] || fail "files in both packages: $both"
expect_in() {
    local name=$1 files=$2 f
    shift 2
    for f in "$@"; do
        grep -qxF "$f" <<<"$files" || fail "$name lacks $f"
    done
}
expect_in linkwatch-core "$core_files" usr/bin/linkwatch usr/lib/linkwatch/liblinkwatch-core.so \
    usr/lib/linkwatch/linkwatch-helper usr/share/man/man1/linkwatch.1.gz \
    usr/share/bash-completion/completions/linkwatch usr/lib/systemd/user/linkwatch-record.service \
    usr/share/doc/linkwatch-core/copyright \
    usr/share/doc/linkwatch-core/changelog.Debian.gz
expected=(
    usr/lib/linkwatch/linkwatch-gui.so
    usr/lib/linkwatch/linkwatch-commands.so
    usr/share/polkit-1/actions/io.github.linkwatch.helper.policy
    usr/share/applications/linkwatch.desktop
    usr/share/metainfo/io.github.linkwatch.Linkwatch.metainfo.xml
    usr/share/icons/hicolor/scalable/apps/linkwatch.svg
    usr/share/doc/linkwatch/copyright
    usr/share/doc/linkwatch/changelog.Debian.gz
)
for size in 16 32 48 64 128 256; do
    expected+=("usr/share/icons/hicolor/${size}x${size}/apps/linkwatch.png")
done
# Every module the program loads (the window, the commands, the writers).
for f in "${private_files[@]}"; do
    [[ $f == lib* ]] || expected+=("usr/lib/linkwatch/$f")
done
expect_in linkwatch "$desktop_files" "${expected[@]}"
# Every file the build installs is in one of the two: an install rule without a package's component is not
# packaged at all.
cmake --install "$build" --prefix "$tmp/all/usr" >"$tmp/install.log" 2>&1 ||
    { cat "$tmp/install.log"; fail "cmake --install"; }
unpackaged=$(comm -23 <(cd "$tmp/all" && find . ! -type d | sed 's|^\./||' | sort) \
    <(sort <<<"$core_files"$'\n'"$desktop_files"))
[ -z "$unpackaged" ] || fail "installed but in neither package: $unpackaged"
# Every engine library of the build, whichever folder made it, in one of the two.
[ ${#private_files[@]} -gt 0 ] || fail "no library or module named"
for f in "${private_files[@]}"; do
    [[ $f == lib* ]] && expect_in "the two packages" "$core_files"$'\n'"$desktop_files" "usr/lib/linkwatch/$f"
done

# checked_root DIR: the files unpacked there find each other, and nothing of the build tree: relative run paths
# only, every library resolved.
checked_root() {
    local elf runpath deps
    while IFS= read -r elf; do
        runpath=$(readelf -d "$elf" | grep -oE '(RPATH|RUNPATH).*\[.*\]' | sed 's/.*\[\(.*\)\]/\1/')
        case $runpath in '$ORIGIN' | '$ORIGIN/../lib/linkwatch:$ORIGIN') ;; *) fail "$elf has run path '$runpath'" ;; esac
        deps=$(ldd -r "$elf" 2>&1)
        grep -E 'not found|undefined symbol' <<<"$deps" && fail "$elf has unresolved dependencies"
        grep -E 'liblinkwatch-' <<<"$deps" | grep -vqF "$1/" && fail "$elf uses an engine library outside the package"
    done < <(find "$1/usr/bin" "$1/usr/lib" -type f \( -name linkwatch -o -name '*.so' \))
}

# linkwatch-core alone: a server's install, whole without the window's package.
core_root=$tmp/core-root
dpkg-deb -x "$core_deb" "$core_root" || fail "dpkg-deb -x"
checked_root "$core_root"
out=$(HOME=$tmp "$core_root/usr/bin/linkwatch" --version) || fail "linkwatch-core alone: --version exited $?"
[ "$out" = "linkwatch $version" ] || fail "linkwatch-core alone: --version printed '$out'"
header=$'Proto\tLocal IP and Port\tRemote IP and Port\tState\tProcess Id and Name\tCreated'
out=$(HOME=$tmp "$core_root/usr/bin/linkwatch" --snapshot) || fail "linkwatch-core alone: --snapshot exited $?"
[ "$(head -1 <<<"$out")" = "$header" ] ||
    fail "linkwatch-core alone: --snapshot printed no header: $(head -1 <<<"$out")"

# Both, as a desktop has them.
root=$tmp/root
dpkg-deb -x "$core_deb" "$root" && dpkg-deb -x "$desktop_deb" "$root" || fail "dpkg-deb -x"
for size in 16 32 48 64 128 256; do
    file "$root/usr/share/icons/hicolor/${size}x${size}/apps/linkwatch.png" | grep -q "PNG image data, $size x $size" ||
        fail "the ${size}px icon is not a ${size}x${size} PNG"
done
checked_root "$root"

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
[ "$(head -1 <<<"$out")" = "$header" ] || fail "--snapshot printed no header: $(head -1 <<<"$out")"
# The workbook writer is a module: this loads it from the unpacked lib/linkwatch.
run --snapshot --format xlsx -o "$work/endpoints.xlsx" || fail "--snapshot --format xlsx exited $?"
[ "$(head -c 2 "$work/endpoints.xlsx")" = PK ] || fail "the workbook is not a zip file"

after=$(cd "$root" && find . -printf '%p %s %T@\n' | sort)
[ "$before" = "$after" ] || fail "files changed beside the program: $(diff <(echo "$before") <(echo "$after"))"
[ -z "$(ls -A "$home")" ] || fail "the program wrote into HOME: $(cd "$home" && find .)"
[ "$(ls -A "$work")" = endpoints.xlsx ] || fail "the program wrote into its working folder: $(ls -A "$work")"

if command -v lintian >/dev/null; then
    report=$(lintian "$core_deb" "$desktop_deb" 2>&1)
    echo "$report"
    grep -q '^E:' <<<"$report" && fail "lintian reports errors"
else
    echo "lintian is not installed: packages not checked by it"
fi
echo "OK: $(basename "$core_deb") and $(basename "$desktop_deb") hold their files and run from $root"
