#!/usr/bin/env bash
# Builds the Debian package of a build folder with CPack, unpacks it into a
# scratch root, and runs the unpacked program headless from another folder:
# it must find its resources in the unpacked /usr/share/carombox (a demo
# script put there decides how long it plays) and write its pictures and
# sound.
#
#   tests/package_test.sh BUILD_DIR [EMULATOR ARGS...]
set -euo pipefail
build=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpack --config "$build/CPackConfig.cmake" -B "$work/package" > "$work/cpack.log" ||
  { cat "$work/cpack.log"; exit 1; }
debs=("$work"/package/carombox_*.deb)
[ -f "${debs[0]}" ] || { echo "no package made"; cat "$work/cpack.log"; exit 1; }
echo "package: $(basename "${debs[0]}")"
dpkg-deb -f "${debs[0]}" Depends
dpkg-deb -x "${debs[0]}" "$work/root"
root=$work/root

# The installed demo, shortened: 5 frames of script and 240 after.
printf '1 down L 100 160\n3 down R 380 160\n4 down B 240 300\n5 up B 240 300\n' \
  > "$root/usr/share/carombox/Resources/demo.script"

mkdir "$work/elsewhere"
cd "$work/elsewhere"
"$@" "$root/usr/bin/carombox" --headless > out.txt 2> err.txt ||
  { echo "carombox failed:"; cat out.txt err.txt; exit 1; }
cat out.txt err.txt | tail -n 1
grep -q "245 frames played" out.txt err.txt ||
  { echo "did not play the installed demo script"; exit 1; }
for f in carombox-out/audio.wav carombox-out/frame-000245.png; do
  [ -s "$f" ] || { echo "missing $f"; exit 1; }
done
echo "the unpacked package played its own resources from another folder"
