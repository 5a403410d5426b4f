#!/usr/bin/env bash
# Atalaya TCP on a Debian 12 machine:
#   tools/atalaya.sh run    install what is missing, build, start the program
#   tools/atalaya.sh test   install what is missing, build, run every test
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$here/build"
mode=${1:-run}

packages=(
  cmake ninja-build g++ pkg-config libgtest-dev
  qt6-base-dev qt6-serialport-dev qt6-multimedia-dev libxkbcommon-dev libgl-dev fonts-dejavu-core
  libcurl4-openssl-dev openssl
)
test_packages=(
  python3 python3-aiosmtpd socat iproute2 nftables libcap2-bin iputils-ping
  xvfb xauth x11-utils imagemagick trayer
  pulseaudio pulseaudio-utils
)

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

install_missing() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

build_all() {
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" --parallel "$(nproc)"
}

case "$mode" in
  run)
    install_missing "${packages[@]}"
    build_all
    cd "$here"   # the sound files are looked up in the folder the program is started from
    exec "$build/AtalayaTCPPingRS232"
    ;;
  test)
    install_missing "${packages[@]}" "${test_packages[@]}"
    build_all
    cd "$build"
    exec ctest --output-on-failure --parallel "$(nproc)" --timeout 900
    ;;
  *)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac
