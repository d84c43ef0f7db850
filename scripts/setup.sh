#!/usr/bin/env bash
# Installs what Linkwatch needs from Debian's packages, only when something is missing.
set -euo pipefail

packages=(
    g++ cmake make ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6 libqt6sql6-sqlite
    libgtest-dev libpcre2-dev libxlsxwriter-dev zlib1g-dev libsqlite3-dev
    xvfb xauth fonts-dejavu-core iproute2 locales
    dpkg-dev file desktop-file-utils appstream groff lintian
    nftables
    clang libclang-rt-14-dev libcap2-bin util-linux libxml2-utils polkitd pkexec dbus-daemon dbus-bin
    libldns-dev knot knot-dnsutils
    libseccomp-dev
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null || { echo "Need root or sudo to install: ${missing[*]}" >&2; exit 1; }
    fi
    "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Locales some tests need: a 12-hour one for the window's time format, a comma-decimal one for number texts
# that must not follow the locale.
for loc in en_US de_DE; do
    if ! locale -a 2>/dev/null | grep -qix "$loc\.utf-\?8"; then
        if [ "$(id -u)" -eq 0 ] || command -v sudo >/dev/null; then
            "${sudo_cmd[@]}" localedef -i "$loc" -f UTF-8 "$loc.UTF-8"
        fi
    fi
done
