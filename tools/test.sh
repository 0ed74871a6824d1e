#!/usr/bin/env bash
# Builds Carombox and runs every test: plainly, under AddressSanitizer with
# UndefinedBehaviorSanitizer, and the thread hand-off under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh

jobs=$(nproc)
for preset in release asan tsan; do
  echo "=== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done

echo "=== fuzz"
tools/fuzz.sh 60
