#!/usr/bin/env bash
# Builds the Debian package of a build folder with CPack and checks it with
# lintian, which must report no error and no warning. Then unpacks it into a
# scratch root: the manual page names every option that --help names, and
# the unpacked program, run headless from another folder, must find its
# resources in the unpacked /usr/share/carombox (a demo script put there
# decides how long it plays) and write its pictures and sound.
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

# lintian warns when run as root; that line is not about the package.
status=0
lintian --fail-on error,warning "${debs[0]}" > "$work/lintian.txt" 2>&1 || status=$?
grep -v '^running with root privileges' "$work/lintian.txt" || true
[ $status -eq 0 ] || { echo "lintian found faults in the package (status $status)"; exit 1; }
echo "lintian: no error, no warning"

dpkg-deb -x "${debs[0]}" "$work/root"
# The program's user folders are scratch ones, never the real ones.
export HOME=$work/home XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config \
       XDG_CACHE_HOME=$work/cache XDG_VIDEOS_DIR=$work/videos
mkdir "$HOME"
root=$work/root
program=$root/usr/games/carombox

# The manual page is made from --help: every option of the one is in the other.
page=$(gzip -dc "$root/usr/share/man/man6/carombox.6.gz" | sed 's/\\-/-/g')
for option in $("$@" "$program" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
  grep -q -- "$option" <<<"$page" || { echo "the manual page lacks $option"; exit 1; }
done

# The installed demo, shortened: 5 frames of script and 240 after.
printf '1 down L 100 160\n3 down R 380 160\n4 down B 240 300\n5 up B 240 300\n' \
  > "$root/usr/share/carombox/Resources/demo.script"

mkdir "$work/elsewhere"
cd "$work/elsewhere"
"$@" "$program" --headless > out.txt 2> err.txt ||
  { echo "carombox failed:"; cat out.txt err.txt; exit 1; }
cat out.txt err.txt | tail -n 1
grep -q "245 frames played" out.txt err.txt ||
  { echo "did not play the installed demo script"; exit 1; }
for f in carombox-out/audio.wav carombox-out/frame-000245.png; do
  [ -s "$f" ] || { echo "missing $f"; exit 1; }
done
echo "the unpacked package played its own resources from another folder"
