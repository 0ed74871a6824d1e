#!/usr/bin/env bash
# The browser build's tests (the web stage of tools/test.sh), after
# tools/web.sh has built the page and the release preset the native programs:
# STK compiled to WebAssembly gives the native build's samples, and the page
# plays in headless Chromium (page_test.js), starts offline after one visit
# and after a rebuild (offline_test.js), records a video (record_test.js) and
# plays a performance in its address as the native player plays it
# (link_test.js); their screenshots and the video go to build/web-test.
set -euo pipefail
cd "$(dirname "$0")/../.."
export NODE_PATH=/usr/share/nodejs
out=build/web-test
mkdir -p "$out"

echo "--- STK in WebAssembly against the native build"
cmake --build --preset release --target stk_samples >/dev/null
build/release/tests/stk_samples >"$out/stk-native.txt"
node --no-experimental-fetch build/web-cmake/stk_samples.js >"$out/stk-wasm.txt"
if ! cmp -s "$out/stk-native.txt" "$out/stk-wasm.txt"; then
  echo "FAIL STK's samples differ between the native and the wasm build:"
  diff "$out/stk-native.txt" "$out/stk-wasm.txt" | head -5
  exit 1
fi
echo "ok   $(grep -c '^seed' "$out/stk-native.txt") voices, $(wc -l <"$out/stk-native.txt") lines: the same samples"

echo "--- the page in headless Chromium"
# The native player's picture of the aim the page test makes, at the page's
# two pixels a point: the aim line's width to compare with.
cmake --build --preset release --target carombox >/dev/null
printf '1 down A 180 200\n3 down B 280 200\n10 down C 60 60\n' >"$out/aim.script"
build/release/carombox --headless --script "$out/aim.script" --frames 14 --snapshots 8,14 \
  --scale 2 --seed 1 --out "$out/native-aim" >"$out/native-aim.log" 2>&1
node tests/web/page_test.js build/web "$out" "$out/native-aim"

echo "--- offline after one visit, and a rebuilt page replacing the kept one"
node tests/web/offline_test.js build/web "$out" "$PWD"

echo "--- recording a video with its sound"
node tests/web/record_test.js build/web "$out"

echo "--- a performance as a link, against the native player"
node tests/web/link_test.js build/web "$out/link" build/release/carombox
