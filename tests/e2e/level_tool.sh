#!/usr/bin/env bash
# The level tool on the shipped level and on broken files.
# Arguments: $1 = build directory, $2 = source directory.
set -euo pipefail

BUILD=$(cd "$1" && pwd)
SRC=$(cd "$2" && pwd)
TOOL="$BUILD/shardfall-level"
LEVEL="$SRC/assets/default.lvl"
[ -x "$TOOL" ] || { echo "FAIL: $TOOL not built"; exit 1; }

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"

fail() { echo "FAIL: $*"; exit 1; }

# Runs the tool; sets RC, OUT and ERR.
run() {
  set +e
  "$TOOL" "$@" >out.txt 2>err.txt
  RC=$?
  set -e
  OUT=$(cat out.txt)
  ERR=$(cat err.txt)
}

# show: one line per brick, the same lines the file holds, nothing else.
run show "$LEVEL"
[ "$RC" -eq 0 ] || fail "show of the shipped level exited $RC: $ERR"
[ -z "$ERR" ] || fail "show of the shipped level complained: $ERR"
[ "$OUT" = "$(tr -d '\r' <"$LEVEL")" ] || fail "show does not list the shipped level as saved"
n=$(wc -l <out.txt)
[ "$n" -ge 80 ] && [ "$n" -le 200 ] || fail "shipped level has $n bricks"

# resave: byte for byte the same file (CR LF, ids 1..N already).
run resave "$LEVEL" again.lvl
[ "$RC" -eq 0 ] || fail "resave exited $RC: $ERR"
cmp -s "$LEVEL" again.lvl || fail "resaving the shipped level changed it"
[ ! -e again.lvl.tmp ] || fail "resave left its temporary file"

# Ids: 0 takes the next free number, others are kept; resave renumbers.
printf '3,10.7,20.2,0,0,255,0.5,2,4,0,0\r\n2,100,50,255,0,0,1,1,0,7,0\r\n1,5,5,0,0,0,1,1,0,0,0' >ids.lvl
run show ids.lvl
[ "$RC" -eq 0 ] || fail "show ids.lvl exited $RC"
expected=$'3,10.0000000,20.0000000,0,0,255,0.500000000,2,4,0,0\n2,100.000000,50.0000000,255,0,0,1.00000000,1,0,7,0'
[ "$OUT" = "$expected" ] || fail "show ids.lvl printed:
$OUT"
run resave ids.lvl ids2.lvl
[ "$RC" -eq 0 ] || fail "resave ids.lvl exited $RC"
[ "$(cut -d, -f10 ids2.lvl | tr -d '\r' | tr '\n' ' ')" = "1 2 " ] || fail "resave did not renumber"
grep -q $'\r$' ids2.lvl || fail "resave did not write CR LF"

# A blank line (what many text editors leave at the end) is no brick.
printf '2,100,50,255,0,0,1,1,0,1,0\r\n\r\n' >blank.lvl
run show blank.lvl
[ "$RC" -eq 0 ] || fail "show blank.lvl exited $RC: $ERR"
[ "$(printf '%s\n' "$OUT" | wc -l)" -eq 1 ] || fail "show blank.lvl printed: $OUT"
# A line whose shape id reads below 1 keeps the game from loading the
# level: named with its line, in the words the game shows.
printf '2,100,50,255,0,0,1,1,0,1,0\r\n-4,1,1,0,0,0,1,1,0,0,0\r\n' >neg.lvl
run resave neg.lvl neg2.lvl
[ "$RC" -eq 1 ] || fail "resave neg.lvl exited $RC"
[ "$ERR" = "line 2: shape id -4 is below 1 (the game does not load the level)" ] || fail "resave neg.lvl said: $ERR"
[ ! -e neg2.lvl ] || fail "resave wrote a file for a level the game cannot load"

# Bricks the game loads but no ball can ever break: a warning for each,
# with its line, and the bricks still listed (the game loads them).
printf '%s\r\n' '4,400,100,255,0,0,1,1,0,0,0' '2,100,50,255,0,0,1,0,0,0,0' '2,abc,50,255,0,0,1,1,0,0,0' \
  '9,300,50,255,0,0,1,1,0,0,0' '2,900,50,255,0,0,1,1,0,0,0' '2,400,500,255,0,0,1,-2,0,0,0' \
  '2,10,abc,255,0,0,1,1,0,0,0' >stuck.lvl
