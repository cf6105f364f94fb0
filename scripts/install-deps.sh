#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Kestrin need, if any is missing.
set -euo pipefail

packages=(
    cmake g++ make pkg-config
    libogre-1.12-dev libois-dev libsdl2-dev libx11-dev libgl-dev libgl1-mesa-dri
    fonts-dejavu-core xfonts-base
    libgtest-dev libpng-dev xvfb xauth x11-utils xdotool
    valgrind
    nlohmann-json3-dev
    python3 python3-numpy python3-scipy python3-matplotlib python3-pytest python3-jsonschema
)

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
        missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
