#!/usr/bin/env bash
# Every manual page renders without a warning and names every option and
# command its program's --help prints. Arguments: the build folder, the
# source folder.
set -euo pipefail
BUILD=$1
SRC=$2
status=0
for page in shardfall:6 shardfall-server:8 shardfall-level:1 shardfall-replay:1; do
  prog=${page%%:*}
  file="$SRC/dist/man/$prog.${page##*:}"
  exe=$(find "$BUILD" -maxdepth 2 -type f -name "$prog" -perm -u+x | head -n1)
  [ -n "$exe" ] || { echo "FAIL: $prog is not built"; status=1; continue; }
  help=$("$exe" --help)
  warnings=$(LC_ALL=C MANWIDTH=200 man -l --warnings "$file" 2>&1 >/dev/null || echo "man failed")
  [ -z "$warnings" ] || { echo "FAIL: $file: $warnings"; status=1; }
  page_text=$(LC_ALL=C MANWIDTH=200 man -l "$file" 2>/dev/null | col -b)
  # Options, and the commands named right after the program on usage lines.
  words=$(
    grep -oE -- '--[a-z][a-z-]*' <<<"$help" || true
    sed -nE "s/^(usage:)? *$prog ([a-z]+) .*/\2/p" <<<"$help"
  )
  [ -n "$words" ] || { echo "FAIL: $prog --help names no option"; status=1; }
  for w in $(sort -u <<<"$words"); do
    grep -qF -- "$w" <<<"$page_text" || { echo "FAIL: $file does not mention $w"; status=1; }
  done
done
[ "$status" -eq 0 ] && echo "every manual page lists its program's options"
exit "$status"
