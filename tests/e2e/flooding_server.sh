#!/usr/bin/env bash
# The real game against servers that never give a proper answer: "Create"
# in the login box meets an endless answer sent as fast as the game reads,
# then one that trickles a byte every 40 ms; each time the dialog must come
# long before the server would stop (after FLOOD_SECONDS), and the time
# from the server's receipt of the command to the dialog is printed. Then a
# server that takes the command and never answers: the box says it waits,
# text typed meanwhile appears in the field (the window keeps drawing), and
# Escape gives up. Last, with --highscores, a cleared level's upload to that
# silent server: the completed screen says it waits, and Escape gives up
# there too, with "Upload failed" on the screen.
BUILD=$1; SRC=$2
source "$SRC/tests/tools/e2e_lib.sh"

FLOOD_SECONDS=${FLOOD_SECONDS:-60}
# Far above the waits' own limits of a few seconds, far below FLOOD_SECONDS.
LIMIT=${FREEZE_LIMIT:-20}

WORK=$(mktemp -d)
SERVER_PID=""
cleanup() {
  if [ -n "$GAME_PID" ]; then kill "$GAME_PID" 2>/dev/null || true; fi
  if [ -n "$SERVER_PID" ]; then kill "$SERVER_PID" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT
need_display
cd "$WORK"
one_brick_level

python3 "$SRC/tests/tools/flooding_server.py" "$SRC/src/core/protocol.h" endless trickle silent \
  --seconds "$FLOOD_SECONDS" >server.out 2>&1 &
SERVER_PID=$!
PORT=""
for _ in $(seq 1 100); do
  PORT=$(head -n1 server.out 2>/dev/null || true)
  [ -n "$PORT" ] && break
  sleep 0.1
done
[ -n "$PORT" ] || fail "the flooding server printed no port: $(cat server.out)"

now() { date +%s.%N; }
# Waits until server.out holds $1 lines reading "command".
wait_command() {
  for _ in $(seq 1 600); do
    [ "$(grep -c '^command$' server.out || true)" -ge "$1" ] && return 0
    sleep 0.05
  done
  fail "the server did not get command $1: $(cat server.out)"
}
# Waits for the dialog to replace the region's fingerprint $1, then prints
# the seconds since $2; fails beyond LIMIT seconds, naming $3.
dialog_after() {
  local before=$1 t0=$2 what=$3 t
  for _ in $(seq 1 $(((FLOOD_SECONDS + 10) * 10))); do
    if [ "$(region_sig "$NOTE")" != "$before" ]; then
      t=$(awk -v a="$(now)" -v b="$t0" 'BEGIN { printf "%.1f", a - b }')
      echo "$what: the dialog came after $t s" >&2
      if awk -v t="$t" -v l="$LIMIT" 'BEGIN { exit !(t > l) }'; then fail "$what: the dialog came after $t s"; fi
      return 0
    fi
    sleep 0.1
  done
  fail "$what: no dialog"
}

start_game --server "127.0.0.1:$PORT" --highscores

# A profile, the menu, then "Log on" and a password.
FIELD=247x25+276+386
move_by 0 98
wait_region_still "$FIELD" 30
before=$(region_sig "$FIELD")
click
wait_region_change "$FIELD" "$before" 30 "the name field's cursor"
type_into_field "$FIELD" "Flo"
move_by 38 38
click
wait_for_log '^creating menuelements :\)$' 1 30 "the menu"
BOX=300x300+250+150
PASSWORD=140x25+328+318
NOTE=60x12+430+300               # inside the dialog, clear of the fields under it
move_by 7 -253
wait_region_still "$BOX" 30
before=$(region_sig "$BOX")
click
wait_region_change "$BOX" "$before" 30 "the login box"
move_by -47 147
before=$(region_sig "$PASSWORD")
click
wait_region_change "$PASSWORD" "$before" 30 "the password field's cursor"
type_into_field "$PASSWORD" "pw"
move_by 2 55                       # Create, at (400, 385)

# Create; the dialog that ends the wait; OK closes it, the pointer back on Create.
create_and_wait() {
  local n=$1 what=$2 before t0
  before=$(region_sig "$NOTE")
  click
  wait_command "$n"
  t0=$(now)
  dialog_after "$before" "$t0" "$what"
  shot "flooding_$n"
  move_by 0 -55                    # OK, at (400, 330)
  before=$(region_sig "$NOTE")
  click
  wait_region_change "$NOTE" "$before" 30 "the dialog closing"
  move_by 0 55
}
create_and_wait 1 "endless answer"
create_and_wait 2 "trickling answer"
[ "$(grep -c '^Disconnected from server on purpose\.$' game.log)" -ge 2 ] || fail "a connection was left open"

# A server that never answers: the box says it waits, and typing goes on.
WAITING=300x16+250+410             # the box's waiting line, below the buttons
timeouts=$(grep -c '^Sent command timed out\.$' game.log || true)
before=$(region_sig "$WAITING")
click
wait_command 3
wait_region_change "$WAITING" "$before" 30 "the box's waiting line"
move_by 0 -55                      # the password field, at (400, 330)
click
type_into_field "$PASSWORD" "a"      # appears while the server is silent
shot flooding_waiting
[ "$(grep -c '^Sent command timed out\.$' game.log || true)" -eq "$timeouts" ] ||
  fail "the wait ended before Escape could be tried"
before=$(region_sig "$WAITING")
t0=$(now)
xdotool key Escape
wait_region_change "$WAITING" "$before" 10 "the waiting line going"
[ "$(grep -c '^Sent command timed out\.$' game.log || true)" -eq "$timeouts" ] ||
  fail "the wait ended by timing out, not by Escape"
echo "Escape in the login box: the wait ended after $(awk -v a="$(now)" -v b="$t0" 'BEGIN { printf "%.1f", a - b }') s" >&2
# Escape ended the wait, not the game.
kill -0 "$GAME_PID" || fail "the game ended"
shot flooding_given_up

# The box closed and a Time Attack game started; X clears the level
# and its upload meets the silent server.
cancel_login_and_start_time_attack
SHEET=500x60+150+130               # the title of the completed screen's sheet
before=$(region_sig "$SHEET")
push_ball_until_cleared
wait_command 4
wait_region_change "$SHEET" "$before" 30 "the completed screen"
shot flooding_uploading
before=$(region_sig "$SHEET")
xdotool key Escape
wait_region_change "$SHEET" "$before" 10 "Upload failed"
shot flooding_upload_given_up
grep -q '^Request given up: !PUT' game.log || fail "the upload was not given up"
kill -0 "$GAME_PID" || fail "the game ended"
xdotool key Escape
wait_exit 30
echo "flooding server: ok"
