#!/usr/bin/env bash
# Configures the release build (build/release). Where the test set of
# tools/deps.sh is not installed (a player's machine after tools/run.sh or
# tools/package.sh), the tests, the benchmarks and the sprite generator are
# left out, as their packages are missing; the release preset puts them back
# (tools/test.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
without=()
tools/deps.sh --check test ||
  without=(-DCAROMBOX_TESTS=OFF -DCAROMBOX_BENCH=OFF -DCAROMBOX_SPRITES=OFF)
cmake --preset release "${without[@]}" >/dev/null
