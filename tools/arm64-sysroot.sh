#!/usr/bin/env bash
# Builds the arm64 sysroot for the cross build: Debian's arm64 builds of the
# libraries Carombox uses (and of everything they need at run time), unpacked
# with dpkg-deb into a folder of the build's own, so that nothing arm64 is
# installed beside the machine's amd64 packages. Run again, it does nothing
# unless the list of packages or their versions changed.
#
#   tools/arm64-sysroot.sh [SYSROOT]      (default build/arm64-sysroot)
set -euo pipefail
cd "$(dirname "$0")/.."
sysroot=${1:-build/arm64-sysroot}
debs=build/arm64-debs

# The development packages the build needs; their dependencies follow.
wanted=(
  libc6-dev libstdc++-12-dev
  libstk-dev libpng-dev libsndfile1-dev libfreetype-dev libsdl2-dev
  libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri
  libgtest-dev libbenchmark-dev
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev
  liblo-dev librtmidi-dev libjack-jackd2-dev
)
# Architecture-independent headers, taken as they are (the X11 protocol
# headers among them, which Xlib's pkg-config file requires).
indep=(nlohmann-json3-dev libcxxopts-dev x11proto-dev)

# Built already from the same list, and apt's package lists have not changed
# since: nothing to do.
asked="${wanted[*]} ${indep[*]}"
if [ -f "$sysroot/.packages" ] && [ "$(cat "$sysroot/.asked" 2>/dev/null)" = "$asked" ] &&
  [ -z "$(find /var/lib/apt/lists -maxdepth 1 -name '*_Packages*' -newer "$sysroot/.packages")" ]; then
  exit 0
fi

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  "${as_root[@]}" dpkg --add-architecture arm64
  "${as_root[@]}" apt-get update -qq
elif ! apt-cache show libc6:arm64 >/dev/null 2>&1; then
  "${as_root[@]}" apt-get update -qq
fi

# The closure of their dependencies, less the programs (interpreters, package
# tools, code generators) that a library folder has no use for.
mapfile -t packages < <(
  apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
    --no-replaces --no-enhances "${wanted[@]/%/:arm64}" 2>/dev/null |
    grep -E '^[a-z0-9].*:arm64$' |
    grep -Ev '^(python3|libpython3|dpkg|tar|sed|sysvinit-utils|install-info|cdebconf|xfonts-utils|pkg-config|pkgconf|libglib2.0-bin|libglib2.0-dev-bin|libwayland-bin|libc-dev-bin|shared-mime-info|fontconfig:|rpcsvc-proto|gir1.2)' |
    sort -u
)
packages+=("${indep[@]}")

# The exact versions name the sysroot: the same list is the same sysroot.
versions=$(apt-cache policy "${packages[@]}" 2>/dev/null |
  awk '/^[^ ]/ { p = $1; sub(/:$/, "", p) } /Candidate:/ { print p, $2 }')
if [ -f "$sysroot/.packages" ] && [ "$(cat "$sysroot/.packages")" = "$versions" ]; then
  touch "$sysroot/.packages"
  echo "$asked" > "$sysroot/.asked"
  exit 0
fi

echo "arm64 sysroot: fetching ${#packages[@]} packages into $debs"
mkdir -p "$debs"
(cd "$debs" && apt-get download -qq -o APT::Sandbox::User=root "${packages[@]}")

echo "arm64 sysroot: unpacking into $sysroot"
rm -rf "$sysroot"
mkdir -p "$sysroot/DEBIAN"
control=$(mktemp -d)
trap 'rm -rf "$control"' EXIT
while read -r pkg version; do
  name=${pkg%:arm64}
  # apt-get download names a file NAME_VERSION_ARCH.deb, the epoch's colon
  # written %3a.
  found=("$debs/${name}_${version/:/%3a}_"*.deb)
  [ -f "${found[0]}" ] || { echo "arm64 sysroot: no download of $pkg $version" >&2; exit 1; }
  dpkg-deb -x "${found[0]}" "$sysroot"

  # What a library package promises (its symbols and shlibs files) goes where
  # dpkg-shlibdeps looks for the libraries of a package being built, so that
  # CPack computes the arm64 package's dependencies from Debian's own data.
  [[ $name == lib* ]] || continue
  rm -rf "$control/c"
  dpkg-deb -e "${found[0]}" "$control/c"
  [ -f "$control/c/symbols" ] && cat "$control/c/symbols" >> "$sysroot/DEBIAN/symbols"
  [ -f "$control/c/shlibs" ] || continue
  # A library with a shlibs file only (NAME VERSION DEPENDENCY): its soname
  # is NAME.so.VERSION or NAME-VERSION.so.
  grep -v '^udeb:' "$control/c/shlibs" | while read -r lib soversion dep; do
    for soname in "$lib.so.$soversion" "$lib-$soversion.so"; do
      grep -qs "^$soname " "$control/c/symbols" || echo "$soname $dep"
    done
  done >> "$sysroot/DEBIAN/symbols"
done <<< "$versions"

# Links that point at an absolute path would leave the sysroot for the
# machine's own (amd64) files: point them inside it.
find "$sysroot" -type l -lname '/*' | while read -r link; do
  ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" "$sysroot$(readlink "$link")")" "$link"
done


echo "$versions" > "$sysroot/.packages"
echo "$asked" > "$sysroot/.asked"
echo "arm64 sysroot: ready in $sysroot"
