#!/usr/bin/env bash
# Builds the libFuzzer targets (preset fuzz: clang with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a bounded time, starting from
# the seed corpus in tests/fuzz/corpus. A crash, leak or sanitizer report
# fails the run; the input that found it is left in build/fuzz/findings.
#   tools/fuzz.sh [SECONDS]    (default 60 per target)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}

cmake --preset fuzz >/dev/null
# The fuzz build runs no CTest; its compile commands are checked here.
cmake -DBUILD_DIR=build/fuzz -DSOURCE_DIR="$PWD" -P tests/fp_contract_check.cmake
cmake --build build/fuzz --target fuzz_script fuzz_interface -j "$(nproc)"

findings=build/fuzz/findings
mkdir -p "$findings"
status=0
for target in script interface; do
  # New inputs go to a scratch folder, so the corpus in the tree stays small.
  work=$(mktemp -d)
  extra=()
  [ -f "tests/fuzz/$target.dict" ] && extra+=("-dict=tests/fuzz/$target.dict")
  echo "=== fuzz_$target for ${seconds}s"
  if ! "build/fuzz/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len=8192 \
      -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$findings/$target-" "${extra[@]}" \
      "$work" "tests/fuzz/corpus/$target"; then
    echo "fuzz_$target found a fault; its input is in $findings" >&2
    status=1
  fi
  rm -rf "$work"
done
exit $status
