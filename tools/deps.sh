#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need, if any
# is missing. Runs apt-get as root, or through sudo.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  libstk-dev libpng-dev libsndfile1-dev libcairo2-dev
  libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri
  libgtest-dev libbenchmark-dev nlohmann-json3-dev
  libcxxopts-dev
  libfreetype-dev fonts-dejavu-core libsdl2-dev libx11-dev
  xvfb xdotool x11-apps
  x11-utils desktop-file-utils appstream
  clang-22 libclang-rt-22-dev llvm-22
  clang-format-14 clang-tidy-14
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev ffmpeg
  g++-aarch64-linux-gnu qemu-user-static dpkg-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
echo "Installing: ${missing[*]}"
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends \
  "${missing[@]}"
