#!/usr/bin/env bash
# Builds the Debian package of this machine's kind from the release build:
# build/release/carombox_VERSION_ARCH.deb, which `apt install ./FILE` installs
# on any Debian 12 machine of that kind.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh package
tools/configure.sh
cmake --build --preset release
(cd build/release && cpack >/dev/null)
debs=(build/release/carombox_*.deb)
echo "made ${debs[*]}; install it with: apt install ./${debs[0]}"
