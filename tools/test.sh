#!/usr/bin/env bash
# Builds Carombox and runs every test: plainly, under AddressSanitizer with
# UndefinedBehaviorSanitizer (the random performances of the chaos tests
# included), the thread hand-off under ThreadSanitizer, and the audio callback
# path under RealtimeSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
# Each stage's header says when it starts, so a slow stage shows in the log.
stage() { echo "=== $1 (at $((SECONDS / 60)) min $((SECONDS % 60)) s)"; }
stage deps
tools/deps.sh test

# Formatting and clang-tidy first: a slip fails in minutes, not after the
# builds.
stage lint
tools/lint.sh

jobs=$(nproc)
for preset in release asan; do
  stage "$preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done

# The browser build (its libraries built once into build/web-deps) and its
# tests: STK in WebAssembly against the native build, the page in headless
# Chromium.
stage web
tools/web.sh
tests/web/run.sh

# ThreadSanitizer runs only the tests labelled threads, so only their binary
# is built.
stage tsan
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs" --target handoff_tests
ctest --preset tsan -j "$jobs"

# The audio callback path under RealtimeSanitizer (clang 22): the audio and
# hand-off tests fail on any lock, allocation, print or sleep in a real-time
# context.
stage rtsan
cmake --preset rtsan >/dev/null
cmake --build --preset rtsan -j "$jobs" --target playfield_tests handoff_tests
ctest --preset rtsan -j "$jobs"

stage fuzz
tools/fuzz.sh 30

# The aarch64 cross build on Debian's arm64 libraries (a sysroot of its own,
# made once), its tests under qemu-user, among them the same performance
# played by the release build above and compared, and the arm64 package.
stage arm64
tools/arm64-sysroot.sh
cmake --preset arm64 >/dev/null
cmake --build --preset arm64 -j "$jobs"
ctest --preset arm64 -j "$jobs"
stage done
