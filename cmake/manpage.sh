#!/bin/sh
# Writes the manual page carombox.6.gz from the program's own --help with
# help2man, so the page says what the program says. help2man fills indented
# blocks as prose; those in the help are the script's lines and examples, so
# a block of two or more lines is set as it is (.nf). The page's date is that
# of the newest entry of the Debian changelog, so the same sources give the
# same page.
#
#   cmake/manpage.sh PROGRAM VERSION INCLUDE CHANGELOG OUTPUT
#
# PROGRAM is named carombox (help2man takes the page's name from it) and
# runs the program with argv[0] carombox, so that no build folder shows in
# the usage line.
set -eu
program=$1 version=$2 include=$3 changelog=$4 output=$5

date=$(sed -n 's/^ -- .*>  //p' "$changelog" | head -n 1)
SOURCE_DATE_EPOCH=$(date -u -d "$date" +%s)
export SOURCE_DATE_EPOCH

page=$(mktemp)
trap 'rm -f "$page"' EXIT
help2man --no-info --section=6 --manual=Games --version-string="$version" \
  --include="$include" "$program" > "$page"
awk '
  function flush() {
    if (n > 1) print ".nf"
    for (i = 1; i <= n; i++) print block[i]
    if (n > 1) print ".fi"
    n = 0; in_block = 0
  }
  in_block && !/^\./ { block[++n] = $0; next }
  in_block { flush() }
  { print }
  $0 == ".IP" { in_block = 1 }
  END { flush() }
' "$page" | gzip -9n > "$output"
