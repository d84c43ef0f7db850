#!/usr/bin/env bash
# Builds the two Debian packages in build-package/ (or $LINKWATCH_PACKAGE_DIR): linkwatch-core_<version>_<arch>.deb
# (the program without Qt or a desktop: snapshot, watch, the privileged helper) and linkwatch_<version>_<arch>.deb
# (the window, the network commands and the writers, which need linkwatch-core). A release build of the program
# alone (no tests, no benchmarks) with Debian's hardening flags, then cpack.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${LINKWATCH_PACKAGE_DIR:-$top/build-package}
"$top/scripts/setup.sh"
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
if [ ! -f "$build/CMakeCache.txt" ]; then
    # The compiler and linker flags Debian builds its own packages with (fortify, stack protector, bindnow).
    CXXFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
        LDFLAGS="$(dpkg-buildflags --get LDFLAGS)" \
        cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DLINKWATCH_TESTS=OFF -DLINKWATCH_BENCH=OFF >/dev/null
fi
cmake --build "$build" -j"$(nproc)"
rm -f "$build"/linkwatch_*.deb "$build"/linkwatch-core_*.deb
(cd "$build" && cpack -G DEB -B "$build" >/dev/null)
core=$(ls "$build"/linkwatch-core_*.deb)
desktop=$(ls "$build"/linkwatch_*.deb)
echo "Built $core"
echo "Built $desktop"
echo "Install on a server (the command line, no desktop): sudo apt-get install $core"
echo "Install on a desktop (the window too): sudo apt-get install $core $desktop"