run show stuck.lvl
[ "$RC" -eq 0 ] || fail "show stuck.lvl exited $RC: $ERR"
[ "$(wc -l <out.txt)" -eq 7 ] || fail "show stuck.lvl did not list all seven bricks: $OUT"
for n in 2 4 5 6 7; do
  grep -q "^line $n: warning: no ball can ever break this brick, so it does not count toward completing the level: " err.txt \
    || fail "no warning for the unbreakable brick of line $n: $ERR"
done
for n in 1 3; do
  ! grep -q "^line $n: warning: no ball can ever break" err.txt || fail "line $n can be broken: $ERR"
done
grep -qx 'line 2: warning: no ball can ever break this brick, so it does not count toward completing the level: it takes 0 hits (a brick needs at least 1)' err.txt \
  || fail "line 2's reason: $ERR"
grep -q '^line 3: warning: x is not a number (read as 0)$' err.txt || fail "no warning for line 3's x: $ERR"
grep -q '^line 7: warning: y is not a number (read as 0)$' err.txt || fail "no warning for line 7's y: $ERR"
grep -q '^line 7: warning: no ball can ever break this brick, .*: its position (10, 0) lies off the play field$' err.txt \
  || fail "line 7's reason: $ERR"

# A number with text after it reads as the number, as it always did; the
# tool names where the ignored text begins.
printf '4,400*000000,480.000\x10,255,0,0,1,1,0,1,0\r\n' >junk.lvl
run show junk.lvl
[ "$RC" -eq 0 ] || fail "show junk.lvl exited $RC"
[ "$OUT" = "4,400.000000,480.000000,255,0,0,1.00000000,1,0,1,0" ] || fail "show junk.lvl read: $OUT"
grep -qx 'line 1, column 6: warning: the field goes on after its number (the rest is ignored)' err.txt \
  || fail "no warning for the text after 400: $ERR"
grep -qx 'line 1, column 21: warning: the field goes on after its number (the rest is ignored)' err.txt \
  || fail "no warning for the byte after 480.000: $ERR"

# A file that cannot be opened.
run show missing.lvl
[ "$RC" -eq 1 ] || fail "show missing.lvl exited $RC"
[ "$ERR" = "line 0: could not open file missing.lvl" ] || fail "show missing.lvl said: $ERR"

# An output that cannot be written: the old file stays.
mkdir -p locked.lvl.tmp/x
cp "$LEVEL" locked.lvl
printf '1,5,5,0,0,0,1,1,0,0,0\r\n' >small.lvl
run resave small.lvl locked.lvl
[ "$RC" -eq 1 ] || fail "resave to an unwritable place exited $RC"
cmp -s "$LEVEL" locked.lvl || fail "a failed resave damaged the old file"

# check: whether a server takes the level to share it, and why not.
run check "$LEVEL"
[ "$RC" -eq 0 ] || fail "check of the shipped level exited $RC: $ERR"
[ "$OUT" = "the level can be shared" ] || fail "check of the shipped level said: $OUT"
printf '3,400,100,255,0,0,nan,1,0,1,0\r\n' >nan.lvl
run check nan.lvl
[ "$RC" -eq 1 ] || fail "check nan.lvl exited $RC"
[ "$ERR" = "line 1, column 19: the field goes on after its number" ] || fail "check nan.lvl said: $ERR"
run check missing.lvl
[ "$RC" -eq 1 ] && [ "$ERR" = "line 0: could not open file missing.lvl" ] || fail "check missing.lvl: $RC $ERR"

# Usage errors.
run
[ "$RC" -eq 2 ] || fail "no arguments exited $RC"
run show
[ "$RC" -eq 2 ] || fail "show without a file exited $RC"
run check
[ "$RC" -eq 2 ] || fail "check without a file exited $RC"

echo "level tool: all checks passed"
