#!/usr/bin/env bash
# Builds Carombox and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target carombox
exec build/release/carombox "$@"
