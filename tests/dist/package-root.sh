# Sourced by the package tests: the .deb made from a build tree, and a throw-away copy of the root file system
# to install it in. The sourcing script defines skip and fail.

# make_deb BUILD VERSION TMP: makes the package in TMP/out and sets deb to its path.
make_deb() {
    (cd "$1" && cpack -G DEB -B "$3/out" >"$3/cpack.log" 2>&1) || { cat "$3/cpack.log"; fail "cpack"; }
    deb=$(ls "$3"/out/linkwatch_"$2"_*.deb 2>/dev/null)
    [ -f "$deb" ] || { cat "$3/cpack.log"; fail "no linkwatch_$2_*.deb made"; }
}

# copy_of_root NS DEB: in a private mount namespace, a copy-on-write view of / at NS/root (changes kept in
# memory, gone with the namespace) with /dev and /proc, and the package at /var/cache/linkwatch-test.deb in it;
# sets root and log.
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
    # The copy of /tmp may be a separate (so unseen) file system: the package goes beside dpkg's own files.
    cp "$2" "$root/var/cache/linkwatch-test.deb" || fail "cannot copy the package into the copy of /"
}

# A command inside the copy, with a clean environment; its output is kept in log for the failure message.
in_root() {
    chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive \
        TERM=dumb "$@" >"$log" 2>&1
}
must() { in_root "$@" || { cat "$log"; fail "'$*' exited $?"; }; }
