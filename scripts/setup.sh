#!/usr/bin/env bash
# Installs what Linkwatch needs from Debian's packages, only when something is missing.
set -euo pipefail

packages=(
    g++ cmake make ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6 libqt6sql6-sqlite
    libgtest-dev libpcre2-dev libxlsxwriter-dev zlib1g-dev
    xvfb xauth fonts-dejavu-core iproute2 locales
    dpkg-dev file desktop-file-utils appstream groff lintian
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
sudo_cmd=()
if [ "$(id -u)" -ne 0 ] && { [ ${#missing[@]} -gt 0 ] || ! locale -a | grep -qi '^de_DE\.utf-\?8$'; }; then
    command -v sudo >/dev/null || { echo "Need root or sudo to install: ${missing[*]} de_DE.UTF-8" >&2; exit 1; }
    sudo_cmd=(sudo)
fi
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# A comma-decimal locale, for the tests of number texts that must not follow the locale.
if ! locale -a | grep -qi '^de_DE\.utf-\?8$'; then
    "${sudo_cmd[@]}" localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
