# Sourced by the package tests: the .deb made from a build tree, and a throw-away copy of the root file system
# to install it in. The sourcing script defines skip and fail.

# make_deb BUILD VERSION TMP: makes the two packages in TMP/out and sets core_deb (linkwatch-core, the program
# without a desktop) and desktop_deb (linkwatch, the window and the modules) to their paths. VERSION is the
# program's; the packages add their packaging number to it.
make_deb() {
    (cd "$1" && cpack -G DEB -B "$3/out" >"$3/cpack.log" 2>&1) || { cat "$3/cpack.log"; fail "cpack"; }
    core_deb=$(ls "$3"/out/linkwatch-core_"$2"-*_*.deb 2>/dev/null)
    desktop_deb=$(ls "$3"/out/linkwatch_"$2"-*_*.deb 2>/dev/null)
    [ -f "$core_deb" ] || { cat "$3/cpack.log"; fail "no linkwatch-core_$2-*_*.deb made"; }
    [ -f "$desktop_deb" ] || { cat "$3/cpack.log"; fail "no linkwatch_$2-*_*.deb made"; }
}

# make_single_package CORE_DEB DESKTOP_DEB OUT DIR: the single package linkwatch 0.1.0 from before linkwatch-core,
# made in DIR of the files of both packages and the scripts that then asked the question, written to OUT.
make_single_package() {
    local dir=$4
    dpkg-deb -x "$1" "$dir" && dpkg-deb -x "$2" "$dir" && dpkg-deb -e "$1" "$dir/DEBIAN" ||
        fail "cannot unpack the packages"
    rm -rf "$dir/usr/share/doc/linkwatch-core" "$dir/usr/share/lintian" "$dir/DEBIAN/md5sums"
    printf '%s\n' "Package: linkwatch" "Version: 0.1.0" "Architecture: $(dpkg-deb -f "$1" Architecture)" \
        "Maintainer: $(dpkg-deb -f "$1" Maintainer)" "Section: net" "Priority: optional" \
        "Description: monitor of the machine's TCP and UDP connections" >"$dir/DEBIAN/control"
    dpkg-deb --root-owner-group --build "$dir" "$3" >/dev/null || fail "cannot make the single package"
}

# copy_of_root NS DEB...: in a private mount namespace, a copy-on-write view of / at NS/root (changes kept in
# memory, gone with the namespace) with /dev and /proc, and the packages in its /var/cache/linkwatch-test;
# sets root and log. in_cache DEB names a package's file as the copy sees it.
copy_of_root() {
    local ns=$1
    mount -t tmpfs -o mode=0755 linkwatch-test "$ns" || skip "tmpfs cannot be mounted"
    mkdir "$ns/upper" "$ns/work" "$ns/root"
    root=$ns/root log=$ns/log
    mount -t overlay overlay -o "lowerdir=/,upperdir=$ns/upper,workdir=$ns/work" "$root" 2>&1 ||
        skip "no overlay file system over / here"
    [ -x "$root/usr/bin/dpkg" ] && [ -f "$root/var/lib/dpkg/status" ] ||
        skip "/usr or /var is a file system of its own, not seen in the overlay of /"
    mount --rbind /dev "$root/dev" && mount -t proc proc "$root/proc" ||
        skip "/dev or /proc cannot be mounted in the copy"
    # The copy of /tmp may be a separate (so unseen) file system: the packages go beside dpkg's own files.
    shift
    mkdir -p "$root/var/cache/linkwatch-test" && cp "$@" "$root/var/cache/linkwatch-test/" ||
        fail "cannot copy the packages into the copy of /"
}
in_cache() { echo "/var/cache/linkwatch-test/$(basename "$1")"; }

# A command inside the copy, with a clean environment; its output is kept in log for the failure message.
in_root() {
    chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive \
        TERM=dumb "$@" >"$log" 2>&1
}
must() { in_root "$@" || { local status=$?; cat "$log"; fail "'$*' exited $status"; }; }

# apt_plan DEB...: the packages apt would install or upgrade to install these files, one a line (simulated).
apt_plan() {
    chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 apt-get install -s --no-install-recommends \
        "$@" 2>&1 | awk '$1 == "Inst" { print $2 }'
}
# apt_install DEB...: installs the files with apt, as a user would, when it needs nothing but what this machine
# has installed already (nothing is downloaded): else the test is skipped.
apt_install() {
    local deb ours="" extra
    for deb in "$@"; do ours+="$(dpkg-deb -f "$root$deb" Package)"$'\n'; done
    extra=$(apt_plan "$@" | grep -vxF "${ours%$'\n'}")
    [ -z "$extra" ] || skip "apt would download packages this machine has not got:" $extra
    must apt-get install -y --no-install-recommends "$@"
}
