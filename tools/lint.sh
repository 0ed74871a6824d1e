#!/usr/bin/env bash
# Checks our own sources (not the third-party headers they include): their
# formatting against .clang-format, then clang-tidy's bugprone and performance
# checks (.clang-tidy) with the compile commands of the release preset, which
# is configured first if it is not yet. Any finding fails the run.
#   tools/lint.sh           both
#   tools/lint.sh format    formatting only (fix with clang-format-14 -i FILE)
#   tools/lint.sh REGEX     formatting, then clang-tidy on the matching files only
set -euo pipefail
cd "$(dirname "$0")/.."

# The versions in tools/deps.sh: another clang-format may lay code out
# differently.
format=clang-format-14
tidy=clang-tidy-14

sources() {
  find platform Classes tests bench tools main.cpp renderer.cpp renderer.h \
    \( -name '*.cpp' -o -name '*.h' \) -print0
}

echo "=== $format"
sources | xargs -0 "$format" --dry-run --Werror
[ "${1:-}" = format ] && exit 0

echo "=== $tidy"
[ -f build/release/compile_commands.json ] || cmake --preset release >/dev/null
# Every source file the release build compiles, one clang-tidy per core; the
# findings are shown without clang-tidy's counts of what it left out.
start=$SECONDS
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
"run-$tidy" -p build/release -j "$(nproc)" -quiet -clang-tidy-binary "$tidy" \
  "${1:-^$PWD/(platform|Classes|tests|bench|tools)/|^$PWD/(main|renderer)\.cpp\$}" >"$log" 2>&1 ||
  status=$?
sed 's/\x1b\[[0-9;]*m//g' "$log" | grep -v -E '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$|^Suppressed [0-9]+ warnings|^Use -header-filter=|^[0-9]+ warnings? treated as errors?$|^clang-tidy-14 ' \
  || true
echo "clang-tidy: $((SECONDS - start)) s, $([ $status -eq 0 ] && echo clean || echo "findings above")"
exit "$status"
