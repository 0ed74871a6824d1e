#!/usr/bin/env bash
# Builds Carombox for the browser into build/web/: index.html, the script,
# the WebAssembly and the resources, a folder any static web server can serve.
#
# FreeType, libpng and zlib are built for WebAssembly from Debian's source
# packages (fetched through a sources list of this build's own, so the
# system's apt configuration is left alone) into build/web-deps/, once: a
# second run finds them there. STK comes from third_party/stk.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh web

# Debian's emscripten finds acorn and the other Node modules it runs here.
export NODE_PATH=/usr/share/nodejs
jobs=$(($(nproc) < 2 ? $(nproc) : 2))
root=$PWD
deps=$root/build/web-deps
prefix=$deps/prefix

(cd third_party/stk && sha256sum --check --quiet SHA256SUMS)

build_deps() {
  local apt=$deps/apt src=$deps/src
  rm -rf "$src" "$prefix" "$deps/zlib" "$deps/libpng" "$deps/freetype"
  mkdir -p "$apt/lists/partial" "$apt/archives/partial" "$src" "$prefix"
  cat >"$apt/sources.list" <<LIST
deb-src http://deb.debian.org/debian bookworm main
LIST
  local opts=(-o "Dir::Etc::SourceList=$apt/sources.list" -o "Dir::Etc::SourceParts=/nonexistent"
              -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache::Archives=$apt/archives"
              -o APT::Get::List-Cleanup=0 -o APT::Sandbox::User="$(id -un)")
  apt-get "${opts[@]}" update -qq
  (cd "$src" && apt-get "${opts[@]}" source -qq zlib libpng1.6 freetype >/dev/null)

  # zlib: its CMake build fails on Debian's tree, and its library is fifteen
  # files, compiled here directly.
  local z
  z=$(find "$src" -maxdepth 1 -type d -name 'zlib-*' | head -1)
  mkdir -p "$deps/zlib" "$prefix/lib" "$prefix/include"
  for f in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate \
           inftrees trees uncompr zutil; do
    emcc -O2 -DHAVE_UNISTD_H -DHAVE_STDARG_H -c "$z/$f.c" -o "$deps/zlib/$f.o"
  done
  emar rcs "$prefix/lib/libz.a" "$deps"/zlib/*.o
  cp "$z/zlib.h" "$z/zconf.h" "$prefix/include/"

  local png ft
  png=$(find "$src" -maxdepth 1 -type d -name 'libpng1.6-*' | head -1)
  emcmake cmake -S "$png" -B "$deps/libpng" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DPNG_SHARED=OFF -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DPNG_HARDWARE_OPTIMIZATIONS=OFF -DZLIB_INCLUDE_DIR="$prefix/include" \
    -DZLIB_LIBRARY="$prefix/lib/libz.a" >/dev/null
  cmake --build "$deps/libpng" -j "$jobs" --target install >/dev/null

  ft=$(find "$src" -maxdepth 1 -type d -name 'freetype-*' | head -1)
  emcmake cmake -S "$ft" -B "$deps/freetype" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF -DFT_REQUIRE_ZLIB=ON \
    -DZLIB_INCLUDE_DIR="$prefix/include" -DZLIB_LIBRARY="$prefix/lib/libz.a" -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON -DFT_DISABLE_HARFBUZZ=ON \
    -DFT_DISABLE_BROTLI=ON >/dev/null
  cmake --build "$deps/freetype" -j "$jobs" --target install >/dev/null
  touch "$prefix/.built"
}

if [ ! -e "$prefix/.built" ]; then
  echo "Building FreeType, libpng and zlib for WebAssembly (once, into $deps)"
  build_deps
fi

cmake --preset web >/dev/null
cmake --build --preset web -j "$jobs"
echo "The page is in build/web/: serve that folder (for example: python3 -m http.server -d build/web)"
