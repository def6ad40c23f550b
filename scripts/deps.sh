#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only when some
# are missing; does nothing on a machine that has them all.
set -euo pipefail

PACKAGES=(
  g++ cmake ninja-build pkg-config
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libxres-dev
  zlib1g-dev libpng-dev libjpeg-dev
  libexpat1-dev libpixman-1-dev
  sox libsox-fmt-base vorbis-tools libvorbisidec-dev
  libmpg123-dev libopenmpt-dev lame
  lld
  libsdl2-dev libx11-dev libxss-dev libxfixes-dev xvfb xauth xdotool x11-apps x11-xkb-utils x11-xserver-utils xprintidle x11-utils
  xfonts-base
  libfreetype-dev fonts-dejavu-core
  librsvg2-bin
)

missing=()
# One question to the package database for the whole list: a machine that
# has everything answers in a fraction of a second.
declare -A installed=()
while read -r name status; do
  [ "$status" = "installed" ] && installed[$name]=1
done < <(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${PACKAGES[@]}" 2>/dev/null || true)
for p in "${PACKAGES[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing missing packages: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
