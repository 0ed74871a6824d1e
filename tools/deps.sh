#!/usr/bin/env bash
# Installs the Debian packages that one job needs, if any is missing. Runs
# apt-get as root, or through sudo.
#
#   tools/deps.sh run       building and running the toy (tools/run.sh)
#   tools/deps.sh package   that, and making its Debian package (tools/package.sh)
#   tools/deps.sh web       the browser build (tools/web.sh) and its tests
#   tools/deps.sh test      all of it, and what the tests need (tools/test.sh);
#                           the default
#   tools/deps.sh --check SET   installs nothing; status 0 if SET is all there
set -euo pipefail

# Building and running: the compiler, the libraries, Mesa, the labels' font.
run=(
  g++ cmake ninja-build pkg-config
  libstk-dev libpng-dev zlib1g-dev libsndfile1-dev liblo-dev librtmidi-dev libjack-jackd2-dev
  libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri
  nlohmann-json3-dev libcxxopts-dev
  libfreetype-dev fonts-dejavu-core libsdl2-dev libx11-dev
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev
)
# The Debian package: its dependencies (dpkg-shlibdeps, which CPack runs
# after asking file what each file is), its manual page.
package=(dpkg-dev file help2man)
# The browser build (tools/web.sh): the compiler to WebAssembly and the
# unpacker of the source packages it builds FreeType, libpng and zlib from;
# for its tests a headless browser and Node's WebSocket client for the
# browser's DevTools protocol.
web=(emscripten dpkg-dev chromium node-ws)
# The tests and the tools around them: the sprite generator, unit tests and
# benchmarks, a virtual display, the video tests' reader, the MIDI file
# tests' reader and the JACK server that the live MIDI tests start, the fuzzers and
# RealtimeSanitizer, the linters, the aarch64 cross build and its emulator,
# the desktop, AppStream and package checkers, and the JSON reader with which
# the mutation pass reads CTest's list of tests.
test=(
  libcairo2-dev
  libgtest-dev libbenchmark-dev jq
  xvfb xdotool x11-apps x11-utils
  ffmpeg
  python3-mido jackd2
  clang-22 libclang-rt-22-dev llvm-22
  clang-format-14 clang-tidy-14
  g++-aarch64-linux-gnu qemu-user-static
  desktop-file-utils appstream lintian
)

check=false
if [ "${1:-}" = --check ]; then
  check=true
  shift
fi
case ${1:-test} in
  run) packages=("${run[@]}") ;;
  package) packages=("${run[@]}" "${package[@]}") ;;
  web) packages=("${web[@]}") ;;
  test) packages=("${run[@]}" "${package[@]}" "${web[@]}" "${test[@]}") ;;
  *) echo "usage: tools/deps.sh [--check] [run|package|web|test]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
$check && exit 1

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
echo "Installing: ${missing[*]}"
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends \
  "${missing[@]}"
