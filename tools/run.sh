#!/usr/bin/env bash
# Builds Carombox and runs it, installing only what building and running need.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh run
tools/configure.sh
cmake --build --preset release --target carombox
exec build/release/carombox "$@"
