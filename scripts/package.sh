#!/usr/bin/env bash
# Builds the Debian package linkwatch_<version>_<arch>.deb in build-package/ (or $LINKWATCH_PACKAGE_DIR):
# a release build of the program alone (no tests, no benchmarks) with Debian's hardening flags, then cpack.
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
rm -f "$build"/linkwatch_*.deb
(cd "$build" && cpack -G DEB -B "$build" >/dev/null)
deb=$(ls "$build"/linkwatch_*.deb)
echo "Built $deb"
echo "Install it with: sudo apt-get install $deb"
